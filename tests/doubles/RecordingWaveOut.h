#pragma once
// A wave output device that only keeps a volume pair: GetVolume returns the
// current pair, SetVolume replaces it and is logged, GetDevCaps reports
// separate left and right volume control when `lrVolume` is set. Calls for a
// device number at or above `devices` are refused (and SetVolume is still
// logged, so a test sees what was attempted). Used from one thread.

#include <cstdint>
#include <vector>

#include "platform/WaveOut.h"

namespace platform {

class RecordingWaveOut final : public WaveOutDevice {
 public:
  struct SetCall {
    uint32_t deviceId;
    uint32_t volume;
  };

  uint32_t devices = 1;
  uint32_t volume = 0xFFFFFFFFu;                // the current pair, left in the low 16 bits
  bool lrVolume = true;                         // WAVECAPS_LRVOLUME in the capabilities
  MMRESULT getVolumeResult = MMSYSERR_NOERROR;  // set to make GetVolume fail

  uint32_t GetNumDevs() override { return devices; }
  MMRESULT SetVolume(uint32_t deviceId, uint32_t pair) override;
  MMRESULT GetVolume(uint32_t deviceId, uint32_t* pair) override;
  MMRESULT GetDevCaps(uint32_t deviceId, WaveOutCaps* caps) override;

  // Every SetVolume call in order.
  const std::vector<SetCall>& SetCalls() const { return setCalls_; }
  // Just the pairs of SetCalls().
  std::vector<uint32_t> SetPairs() const;
  uint32_t GetVolumeCount() const { return getCount_; }
  void ClearLog() {
    setCalls_.clear();
    getCount_ = 0;
  }

 private:
  std::vector<SetCall> setCalls_;
  uint32_t getCount_ = 0;
};

}  // namespace platform
