// The meter's view of a Windows sound card with one mixer per endpoint, on a
// stand-in for winmm's mixers laid out as wine and Windows lay them out (the
// playback endpoint: speakers or headphones with the wave-out source; the
// recording endpoint: a wave-in destination with one microphone source): the
// window's device checks judge the line input by what the recording device
// records, the preparation never touches the recording endpoint's switches,
// and closing gives every control back. And the device choice of --device.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "engine/Texts.h"
#include "mixer/SoundcardUnit.h"
#include "platform/winmm/DeviceChoice.h"
#include "platform/winmm/EndpointMixer.h"
#include "tests/app/ScopedTempDir.h"
#include "tests/doubles/RecordingPlayer.h"
#include "tests/doubles/RecordingWaveOut.h"
#include "tests/doubles/ScriptedWaveIn.h"

namespace {

using platform::MMSYSERR_NOERROR;
constexpr uint32_t kSpeakers = platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr uint32_t kHeadphones = platform::MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
constexpr uint32_t kWaveInDst = platform::MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
constexpr uint32_t kLineIn = platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kMicrophone = platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr uint32_t kWaveOut = platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
constexpr uint32_t kVolume = platform::MIXERCONTROL_CONTROLTYPE_VOLUME;
constexpr uint32_t kMute = platform::MIXERCONTROL_CONTROLTYPE_MUTE;

struct FakeControl {
  uint32_t type;
  uint32_t id;
  bool uniform;
  uint32_t values[2];
};
struct FakeLine {
  uint32_t type;
  uint32_t id;
  uint32_t channels;
  const char* name;
  std::vector<FakeControl> controls;
};

// winmm's mixers by id, with the rules of platform/Mixer.h: the first line of
// a type, a two-channel access of a uniform control refused.
class FakeMixers final : public platform::MixerDevice {
 public:
  std::map<uint32_t, std::vector<FakeLine>> mixers;

  platform::MMRESULT GetLineInfo(uint32_t mixerId, platform::MixerLine* line) override {
    const auto m = mixers.find(mixerId);
    if (m == mixers.end()) return platform::MMSYSERR_BADDEVICEID;
    for (const FakeLine& l : m->second) {
      if (l.type != line->dwComponentType) continue;
      line->dwLineID = l.id;
      line->cChannels = l.channels;
      line->cControls = static_cast<uint32_t>(l.controls.size());
      std::snprintf(line->szName, sizeof line->szName, "%s", l.name);
      return MMSYSERR_NOERROR;
    }
    return platform::MIXERR_INVALLINE;
  }
  platform::MMRESULT GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                    platform::MixerControl* control) override {
    const auto m = mixers.find(mixerId);
    if (m == mixers.end()) return platform::MMSYSERR_BADDEVICEID;
    for (const FakeLine& l : m->second) {
      if (l.id != lineId) continue;
      for (const FakeControl& c : l.controls) {
        if (c.type != controlType) continue;
        *control = {};
        control->dwControlID = c.id;
        control->dwControlType = c.type;
        control->fdwControl = c.uniform ? platform::MIXERCONTROL_CONTROLF_UNIFORM : 0;
        control->dwMaximum = c.type == kVolume ? 65535 : 1;
        return MMSYSERR_NOERROR;
      }
      return platform::MIXERR_INVALCONTROL;
    }
    return platform::MIXERR_INVALLINE;
  }
  platform::MMRESULT GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       uint32_t* values) override {
    FakeControl* c = Find(mixerId, controlId);
    if (c == nullptr) return platform::MIXERR_INVALCONTROL;
    if (channels == 2 && c->uniform) return platform::MMSYSERR_INVALPARAM;
    for (uint32_t i = 0; i < channels; ++i) values[i] = c->values[i];
    return MMSYSERR_NOERROR;
  }
  platform::MMRESULT SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       const uint32_t* values) override {
    FakeControl* c = Find(mixerId, controlId);
    if (c == nullptr) return platform::MIXERR_INVALCONTROL;
    if (channels == 2 && c->uniform) return platform::MMSYSERR_INVALPARAM;
    // A switch holds a boolean, whatever bits were written.
    const auto stored = [&](uint32_t v) { return c->type == kMute ? uint32_t{v != 0} : v; };
    c->values[0] = stored(values[0]);
    c->values[1] = stored(channels == 2 ? values[1] : values[0]);
    return MMSYSERR_NOERROR;
  }

  // The first value of control `controlId` on line `type` of mixer `mixerId`.
  uint32_t Value(uint32_t mixerId, uint32_t type, uint32_t controlType) {
    for (FakeLine& l : mixers.at(mixerId)) {
      if (l.type != type) continue;
      for (FakeControl& c : l.controls) {
        if (c.type == controlType) return c.values[0];
      }
    }
    ADD_FAILURE() << "no control " << controlType << " on line " << type;
    return 0;
  }

 private:
  FakeControl* Find(uint32_t mixerId, uint32_t controlId) {
    const auto m = mixers.find(mixerId);
    if (m == mixers.end()) return nullptr;
    for (FakeLine& l : m->second) {
      for (FakeControl& c : l.controls) {
        if (c.id == controlId) return &c;
      }
    }
    return nullptr;
  }
};

constexpr uint32_t kPlaybackMixer = 0;
constexpr uint32_t kRecordingMixer = 4;

// wine's layout with its PulseAudio driver: each endpoint's mixer has one
// destination and one source, every control uniform, the ids of every mixer
// the same small numbers.
FakeMixers WineLayout(uint32_t playbackDestination = kSpeakers) {
  FakeMixers m;
  m.mixers[kPlaybackMixer] = {
      {playbackDestination,
       0xFFFF0000u,
       2,
       "Master Volume",
       {{kVolume, 0, true, {30000, 30000}}, {kMute, 1, true, {1, 1}}}},
      {kWaveOut,
       0,
       1,
       "Master Volume",
       {{kVolume, 2, true, {50000, 50000}}, {kMute, 3, true, {0, 0}}}},
  };
  m.mixers[kRecordingMixer] = {
      {kWaveInDst,
       0xFFFF0000u,
       2,
       "Master Volume",
       {{kVolume, 0, true, {40000, 40000}}, {kMute, 1, true, {0, 0}}}},
      {kMicrophone, 0, 1, "Line", {{kVolume, 2, true, {45000, 45000}}, {kMute, 3, true, {0, 0}}}},
  };
  return m;
}

winmm::EndpointFacts WineFacts(uint32_t recordingChannels = 2) {
  winmm::EndpointFacts f;
  f.playbackMixer = kPlaybackMixer;
  f.recordingMixer = kRecordingMixer;
  f.playbackOpens = true;
  f.recordingChannels = recordingChannels;
  return f;
}

// The window on the endpoint mixer, with the tests' recording and playback devices.
struct EndpointCard : soundcard::RealCard {
  EndpointCard(FakeMixers& mixers, winmm::EndpointFacts facts) : mixer(&mixers, facts) {}
  platform::Services Services() override { return {&waveIn, &waveOut, &player, &mixer}; }
  winmm::EndpointMixer mixer;
  platform::ScriptedWaveIn waveIn;
  platform::RecordingWaveOut waveOut;
  platform::RecordingPlayer player;
};

class EndpointMeter {
 public:
  EndpointMeter(FakeMixers& mixers, winmm::EndpointFacts facts)
      : card_(std::make_unique<EndpointCard>(mixers, facts)) {
    temp_.Enter();
  }
  TMainForm& Start() {
    form_.emplace();
    form_->FormActivate();
    return *form_;
  }
  void Close() {
    form_->FormClose();
    form_.reset();
  }

 private:
  ScopedTempDir temp_{"zintra-endpoints"};
  soundcard::SoundCard card_;
  std::optional<TMainForm> form_;
};

TEST(EndpointMixer, TheMeterRunsOnWinesEndpointsAndGivesEveryControlBack) {
  FakeMixers mixers = WineLayout();
  EndpointMeter meter(mixers, WineFacts());
  TMainForm& form = meter.Start();
  EXPECT_EQ(form.State().SoundcardOk, 1) << form.Controls().ExtraLabel.Caption;
  EXPECT_EQ(form.Controls().InfoLabel.Caption, texts::kInitialisation);
  EXPECT_TRUE(LineIsStereo(kLineIn));

  // Prepared: the speakers and the wave-out line sound at full volume ...
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kSpeakers, kMute), 0u);
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kSpeakers, kVolume), 65535u);
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kWaveOut, kMute), 0u);
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kWaveOut, kVolume), 65535u);
  // ... and the recording endpoint, which is the line input, is not muted.
  EXPECT_EQ(mixers.Value(kRecordingMixer, kMicrophone, kMute), 0u);
  EXPECT_EQ(mixers.Value(kRecordingMixer, kWaveInDst, kMute), 0u);
  EXPECT_EQ(mixers.Value(kRecordingMixer, kMicrophone, kVolume), 45000u);

  // The line input's volume is the recording endpoint's source volume.
  ASSERT_TRUE(SetVolume(kLineIn, 20000, 20000));
  EXPECT_EQ(mixers.Value(kRecordingMixer, kMicrophone, kVolume), 20000u);

  meter.Close();
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kSpeakers, kMute), 1u);
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kSpeakers, kVolume), 30000u);
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kWaveOut, kMute), 0u);
  EXPECT_EQ(mixers.Value(kPlaybackMixer, kWaveOut, kVolume), 50000u);
  EXPECT_EQ(mixers.Value(kRecordingMixer, kMicrophone, kVolume), 45000u);
  EXPECT_EQ(mixers.Value(kRecordingMixer, kWaveInDst, kVolume), 40000u);
}

// What the device checks say, by what the devices can do and which mixers there are.
struct Verdict {
  const char* name;
  uint32_t playbackDestination;  // the playback endpoint's destination type
  bool playbackMixer;
  bool playbackOpens;
  uint32_t recordingChannels;
  bool recordingMixer;
  const char* reason;  // "": the checks pass
};

TEST(EndpointMixer, TheChecksJudgeTheLineInputByWhatTheRecordingDeviceRecords) {
  const Verdict cases[] = {
      {"stereo recording", kSpeakers, true, true, 2, true, ""},
      {"headphones as the output", kHeadphones, true, true, 2, true, ""},
      {"no recording mixer", kSpeakers, true, true, 2, false, ""},
      {"no playback mixer, the device plays", kSpeakers, false, true, 2, true, ""},
      {"mono recording", kSpeakers, true, true, 1, true, texts::kLineInNotStereo},
      {"no recording at 44100 Hz", kSpeakers, true, true, 0, true, texts::kNoLineIn},
      {"no playback at all", kSpeakers, false, false, 2, true, texts::kNoSpeakerOut},
  };
  for (const Verdict& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMixers mixers = WineLayout(c.playbackDestination);
    winmm::EndpointFacts facts = WineFacts(c.recordingChannels);
    facts.playbackOpens = c.playbackOpens;
    if (!c.playbackMixer) facts.playbackMixer = winmm::kNoMixer;
    if (!c.recordingMixer) facts.recordingMixer = winmm::kNoMixer;
    EndpointMeter meter(mixers, facts);
    TMainForm& form = meter.Start();
    if (*c.reason == '\0') {
      EXPECT_EQ(form.State().SoundcardOk, 1) << form.Controls().ExtraLabel.Caption;
    } else {
      EXPECT_EQ(form.State().SoundcardOk, 0);
      EXPECT_EQ(form.Controls().InfoLabel.Caption, texts::kSoundcardError);
      EXPECT_EQ(form.Controls().ExtraLabel.Caption, c.reason);
    }
    meter.Close();
    if (c.playbackMixer) {
      EXPECT_EQ(mixers.Value(kPlaybackMixer,
                             kSpeakers == c.playbackDestination ? kSpeakers : kHeadphones, kVolume),
                30000u);
    }
    EXPECT_EQ(mixers.Value(kRecordingMixer, kMicrophone, kMute), 0u);
  }
}

TEST(EndpointMixer, OnlyTheLinesOfTheMappingAreReachable) {
  FakeMixers mixers = WineLayout();
  winmm::EndpointMixer mixer(&mixers, WineFacts());

  // The recording endpoint's own lines are not lines of the meter's mixer.
  for (uint32_t hidden : {kMicrophone, kWaveInDst, kHeadphones}) {
    platform::MixerLine line{};
    line.dwComponentType = hidden;
    EXPECT_EQ(mixer.GetLineInfo(0, &line), platform::MIXERR_INVALLINE) << hidden;
  }
  platform::MixerLine line{};
  line.dwComponentType = kLineIn;
  ASSERT_EQ(mixer.GetLineInfo(0, &line), MMSYSERR_NOERROR);
  EXPECT_EQ(line.cChannels, 2u) << "what the device records, not the source's one channel";
  EXPECT_STREQ(line.szName, "Line");
  EXPECT_EQ(mixer.GetLineInfo(1, &line), platform::MMSYSERR_BADDEVICEID);
  EXPECT_EQ(mixer.GetLineInfo(0, nullptr), platform::MMSYSERR_INVALPARAM);

  // The line input's switch is a monitoring mute: muted, and nothing to switch.
  platform::MixerControl mute{};
  ASSERT_EQ(mixer.GetLineControl(0, line.dwLineID, kMute, &mute), MMSYSERR_NOERROR);
  uint32_t value = 0;
  ASSERT_EQ(mixer.GetControlDetails(0, mute.dwControlID, 1, &value), MMSYSERR_NOERROR);
  EXPECT_EQ(value, 1u);
  const uint32_t off[2] = {0, 0};
  EXPECT_EQ(mixer.SetControlDetails(0, mute.dwControlID, 1, off), MMSYSERR_NOERROR);
  EXPECT_EQ(mixer.SetControlDetails(0, mute.dwControlID, 2, off), platform::MMSYSERR_INVALPARAM);
  ASSERT_EQ(mixer.GetControlDetails(0, mute.dwControlID, 1, &value), MMSYSERR_NOERROR);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(mixers.Value(kRecordingMixer, kMicrophone, kMute), 0u);

  // Without a source volume the endpoint's own volume is the line input's.
  mixers.mixers[kRecordingMixer][1].controls.erase(
      mixers.mixers[kRecordingMixer][1].controls.begin());
  platform::MixerControl volume{};
  ASSERT_EQ(mixer.GetLineControl(0, line.dwLineID, kVolume, &volume), MMSYSERR_NOERROR);
  ASSERT_EQ(mixer.GetControlDetails(0, volume.dwControlID, 1, &value), MMSYSERR_NOERROR);
  EXPECT_EQ(value, 40000u);
}

TEST(DeviceChoice, ByNumberOrName) {
  const std::vector<winmm::DeviceEntry> devices = {
      {"PulseAudio", 2},
      {"Monitor of Null Output", 2},
      {"Remapped Monitor of Null Output", 2},
      {"Line In (Realtek High Definitio", 2},  // cut short at 31 characters
  };
  struct Case {
    const char* text;
    int id;              // -1: refused
    const char* reason;  // a part of the reason when refused
  };
  const Case cases[] = {
      {"0", 0, ""},
      {"3", 3, ""},
      {"pulseaudio", 0, ""},
      {"Monitor of Null Output", 1, ""},  // the exact name, though another contains it
      {"Line In (Realtek High Definition Audio)", 3, ""},
      {"remapped", 2, ""},
      {"4", -1, "no recording device 4 (0 to 3"},
      {"Monitor", -1,
       "more than one recording device has it in its name: 1 \"Monitor of Null Output\" 2"},
      {"Speakers", -1, "no recording device of that name"},
      {"PulseAudio2", -1, "no recording device of that name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t id = 99;
    std::string error;
    const bool chosen = winmm::ChooseDevice(c.text, devices, "recording device", id, error);
    if (c.id >= 0) {
      EXPECT_TRUE(chosen) << error;
      EXPECT_EQ(id, static_cast<uint32_t>(c.id));
    } else {
      EXPECT_FALSE(chosen);
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_EQ(id, 99u);
    }
  }
  uint32_t id = 0;
  std::string error;
  EXPECT_FALSE(winmm::ChooseDevice("0", {}, "recording device", id, error));
  EXPECT_NE(error.find("there is no recording device"), std::string::npos) << error;
}

}  // namespace
