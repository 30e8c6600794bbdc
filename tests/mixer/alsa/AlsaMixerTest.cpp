// The ALSA mixer through real alsa-lib: the simple-mixer code runs over the
// test control plugin, configured in an alsa configuration of the test's own.

#include "platform/alsa/AlsaMixer.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mixer/SoundcardUnit.h"
#include "platform/Services.h"
#include "tests/mixer/MixerSequence.h"
#include "tests/mixer/alsa/TestCtlPlugin.h"

namespace {

using namespace mixertest;

constexpr uint32_t kCd = platform::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
constexpr uint32_t kAux = platform::MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
constexpr uint32_t kPcSpeaker = platform::MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER;
constexpr uint32_t kHeadphones = platform::MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
constexpr uint32_t kRecording = platform::MIXERLINE_COMPONENTTYPE_DST_WAVEIN;

// A desktop card as "hw:N" shows it, the "default" mixer of PipeWire, and a few
// odd ones.
const char* const kConfig = R"(
ctl.typical {
  type zintra_test
  card "typical"
  controls [
    "Master Playback Volume|int|2|0|87|60,55"
    "Master Playback Switch|bool|2|1,1"
    "Headphone Playback Volume|int|2|0|87|70,70"
    "Headphone Playback Switch|bool|2|1,1"
    "PCM Playback Volume|int|2|0|255|200,180"
    "PCM Playback Switch|bool|2|1,1"
    "Line Playback Volume|int|2|0|31|12,10"
    "Line Playback Switch|bool|2|0,0"
    "Line Capture Volume|int|2|0|31|25,24"
    "Line Capture Switch|bool|2|1,1"
    "Mic Playback Volume|int|1|0|31|5"
    "Mic Playback Switch|bool|1|0"
    "Mic Capture Volume|int|1|0|31|30"
    "CD Playback Switch|bool|2|1,1"
    "Aux Playback Volume|int|2|0|31|20,21"
    "Beep Playback Volume|int|1|-10|10|3"
    "Beep Playback Switch|bool|1|1"
    "Capture Volume|int|2|0|63|40,41"
    "Capture Switch|bool|2|1,1"
  ]
}
ctl.pipewire {
  type zintra_test
  card "pipewire"
  controls [
    "Master Playback Volume|int|2|0|65536|32768,42000"
    "Master Playback Switch|bool|1|1"
    "Capture Volume|int|2|0|65536|30000,30001"
    "Capture Switch|bool|1|1"
  ]
}
ctl.monocapture {
  type zintra_test
  card "monocapture"
  controls [
    "Master Playback Volume|int|2|0|100|50,50"
    "Master Playback Switch|bool|2|1,1"
    "Capture Volume|int|1|0|100|80"
  ]
}
ctl.headphones {
  type zintra_test
  card "headphones"
  controls [
    "Headphone Playback Volume|int|2|0|127|100,90"
    "Headphone Playback Switch|bool|2|1,1"
    "Front Playback Volume|int|2|0|127|10,10"
    "PCM Playback Volume|int|1|0|255|255"
    "Line Playback Volume|int|2|0|31|7,8"
  ]
}
ctl.common {
  type zintra_test
  card "common"
  controls [
    "Master Playback Volume|int|2|0|10|5,5"
    "Master Playback Switch|bool|2|1,1"
    "Mic Switch|bool|1|1"
    "Mic Volume|int|1|0|31|9"
  ]
}
ctl.nothing {
  type zintra_test
  card "nothing"
  controls [ "Master Playback Volume|int|2|0|10|5,5" ]
}
)";

// Gives each test its own alsa configuration tree and one mixer. Open puts the mixer on a card of
// kConfig and installs it as the current mixer service, so that the sequence helpers act on it.
// Raw, Dump and Writes then look at the plugin's stored values directly, so the mixer's results
// are not checked through the mixer itself.
class AlsaMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plugin keeps its cards for the life of the process, and several tests use "typical".
    // Without the reset a test would start from the values the previous one left.
    zintra_test_ctl_reset();
    // The ctl_type entry tells alsa-lib which library implements "type zintra_test". The tree
    // starts empty and only this text is loaded into it, so the machine's own alsa configuration
    // has no say in the cards.
    const std::string text =
        std::string("ctl_type.zintra_test { lib \"") + ZINTRA_TEST_CTL_PLUGIN + "\" }\n" + kConfig;
    ASSERT_EQ(snd_config_top(&config_), 0);
    snd_input_t* in = nullptr;
    ASSERT_EQ(snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())), 0);
    const int err = snd_config_load(config_, in);
    // Closed before the assertion, because a failed ASSERT returns from SetUp at once.
    snd_input_close(in);
    ASSERT_EQ(err, 0) << snd_strerror(err);
  }
  // Takes things down in reverse order of use: first the scope, which was built from a pointer to
  // mixer_, then the mixer, then the configuration it was opened with. The mixer must be closed
  // here, since the next reset keeps a card that still has an open instance.
  void TearDown() override {
    scope_.reset();
    mixer_.Close();
    // Null if snd_config_top failed; gtest runs TearDown even after a fatal failure in SetUp.
    if (config_ != nullptr) snd_config_delete(config_);
  }

  // The name serves twice: alsa-lib looks up "ctl.NAME" with it, and Raw, Dump and Writes use it
  // as the plugin's card key. Each entry in kConfig must therefore have a "card" string equal to
  // its own name.
  void Open(const char* card) {
    card_ = card;
    ASSERT_EQ(mixer_.Open(card, config_), platform::MMSYSERR_NOERROR);
    platform::Services s;
    s.mixer = &mixer_;
    scope_.emplace(s);
  }
  long Raw(const char* element, unsigned channel = 0) {
    // Lies outside the range of every element in kConfig, so a failed read cannot pass for an
    // expected value.
    long v = -999;
    EXPECT_EQ(zintra_test_ctl_get(card_.c_str(), element, channel, &v), 0) << element;
    return v;
  }
  std::string Dump() {
    // Ample for the longest card, "typical", whose text stays below 1000 characters. A truncated
    // dump would hide differences at its end.
    char text[4096];
    zintra_test_ctl_dump(card_.c_str(), text, sizeof text);
    return text;
  }
  // Counts writes arriving through alsa-lib, including those that store the value already there.
  // Changes made with zintra_test_ctl_set are not counted, so an unchanged number means the mixer
  // wrote nothing.
  unsigned long Writes() { return zintra_test_ctl_writes(card_.c_str()); }

  snd_config_t* config_ = nullptr;
  alsa::AlsaMixer mixer_;
  std::string card_;
  std::optional<platform::ScopedServices> scope_;
};

TEST(AlsaMixerName, FollowsTheCardOfAHardwareCaptureDevice) {
  // For hw and plughw only the card part counts, given by position or as CARD=, with quotes
  // removed; device and subdevice are dropped. No card at all gives plain "hw". Other plugins, an
  // empty card, and cards with characters such as braces or spaces give "default".
  const std::pair<const char*, const char*> cases[] = {
      {"hw:1", "hw:1"},
      {"hw:1,0", "hw:1"},
      {"plughw:2,0,1", "hw:2"},
      {"plughw:CARD=USB,DEV=0", "hw:USB"},
      {"hw:CARD=PCH", "hw:PCH"},
      {"hw:DEV=0,CARD=1", "hw:1"},
      {"hw:\"PCH\",0", "hw:PCH"},
      {"hw", "hw"},
      {"hw:DEV=1", "hw"},
      {"default", "default"},
      {"pipewire", "default"},
      {"sysdefault:CARD=PCH", "default"},
      {"dsnoop:1", "default"},
      {"hw:", "default"},
      {"hw:1}{", "default"},
      {"hw:CARD=a b", "default"},
      {"", "default"},
  };
  for (const auto& [pcm, mixer] : cases) EXPECT_EQ(alsa::DefaultMixerName(pcm), mixer) << pcm;
}

TEST_F(AlsaMixerTest, OpenFailsOnAnUnknownDeviceAndCallsFailAfter) {
  // Calls the mixer directly, because the fixture's Open asserts success.
  EXPECT_NE(mixer_.Open("no_such_control_device", config_), platform::MMSYSERR_NOERROR);
  EXPECT_FALSE(mixer_.IsOpen());
  platform::MixerLine line{};
  line.dwComponentType = kSpeakers;
  EXPECT_EQ(mixer_.GetLineInfo(0, &line), platform::MMSYSERR_BADDEVICEID);
}

TEST_F(AlsaMixerTest, MapsComponentTypesToSimpleElements) {
  Open("typical");
  struct Case {
    uint32_t type;
    const char* name;  // nullptr: no line
    uint32_t channels;
    bool mute, volume;
  };
  // The rows without a name matter as much as the others: "typical" has both a Headphone and a
  // Capture element, yet neither is offered as a headphone or recording line. CD has only a switch
  // and Aux only a volume, so each lacks one of the two controls.
  const Case cases[] = {
      {kSpeakers, "Master", 2, true, true},
      {kHeadphones, nullptr, 0, false, false},
      {kWaveOut, "PCM", 2, true, true},
      {kLineIn, "Line", 2, true, true},
      {kMicrophone, "Mic", 1, true, true},
      {kCd, "CD", 2, true, false},
      {kAux, "Aux", 2, false, true},
      {kPcSpeaker, "Beep", 1, true, true},
      {kRecording, nullptr, 0, false, false},
      {platform::MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, nullptr, 0, false, false},
  };
  for (const Case& c : cases) {
    // Adds the component type to any failure message in this pass of the loop.
    SCOPED_TRACE(c.type);
    platform::MixerLine line{};
    line.dwComponentType = c.type;
    const platform::MMRESULT r = mixer_.GetLineInfo(0, &line);
    if (c.name == nullptr) {
      EXPECT_EQ(r, platform::MIXERR_INVALLINE);
      EXPECT_FALSE(HasMute(c.type));
      continue;
    }
    ASSERT_EQ(r, platform::MMSYSERR_NOERROR);
    EXPECT_STREQ(line.szName, c.name);
    EXPECT_EQ(line.cChannels, c.channels);
    EXPECT_EQ(HasMute(c.type), c.mute);
    platform::MixerControl control;
    // Compares success with the row's flag, so a volume control that should not exist fails the
    // test as well.
    EXPECT_EQ(FindVolumeControl(c.type, control) == platform::MMSYSERR_NOERROR, c.volume);
  }
}

// Mute is the inverse of the switch: 1,1 on Master reads as not muted, and muting writes 0 to both
// channels. Line starts at 0,0 and so reads as muted from the beginning.
TEST_F(AlsaMixerTest, MuteIsThePlaybackSwitch) {
  Open("typical");
  bool on = false;
  ASSERT_TRUE(GetMute(kSpeakers, on));
  EXPECT_FALSE(on);
  ASSERT_TRUE(SetMute(kSpeakers, true));
  EXPECT_EQ(Raw("Master Playback Switch", 0), 0);
  EXPECT_EQ(Raw("Master Playback Switch", 1), 0);
  ASSERT_TRUE(GetMute(kSpeakers, on));
  EXPECT_TRUE(on);
  ASSERT_TRUE(GetMute(kLineIn, on));
  EXPECT_TRUE(on);
  ASSERT_TRUE(SetMute(kLineIn, false));
  EXPECT_EQ(Raw("Line Playback Switch", 0), 1);
  EXPECT_EQ(Raw("Line Playback Switch", 1), 1);
}

// One switch value per line cannot carry a left-off, right-on switch: it reads
// as sounding, and is given back with both channels on, never left muted.
TEST_F(AlsaMixerTest, SplitSwitchReadsSoundingAndComesBackOn) {
  Open("typical");
  // Only the left channel goes off, which leaves the switch at 0,1.
  ASSERT_EQ(zintra_test_ctl_set("typical", "CD Playback Switch", 0, 0), 0);
  bool on = true;
  ASSERT_TRUE(GetMute(kCd, on));
  EXPECT_FALSE(on);
  PrepareMixer();
  EXPECT_EQ(Raw("CD Playback Switch", 0), 0);
  EXPECT_EQ(Raw("CD Playback Switch", 1), 0);
  RestoreMixer();
  EXPECT_EQ(Raw("CD Playback Switch", 0), 1);
  EXPECT_EQ(Raw("CD Playback Switch", 1), 1);
}

// The 16-bit range 0 to 65535 is spread over the element's minimum to maximum and rounded to the
// nearest step, in both directions.
TEST_F(AlsaMixerTest, VolumeIsScaledToTheElementsRange) {
  Open("typical");
  ASSERT_TRUE(SetVolume(kLineIn, 65535, 0));
  EXPECT_TRUE(VolumeIsStereo);
  EXPECT_EQ(Raw("Line Playback Volume", 0), 31);
  EXPECT_EQ(Raw("Line Playback Volume", 1), 0);
  ASSERT_TRUE(SetVolume(kLineIn, 0x8000, 0x4000));
  EXPECT_EQ(Raw("Line Playback Volume", 0), 16);  // 15.5 steps, rounded
  EXPECT_EQ(Raw("Line Playback Volume", 1), 8);   // 7.75
  uint16_t l = 0, r = 0;
  // Only the left channel is changed from outside; the right still holds the 8 written above, and
  // the next read must return both.
  ASSERT_EQ(zintra_test_ctl_set("typical", "Line Playback Volume", 0, 12), 0);
  ASSERT_TRUE(GetVolume(kLineIn, l, r));
  EXPECT_EQ(l, 25368);  // 12 / 31 of 65535, rounded
  EXPECT_EQ(r, 16912);  // 8 / 31

  // A range through zero.
  ASSERT_TRUE(SetVolume(kPcSpeaker, 0, 0));
  // The offset from the minimum is what gets scaled: 0 gives -10 + 0, and 65535 gives -10 + 20 =
  // 10.
  EXPECT_EQ(Raw("Beep Playback Volume"), -10);
  ASSERT_TRUE(SetVolume(kPcSpeaker, 65535, 65535));
  EXPECT_EQ(Raw("Beep Playback Volume"), 10);
}

TEST_F(AlsaMixerTest, MonoElementRefusesTwoChannels) {
  Open("typical");
  platform::MixerControl control;
  // The uniform flag announces that the control takes a single value for the whole line.
  ASSERT_EQ(FindVolumeControl(kMicrophone, control), platform::MMSYSERR_NOERROR);
  EXPECT_EQ(control.fdwControl & platform::MIXERCONTROL_CONTROLF_UNIFORM,
            platform::MIXERCONTROL_CONTROLF_UNIFORM);
  const uint32_t pair[2] = {65535, 0};
  const unsigned long writes = Writes();
  // A pair for a one-channel element must be refused before anything reaches the card, which the
  // equal write counts show.
  EXPECT_NE(mixer_.SetControlDetails(0, control.dwControlID, 2, pair), platform::MMSYSERR_NOERROR);
  EXPECT_EQ(Writes(), writes);

  // Set to true beforehand, so that the false below can only come from SetVolume. The left value
  // is the one stored, as 31 of 31, and the right value 0 is dropped.
  VolumeIsStereo = true;
  ASSERT_TRUE(SetVolume(kMicrophone, 65535, 0));
  EXPECT_FALSE(VolumeIsStereo);
  EXPECT_EQ(Raw("Mic Playback Volume"), 31);
  uint16_t l = 0, r = 0;
  // The single channel is reported on both sides, so the right reads 65535 although 0 was asked
  // for.
  ASSERT_TRUE(GetVolume(kMicrophone, l, r));
  EXPECT_EQ(l, 65535);
  EXPECT_EQ(r, 65535);
}

TEST_F(AlsaMixerTest, SeesAChangeMadeByAnotherProgram) {
  Open("typical");
  uint16_t l = 0, r = 0;
  // An early read gives the mixer the chance to hold on to the old value, 60 of 87. The changes
  // that follow do not pass through it, so the later reads show whether it picks them up.
  ASSERT_TRUE(GetVolume(kSpeakers, l, r));
  ASSERT_EQ(zintra_test_ctl_set("typical", "Master Playback Volume", 0, 87), 0);
  ASSERT_EQ(zintra_test_ctl_set("typical", "Master Playback Switch", 0, 0), 0);
  // Both channels have to go off, since a switch with one channel on reads as sounding.
  ASSERT_EQ(zintra_test_ctl_set("typical", "Master Playback Switch", 1, 0), 0);
  ASSERT_TRUE(GetVolume(kSpeakers, l, r));
  EXPECT_EQ(l, 65535);
  bool on = false;
  ASSERT_TRUE(GetMute(kSpeakers, on));
  EXPECT_TRUE(on);
}

TEST_F(AlsaMixerTest, PreparingTouchesNoCaptureControlNorOtherOutputJack) {
  Open("typical");
  // Each capture element of "typical" with its channel count as a digit, which the lambda below
  // turns into a number: "2" - '0' gives channels 0 and 1.
  const char* const capture[][2] = {{"Capture Volume", "2"},
                                    {"Capture Switch", "2"},
                                    {"Line Capture Volume", "2"},
                                    {"Line Capture Switch", "2"},
                                    {"Mic Capture Volume", "1"}};
  auto values = [&] {
    std::string s;
    for (const auto& c : capture) {
      for (unsigned ch = 0; ch < static_cast<unsigned>(c[1][0] - '0'); ++ch) {
        s += std::to_string(Raw(c[0], ch)) + " ";
      }
    }
    return s;
  };
  const std::string before = values();
  PrepareMixer();
  EXPECT_EQ(values(), before);
  // The test path, Master and PCM, ends up sounding with the left channel at its maximum and the
  // right at its minimum, while other playback switches go off.
  EXPECT_EQ(Raw("Master Playback Switch", 0), 1);
  EXPECT_EQ(Raw("Master Playback Volume", 0), 87);
  EXPECT_EQ(Raw("Master Playback Volume", 1), 0);
  EXPECT_EQ(Raw("PCM Playback Volume", 0), 255);
  EXPECT_EQ(Raw("PCM Playback Volume", 1), 0);
  EXPECT_EQ(Raw("CD Playback Switch", 0), 0);
  EXPECT_EQ(Raw("Beep Playback Switch"), 0);
  // The headphone jack is an output of its own: it keeps sounding.
  EXPECT_EQ(Raw("Headphone Playback Switch", 0), 1);
  EXPECT_EQ(Raw("Headphone Playback Switch", 1), 1);
}

// This card has no Line element. Its Capture element alone makes a line input appear, which always
// reads as muted: setting the mute reports success but writes nothing, and there is no volume to
// get or set.
TEST_F(AlsaMixerTest, PipeWireMixerLineInputIsPresentAndUntouched) {
  Open("pipewire");
  bool on = false;
  ASSERT_TRUE(GetMute(kLineIn, on));
  EXPECT_TRUE(on);
  const unsigned long writes = Writes();
  EXPECT_TRUE(SetMute(kLineIn, false));
  EXPECT_TRUE(SetMute(kLineIn, true));
  EXPECT_EQ(Writes(), writes);
  // Follows the two channels of Capture Volume; the one-channel case is
  // MonoCaptureMakesTheLineInputMono.
  EXPECT_TRUE(LineIsStereo(kLineIn));
  uint16_t l = 0, r = 0;
  EXPECT_FALSE(GetVolume(kLineIn, l, r));
  EXPECT_FALSE(SetVolume(kLineIn, 0, 0));
  // Only the line input is derived from Capture. Wave output and microphone need elements of their
  // own, and this card has neither.
  EXPECT_FALSE(HasMute(kWaveOut));
  EXPECT_FALSE(HasMute(kMicrophone));
  EXPECT_TRUE(HasMute(kSpeakers));
  EXPECT_EQ(Writes(), writes);
}

TEST_F(AlsaMixerTest, MonoCaptureMakesTheLineInputMono) {
  Open("monocapture");
  EXPECT_TRUE(HasMute(kLineIn));
  EXPECT_FALSE(LineIsStereo(kLineIn));
  // Fails only if the speakers have a mute and are mono, so the mono capture must not spill over
  // to the two-channel Master.
  EXPECT_FALSE(HasMute(kSpeakers) && !LineIsStereo(kSpeakers));
}

TEST_F(AlsaMixerTest, SpeakersFallBackToTheHeadphoneElement) {
  Open("headphones");
  platform::MixerLine line{};
  line.dwComponentType = kSpeakers;
  ASSERT_EQ(mixer_.GetLineInfo(0, &line), platform::MMSYSERR_NOERROR);
  // With no Master on the card, Headphone takes its place, not the Front element that is also
  // there.
  EXPECT_STREQ(line.szName, "Headphone");
  // "Line" has a playback volume but no switch: present, monitoring mute reads on.
  bool on = false;
  ASSERT_TRUE(GetMute(kLineIn, on));
  EXPECT_TRUE(on);
  uint16_t l = 0, r = 0;
  ASSERT_TRUE(GetVolume(kLineIn, l, r));
  EXPECT_EQ(l, 14798);  // 7 / 31
}

// A volume without a direction is also the recording level: it is no line's
// volume and is never written. (A lone direction-less switch is a playback
// switch to alsa-lib, and so is the line's mute.)
TEST_F(AlsaMixerTest, VolumeSharedWithCaptureIsLeftAlone) {
  Open("common");
  EXPECT_TRUE(HasMute(kMicrophone));
  platform::MixerControl control;
  // The answer is a missing control, not a missing line: the microphone line exists through its
  // switch.
  EXPECT_EQ(FindVolumeControl(kMicrophone, control), platform::MIXERR_INVALCONTROL);
  const std::string before = Dump();
  PrepareMixer();
  EXPECT_EQ(Raw("Mic Switch"), 0);
  EXPECT_EQ(Raw("Mic Volume"), 9);
  RestoreMixer();
  EXPECT_EQ(Dump(), before);
}

// With neither a Line nor a Capture element there is nothing to derive a line input from.
TEST_F(AlsaMixerTest, NoLineInput) {
  Open("nothing");
  EXPECT_FALSE(HasMute(kLineIn));
  EXPECT_FALSE(LineIsStereo(kLineIn));
  EXPECT_FALSE(HasMute(kSpeakers));  // a volume without a switch
}

class AlsaRoundTrip : public AlsaMixerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AlsaRoundTrip, PrepareThenRestoreLeavesEveryElementAsFound) {
  Open(GetParam());
  const std::string before = Dump();
  // An unknown card key dumps as an empty string, which would make the comparisons below
  // meaningless.
  ASSERT_FALSE(before.empty());
  PrepareMixer();
  // Shows that preparing changed something; otherwise the final comparison would hold even if
  // RestoreMixer did nothing.
  EXPECT_NE(Dump(), before);
  RestoreMixer();
  EXPECT_EQ(Dump(), before);
}

// "pipewire" is the hard case, as 0 to 65536 has one step more than 16 bits can tell apart.
// Master's 32768 scales to 32767.5; rounded either way and scaled back it becomes 32769 or 32767,
// so scaling alone would not bring the found value back.
INSTANTIATE_TEST_SUITE_P(Cards, AlsaRoundTrip,
                         ::testing::Values("typical", "pipewire", "monocapture", "headphones"));

}  // namespace
