/*
 * Asks winmm which wave devices exist, what they can do at 44100 Hz and 16 bits, and which mixers
 * belong to them. The device lists hold one entry per winmm id, so an index can serve as an id.
 * Card uses these queries while it is built: Examine records the chosen devices, their names and
 * the reasons for refusals, and returns the facts that its endpoint mixer works from. Services
 * then hands out the backend's services with that mixer in place.
 */
#include "platform/winmm/DeviceChoice.h"
#include "platform/winmm/EndpointMixer.h"
#include "platform/winmm/Winmm.h"

#include <windows.h>
// The multimedia calls need the types of <windows.h> first.
#include <mmsystem.h>
// The preferred-device query of the wave mapper.
#include <mmddk.h>

namespace winmm {
namespace {

WAVEFORMATEX Format(WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  // A frame is 2 bytes per channel, so stereo has 4 bytes a frame and 176400 bytes a second.
  f.nBlockAlign = static_cast<WORD>(channels * 2);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

std::string RecordingText(MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  // A code that winmm has no text for is still reported by its number.
  if (waveInGetErrorTextA(code, text, sizeof text) != MMSYSERR_NOERROR) {
    return "error " + std::to_string(code);
  }
  return text;
}

std::string PlaybackText(MMRESULT code) {
  char text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextA(code, text, sizeof text) != MMSYSERR_NOERROR) {
    return "error " + std::to_string(code);
  }
  return text;
}

uint32_t Preferred(bool recording) {
  DWORD id = 0, flags = 0;
  const MMRESULT r =
      recording ? waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                                DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<DWORD_PTR>(&id),
                                reinterpret_cast<DWORD_PTR>(&flags))
                : waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                                 DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<DWORD_PTR>(&id),
                                 reinterpret_cast<DWORD_PTR>(&flags));
  const UINT count = recording ? waveInGetNumDevs() : waveOutGetNumDevs();
  // A failed query or an id outside the list falls back to 0. That is also the result when there
  // are no devices, so callers must check the list before using it.
  return r == MMSYSERR_NOERROR && id < count ? id : 0;
}

uint32_t MixerOf(uint32_t deviceId, DWORD kind) {
  UINT mixer = 0;
  // The flag in kind tells winmm to read the first argument as a wave device id and not as a mixer
  // handle.
  if (mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(deviceId)), &mixer, kind) !=
      MMSYSERR_NOERROR) {
    return kNoMixer;
  }
  return mixer;
}

}  // namespace

std::vector<DeviceEntry> RecordingDevices() {
  std::vector<DeviceEntry> out;
  const UINT count = waveInGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEINCAPSA caps{};
    DeviceEntry e;
    // A device whose query fails still gets an entry, with an empty name; leaving it out would
    // shift the numbers of those after it.
    if (waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR) {
      caps.szPname[sizeof caps.szPname - 1] = '\0';
      e.name = caps.szPname;
    }
    std::string unused;
    e.channels = RecordingChannels(i, unused);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<DeviceEntry> PlaybackDevices() {
  std::vector<DeviceEntry> out;
  const UINT count = waveOutGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEOUTCAPSA caps{};
    DeviceEntry e;
    if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR) {
      caps.szPname[sizeof caps.szPname - 1] = '\0';
      e.name = caps.szPname;
      // This is the channel count the driver states, not one tested at 44100 Hz as for recording
      // devices.
      e.channels = caps.wChannels;
    }
    out.push_back(std::move(e));
  }
  return out;
}

uint32_t DefaultRecordingDevice() {
  return Preferred(true);
}

uint32_t DefaultPlaybackDevice() {
  return Preferred(false);
}

uint32_t RecordingChannels(uint32_t deviceId, std::string& why) {
  why.clear();
  // Stereo is tried first, so 1 means that stereo was refused. The reason kept is that of the
  // first refusal, and it stays set even when mono then works.
  for (WORD channels : {WORD{2}, WORD{1}}) {
    const WAVEFORMATEX f = Format(channels);
    // The query flag only tests the format: no device is opened, so no handle is needed and
    // nothing has to be closed.
    const MMRESULT r = waveInOpen(nullptr, deviceId, &f, 0, 0, WAVE_FORMAT_QUERY);
    if (r == MMSYSERR_NOERROR) return channels;
    if (why.empty()) why = RecordingText(r);
  }
  return 0;
}

bool PlaybackOpens(uint32_t deviceId, std::string& why) {
  const WAVEFORMATEX f = Format(2);
  const MMRESULT r = waveOutOpen(nullptr, deviceId, &f, 0, 0, WAVE_FORMAT_QUERY);
  why = r == MMSYSERR_NOERROR ? std::string() : PlaybackText(r);
  return r == MMSYSERR_NOERROR;
}

uint32_t MixerOfRecording(uint32_t deviceId) {
  return MixerOf(deviceId, MIXER_OBJECTF_WAVEIN);
}

uint32_t MixerOfPlayback(uint32_t deviceId) {
  return MixerOf(deviceId, MIXER_OBJECTF_WAVEOUT);
}

std::string MixerName(uint32_t mixerId) {
  MIXERCAPSA caps{};
  if (mixerId == kNoMixer || mixerGetDevCapsA(mixerId, &caps, sizeof caps) != MMSYSERR_NOERROR) {
    return {};
  }
  caps.szPname[sizeof caps.szPname - 1] = '\0';
  return caps.szPname;
}

}  // namespace winmm

namespace winmm {

// Runs inside the initialiser of mixer_, before the constructor's body. The members it writes must
// be declared before mixer_ in Card, or their own initialisation would come later and undo what is
// stored here.
EndpointFacts Card::Examine(Card& card, uint32_t recordingDevice) {
  const std::vector<DeviceEntry> recording = RecordingDevices();
  const std::vector<DeviceEntry> playback = PlaybackDevices();
  // WAVE_MAPPER stands for no choice; the default is looked up because the name, channels and
  // mixer below need a real device number.
  card.recording_ = recordingDevice == WAVE_MAPPER ? DefaultRecordingDevice() : recordingDevice;
  card.playback_ = DefaultPlaybackDevice();
  // With an empty list the number is 0, which this check keeps from being used as an index.
  if (card.recording_ < recording.size()) card.recordingName_ = recording[card.recording_].name;
  if (card.playback_ < playback.size()) card.playbackName_ = playback[card.playback_].name;

  EndpointFacts facts;
  if (recording.empty()) {
    card.recordingWhy_ = "there is no recording device";
  } else {
    facts.recordingChannels = RecordingChannels(card.recording_, card.recordingWhy_);
    facts.recordingMixer = MixerOfRecording(card.recording_);
  }
  if (playback.empty()) {
    card.playbackWhy_ = "there is no playback device";
  } else {
    facts.playbackOpens = PlaybackOpens(card.playback_, card.playbackWhy_);
    facts.playbackMixer = MixerOfPlayback(card.playback_);
  }
  return facts;
}

Card::Card(uint32_t recordingDevice) : mixer_(&mixers_, Examine(*this, recordingDevice)) {
  // Without a choice the backend's recording side is left as it is, while playback is set to the
  // default device found by Examine.
  if (recordingDevice != WAVE_MAPPER) backend_.waveIn.UseDevice(recordingDevice);
  backend_.waveOut.UseDevice(playback_);
}

platform::Services Card::Services() {
  platform::Services services = backend_.Services();
  // The services point into this card, so it must outlive them and stay where it is in memory.
  services.mixer = &mixer_;
  return services;
}

}  // namespace winmm
