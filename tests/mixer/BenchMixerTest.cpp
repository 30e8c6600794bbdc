// The virtual bench's mixer as a device: its rules for mono lines and values,
// and the output gain that the simulated card applies.

#include "bench/BenchMixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Services.h"
#include "tests/mixer/MixerSequence.h"

namespace {

using bench::BenchMixer;
using bench::BenchMixerConfig;
using namespace mixertest;

constexpr uint32_t kPcSpeaker = platform::MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER;

struct Controls {
  platform::MixerLine line{};
  platform::MixerControl mute{};
  platform::MixerControl volume{};
};

// Looks the line up by type, then its two controls by the line id the first call filled in. Only
// the line lookup is checked, so a line without a mute or volume control raises no failure here.
Controls Find(BenchMixer& m, uint32_t type) {
  Controls c;
  c.line.dwComponentType = type;
  EXPECT_EQ(m.GetLineInfo(0, &c.line), platform::MMSYSERR_NOERROR);
  m.GetLineControl(0, c.line.dwLineID, platform::MIXERCONTROL_CONTROLTYPE_MUTE, &c.mute);
  m.GetLineControl(0, c.line.dwLineID, platform::MIXERCONTROL_CONTROLTYPE_VOLUME, &c.volume);
  return c;
}

TEST(BenchMixer, MonoLineRefusesTwoChannelsAndTakesOneForTheWholeLine) {
  BenchMixer m;
  Controls c = Find(m, kPcSpeaker);
  EXPECT_EQ(c.line.cChannels, 1u);
  EXPECT_EQ(c.volume.fdwControl & platform::MIXERCONTROL_CONTROLF_UNIFORM,
            platform::MIXERCONTROL_CONTROLF_UNIFORM);
  // Two different values, so the read at the end shows which of them the line took.
  const uint32_t pair[2] = {10, 20};
  const auto before = m.Snapshot();
  EXPECT_NE(m.SetControlDetails(0, c.volume.dwControlID, 2, pair), platform::MMSYSERR_NOERROR);
  uint32_t read[2] = {0, 0};
  EXPECT_NE(m.GetControlDetails(0, c.volume.dwControlID, 2, read), platform::MMSYSERR_NOERROR);
  EXPECT_EQ(m.Snapshot(), before);  // a refused write changes nothing
  // The same array with a count of 1: 10 becomes the value of the whole line and 20 is not used.
  ASSERT_EQ(m.SetControlDetails(0, c.volume.dwControlID, 1, pair), platform::MMSYSERR_NOERROR);
  ASSERT_EQ(m.GetControlDetails(0, c.volume.dwControlID, 1, read), platform::MMSYSERR_NOERROR);
  EXPECT_EQ(read[0], 10u);
}

// The mono rule the other way round: a single value written to a stereo line lands in both
// channels, as the two-channel read shows.
TEST(BenchMixer, StereoLineTakesOneChannelForBoth) {
  BenchMixer m;
  Controls c = Find(m, kLineIn);
  const uint32_t one = 0x1111;
  ASSERT_EQ(m.SetControlDetails(0, c.volume.dwControlID, 1, &one), platform::MMSYSERR_NOERROR);
  uint32_t read[2] = {0, 0};
  ASSERT_EQ(m.GetControlDetails(0, c.volume.dwControlID, 2, read), platform::MMSYSERR_NOERROR);
  EXPECT_EQ(read[0], 0x1111u);
  EXPECT_EQ(read[1], 0x1111u);
}

TEST(BenchMixer, RefusesBadCallsWithoutChangingAnything) {
  BenchMixer m;
  Controls c = Find(m, kLineIn);
  const auto before = m.Snapshot();
  // 0x10000 is one above the largest volume, 0xFFFF. One value out of range refuses the whole
  // write, although the right value 0 is fine.
  const uint32_t tooLoud[2] = {0x10000, 0};
  const uint32_t three[3] = {1, 2, 3};
  EXPECT_EQ(m.SetControlDetails(0, c.volume.dwControlID, 2, tooLoud), platform::MIXERR_INVALVALUE);
  EXPECT_NE(m.SetControlDetails(0, c.volume.dwControlID, 3, three), platform::MMSYSERR_NOERROR);
  // Line In is stereo, but its mute is one switch for the line, so a count of 2 is refused here
  // while the volume control accepts it.
  EXPECT_NE(m.SetControlDetails(0, c.mute.dwControlID, 2, three), platform::MMSYSERR_NOERROR);
  EXPECT_EQ(m.SetControlDetails(1, c.mute.dwControlID, 1, three), platform::MMSYSERR_BADDEVICEID);
  EXPECT_NE(m.SetControlDetails(0, 0xFFFF0, 1, three), platform::MMSYSERR_NOERROR);
  EXPECT_NE(m.SetControlDetails(0, c.volume.dwControlID, 1, nullptr), platform::MMSYSERR_NOERROR);
  platform::MixerControl control{};
  EXPECT_EQ(m.GetLineControl(0, 999, platform::MIXERCONTROL_CONTROLTYPE_MUTE, &control),
            platform::MIXERR_INVALLINE);
  EXPECT_EQ(m.GetLineInfo(0, nullptr), platform::MMSYSERR_INVALPARAM);
  EXPECT_EQ(m.Snapshot(), before);
  // Refused calls are not counted as writes either, so the counter still stands at 0.
  EXPECT_EQ(m.Writes(), 0u);
}

TEST(BenchMixer, FindsTheFirstLineOfAType) {
  BenchMixerConfig config = BenchMixerConfig::Typical();
  // A copy rather than a reference, so the new name below does not also rename the first line.
  bench::BenchMixerLine second = *config.Find(kLineIn);
  second.name = "Second Line";
  config.lines.push_back(second);
  BenchMixer m(config);
  platform::MixerLine line{};
  line.dwComponentType = kLineIn;
  ASSERT_EQ(m.GetLineInfo(0, &line), platform::MMSYSERR_NOERROR);
  EXPECT_STREQ(line.szName, "Line In");
  EXPECT_EQ(line.cControls, 2u);
}

// The gain of a channel is the speakers' volume times wave out's, each divided by 65535. Every
// channel here has one factor at full scale, so the other shows alone: left 0x8000 times full,
// right full times 0x4000. A channel beyond the two gives 0.
TEST(BenchMixer, OutputGainFollowsSpeakersAndWaveOut) {
  BenchMixer m(BenchMixerConfig::Typical()
                   .Start(kSpeakers, false, 0x8000, 0xFFFF)
                   .Start(kWaveOut, false, 0xFFFF, 0x4000));
  EXPECT_NEAR(m.OutputGain(0), 0x8000 / 65535.0, 1e-12);
  EXPECT_NEAR(m.OutputGain(1), 0x4000 / 65535.0, 1e-12);
  EXPECT_EQ(m.OutputGain(2), 0.0);

  Controls wave = Find(m, kWaveOut);
  // Muting wave out alone silences both channels, whatever the volumes are.
  const uint32_t on = 0xFFFFFFFF;
  ASSERT_EQ(m.SetControlDetails(0, wave.mute.dwControlID, 1, &on), platform::MMSYSERR_NOERROR);
  EXPECT_EQ(m.OutputGain(0), 0.0);
  EXPECT_EQ(m.OutputGain(1), 0.0);
}

TEST(BenchMixer, OutputGainOfCardsWithMissingOrMonoLines) {
  struct Case {
    const char* name;
    BenchMixerConfig config;
    double left, right;
  };
  // The left start volumes of the typical card: speakers 0xB000, about 0.6875, and wave out
  // 0xE000, about 0.875.
  const double s = 0xB000 / 65535.0, w = 0xE000 / 65535.0;
  // A missing speakers line gives silence, but a missing wave out line counts as a factor of 1. A
  // mono wave out applies its one value to both sides: left about 0.6875 * 0.875 = 0.602, right
  // about 0.656 * 0.875 = 0.574. A raw volume of 0x30000 is held at a gain of 1.0 instead of about
  // 3.
  Case cases[] = {
      {"no speakers", BenchMixerConfig::Typical().Without(kSpeakers), 0.0, 0.0},
      {"no wave out", BenchMixerConfig::Typical().Without(kWaveOut), s, 0xA800 / 65535.0},
      {"mono wave out", BenchMixerConfig::Typical().Mono(kWaveOut), s * w, 0xA800 / 65535.0 * w},
      {"muted speakers", BenchMixerConfig::Typical().Start(kSpeakers, true, 0xFFFF, 0xFFFF), 0.0,
       0.0},
      {"raw volume above full scale",
       BenchMixerConfig::Typical().Start(kSpeakers, false, 0x30000, 0).Without(kWaveOut), 1.0, 0.0},
  };
  for (Case& c : cases) {
    BenchMixer m(c.config);
    EXPECT_NEAR(m.OutputGain(0), c.left, 1e-12) << c.name;
    EXPECT_NEAR(m.OutputGain(1), c.right, 1e-12) << c.name;
  }
}

TEST(BenchMixer, PreparedMixerDrivesTheLeftOutputOnly) {
  BenchMixer m;
  platform::Services s;
  s.mixer = &m;
  // PrepareMixer and RestoreMixer take no mixer argument and reach this one through the installed
  // services, so the scope has to last over both calls. It is declared after the mixer and
  // therefore ends before it.
  platform::ScopedServices scope(s);
  PrepareMixer();
  EXPECT_DOUBLE_EQ(m.OutputGain(0), 1.0);
  EXPECT_EQ(m.OutputGain(1), 0.0);
  RestoreMixer();
  EXPECT_NEAR(m.OutputGain(0), 0xB000 / 65535.0 * 0xE000 / 65535.0, 1e-12);
}

// The audio thread reads the gain while the user-interface thread changes the
// mixer: every gain read is one the mixer was in.
TEST(BenchMixerThreads, OutputGainIsReadSafelyWhileTheMixerChanges) {
  // Speakers at full scale and no wave out leave just two possible gains, 0.0 muted and 1.0 open,
  // so any other value read by the thread is a state the mixer was never in.
  BenchMixer m(
      BenchMixerConfig::Typical().Start(kSpeakers, false, 0xFFFF, 0xFFFF).Without(kWaveOut));
  Controls speakers = Find(m, kSpeakers);
  std::atomic<bool> stop{false};
  std::atomic<int> strange{0};
  std::thread audio([&] {
    while (!stop.load()) {
      const double g = m.OutputGain(0);
      if (g != 0.0 && g != 1.0) strange.fetch_add(1);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds mute and even rounds open. The last round, 19999, is odd, which is why the gain
    // after the loop must be 0.
    const uint32_t mute = i % 2 ? 0xFFFFFFFF : 0;
    ASSERT_EQ(m.SetControlDetails(0, speakers.mute.dwControlID, 1, &mute),
              platform::MMSYSERR_NOERROR);
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(strange.load(), 0);
  EXPECT_EQ(m.OutputGain(0), 0.0);
}

}  // namespace
