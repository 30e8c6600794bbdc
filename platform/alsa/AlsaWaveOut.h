#pragma once
// The wave output device: the playback count and the output volume pair.
//
// The volume is applied in software by the sound player to every frame it
// plays (left in the low 16 bits, right in the high 16 bits, linear
// 0..0xFFFF), so left and right are separate on any card and a mono tone at
// left 64 % and right 0 % comes out on the left only. It starts at full
// volume; the player reads it once per period, so a new pair is heard
// within one period.

#include <atomic>
#include <cstdint>

#include "platform/WaveOut.h"
#include "platform/alsa/PcmSource.h"

namespace alsa {

class AlsaWaveOut final : public platform::WaveOutDevice {
 public:
  explicit AlsaWaveOut(PcmSource source = {});

  // 1 when the playback PCM opens (or the player holds it open), else 0.
  uint32_t GetNumDevs() override;
  platform::MMRESULT SetVolume(uint32_t deviceId, uint32_t volume) override;
  platform::MMRESULT GetVolume(uint32_t deviceId, uint32_t* volume) override;
  platform::MMRESULT GetDevCaps(uint32_t deviceId, platform::WaveOutCaps* caps) override;

  // The pair in force; any thread.
  uint32_t Volume() const { return volume_.load(std::memory_order_relaxed); }
  // The player marks the time it holds the PCM open.
  void HoldOpen(bool held) { held_.fetch_add(held ? 1 : -1, std::memory_order_relaxed); }

 private:
  PcmSource source_;
  std::atomic<uint32_t> volume_{0xFFFFFFFFu};
  std::atomic<int> held_{0};
};

}  // namespace alsa
