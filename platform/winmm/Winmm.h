#pragma once
// The Windows multimedia library behind our device services: wave input
// (waveIn*), the sound player (PlaySound), the wave output volume (waveOut*)
// and the mixer (mixer*). The calls keep the library's own behaviour, which is
// what the rest of the system was written for; this layer only translates our
// records into the library's.
//
// <windows.h> is included by the .cpp files of this folder only, after our own
// headers, so its macros (MMSYSERR_*, WAVE_MAPPER, SND_*, ...) never meet the
// platform's constants of the same names.

#include <mutex>
#include <set>

#include "platform/Services.h"

namespace winmm {

class WaveIn final : public platform::WaveInDevice {
 public:
  WaveIn() = default;
  ~WaveIn() override;
  uint32_t GetNumDevs() override;
  // The owner's queue receives MM_WIM_DATA for every filled buffer, posted
  // from the library's callback thread.
  platform::MMRESULT Open(platform::HWAVEIN* handle, uint32_t deviceId,
                          const platform::WaveFormatEx* format, platform::WindowHandle callback,
                          uintptr_t instance, uint32_t flags) override;
  platform::MMRESULT PrepareHeader(platform::HWAVEIN handle, platform::WaveHeader* header,
                                   uint32_t size) override;
  platform::MMRESULT UnprepareHeader(platform::HWAVEIN handle, platform::WaveHeader* header,
                                     uint32_t size) override;
  platform::MMRESULT AddBuffer(platform::HWAVEIN handle, platform::WaveHeader* header,
                               uint32_t size) override;
  platform::MMRESULT Start(platform::HWAVEIN handle) override;
  platform::MMRESULT Reset(platform::HWAVEIN handle) override;
  platform::MMRESULT Close(platform::HWAVEIN handle) override;
  platform::MMRESULT GetErrorText(platform::MMRESULT code, char* text, uint32_t size) override;

  struct Session;  // one open device: the library's handle and the owner's queue

 private:
  // The library's handle of a session that is open here, or null.
  void* DeviceOf(platform::HWAVEIN handle);

  std::mutex mutex_;
  std::set<Session*> open_;
};

class WaveOut final : public platform::WaveOutDevice {
 public:
  uint32_t GetNumDevs() override;
  platform::MMRESULT SetVolume(uint32_t deviceId, uint32_t volume) override;
  platform::MMRESULT GetVolume(uint32_t deviceId, uint32_t* volume) override;
  platform::MMRESULT GetDevCaps(uint32_t deviceId, platform::WaveOutCaps* caps) override;
};

class Player final : public platform::SoundPlayer {
 public:
  ~Player() override;
  bool PlaySound(const void* image, uint32_t flags) override;
};

// Mixer device identifiers are passed in place of a handle, as the system does.
class Mixer final : public platform::MixerDevice {
 public:
  platform::MMRESULT GetLineInfo(uint32_t mixerId, platform::MixerLine* line) override;
  platform::MMRESULT GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                    platform::MixerControl* control) override;
  platform::MMRESULT GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       uint32_t* values) override;
  platform::MMRESULT SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       const uint32_t* values) override;
};

// The four together, for platform::InstallServices.
struct Backend {
  WaveIn waveIn;
  WaveOut waveOut;
  Player player;
  Mixer mixer;
  platform::Services Services() { return {&waveIn, &waveOut, &player, &mixer}; }
};

}  // namespace winmm
