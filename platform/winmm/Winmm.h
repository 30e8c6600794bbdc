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
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/winmm/DeviceChoice.h"
#include "platform/winmm/EndpointMixer.h"

namespace winmm {

class WaveIn final : public platform::WaveInDevice {
 public:
  WaveIn() = default;
  ~WaveIn() override;
  // The device opened when the owner asks for WAVE_MAPPER (the system's
  // default recording device unless one is chosen here).
  void UseDevice(uint32_t deviceId) { device_ = deviceId; }
  uint32_t GetNumDevs() override;
  // The owner's queue receives MM_WIM_DATA for every filled buffer, posted
  // by a thread of the open device's own that the library wakes.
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
  uint32_t device_ = platform::WAVE_MAPPER;
};

class WaveOut final : public platform::WaveOutDevice {
 public:
  // The device whose volume and capabilities stand for device 0, the one the
  // tone generator asks for (the system's default playback device is the one
  // the sound player plays on).
  void UseDevice(uint32_t deviceId) { device_ = deviceId; }
  uint32_t GetNumDevs() override;
  platform::MMRESULT SetVolume(uint32_t deviceId, uint32_t volume) override;
  platform::MMRESULT GetVolume(uint32_t deviceId, uint32_t* volume) override;
  platform::MMRESULT GetDevCaps(uint32_t deviceId, platform::WaveOutCaps* caps) override;

 private:
  uint32_t Device(uint32_t deviceId) const { return deviceId == 0 ? device_ : deviceId; }
  uint32_t device_ = 0;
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

// The wave devices as winmm lists them, and the mixer of each endpoint.
std::vector<DeviceEntry> RecordingDevices();
std::vector<DeviceEntry> PlaybackDevices();
// The system's default devices (the ones WAVE_MAPPER opens); 0 when winmm does not say.
uint32_t DefaultRecordingDevice();
uint32_t DefaultPlaybackDevice();
// 2 or 1 when the device records that many channels at 44100 Hz 16-bit;
// 0 when it does not, and then `why` is winmm's reason.
uint32_t RecordingChannels(uint32_t deviceId, std::string& why);
// Whether the device plays 2 channels at 44100 Hz 16-bit; else winmm's reason in `why`.
bool PlaybackOpens(uint32_t deviceId, std::string& why);
// The mixer of a device's endpoint, or kNoMixer.
uint32_t MixerOfRecording(uint32_t deviceId);
uint32_t MixerOfPlayback(uint32_t deviceId);
// A mixer's name; empty for kNoMixer.
std::string MixerName(uint32_t mixerId);

// The four together, for platform::InstallServices.
struct Backend {
  WaveIn waveIn;
  WaveOut waveOut;
  Player player;
  Mixer mixer;
  platform::Services Services() { return {&waveIn, &waveOut, &player, &mixer}; }
};

}  // namespace winmm

namespace winmm {

// The sound card the meter uses on Windows: one recording device as the line
// input, the default playback device as the speakers, and the mixers of their
// two endpoints seen as one (EndpointMixer).
//
// Teardown rule: members go in reverse order of declaration; the devices go
// before the mixer they are seen through, and that before winmm's mixers.
class Card {
 public:
  // `recordingDevice`: a number as RecordingDevices() lists it, or WAVE_MAPPER
  // for the system's default recording device.
  explicit Card(uint32_t recordingDevice = platform::WAVE_MAPPER);
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // All four, the mixer the endpoints' one.
  platform::Services Services();

  const EndpointFacts& Facts() const { return mixer_.Facts(); }
  uint32_t RecordingDevice() const { return recording_; }
  uint32_t PlaybackDevice() const { return playback_; }
  const std::string& RecordingName() const { return recordingName_; }
  const std::string& PlaybackName() const { return playbackName_; }
  // winmm's reasons when the recording device does not record at 44100 Hz
  // 16-bit, and when the playback device does not play; else empty.
  const std::string& RecordingFailure() const { return recordingWhy_; }
  const std::string& PlaybackFailure() const { return playbackWhy_; }

 private:
  static EndpointFacts Examine(Card& card, uint32_t recordingDevice);

  uint32_t recording_ = 0;
  uint32_t playback_ = 0;
  std::string recordingName_, playbackName_, recordingWhy_, playbackWhy_;
  Mixer mixers_;
  EndpointMixer mixer_;  // over mixers_
  Backend backend_;
};

}  // namespace winmm
