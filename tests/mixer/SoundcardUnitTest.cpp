// The mixer-line functions over the virtual bench's mixer.

#include "mixer/SoundcardUnit.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "bench/BenchMixer.h"
#include "platform/Services.h"
#include "tests/mixer/MixerSequence.h"

namespace {

using namespace mixertest;
using bench::BenchMixer;
using bench::BenchMixerConfig;

constexpr uint32_t kCd = platform::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
constexpr uint32_t kAux = platform::MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
constexpr uint32_t kPcSpeaker = platform::MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER;

// Gives each test a fresh typical card installed as the process's mixer. A test that needs another
// card calls Use again. The scope is declared after the mixer, so it is also destroyed first and
// the services do not outlast the device they point to.
class SoundcardUnitTest : public ::testing::Test {
 protected:
  void Use(BenchMixerConfig config) {
    // The old scope goes before the mixer is replaced; otherwise the installed services would
    // point to a destroyed mixer for a moment.
    scope_.reset();
    mixer_ = std::make_unique<BenchMixer>(std::move(config));
    platform::Services s;
    s.mixer = mixer_.get();
    scope_.emplace(s);
  }
  void SetUp() override { Use(BenchMixerConfig::Typical()); }
  void TearDown() override { scope_.reset(); }

  // Reads the device's own snapshot instead of the functions under test, so a write can be checked
  // without trusting the matching read. A missing type fails the test but lets it go on with a
  // default state.
  bench::BenchLineState Line(uint32_t type) const {
    for (const auto& l : mixer_->Snapshot()) {
      if (l.componentType == type) return l;
    }
    ADD_FAILURE() << "no line of type " << type;
    return {};
  }
  // The raw value of a control, as the device holds it.
  uint32_t RawMute(uint32_t type) {
    platform::MixerControl c;
    EXPECT_EQ(FindMuteControl(type, c), platform::MMSYSERR_NOERROR);
    // A filler that is neither zero nor all ones, so a read that leaves it untouched cannot pass
    // for a mute value.
    uint32_t v = 0x5A5A5A5A;
    EXPECT_EQ(mixer_->GetControlDetails(0, c.dwControlID, 1, &v), platform::MMSYSERR_NOERROR);
    return v;
  }

  std::unique_ptr<BenchMixer> mixer_;
  std::optional<platform::ScopedServices> scope_;
};

TEST_F(SoundcardUnitTest, MissingComponentTypeFailsEveryCallAndSavesTheEmptyRecord) {
  Use(BenchMixerConfig::Typical().Without(kLineIn));
  platform::MixerControl c;
  EXPECT_EQ(FindMuteControl(kLineIn, c), platform::MIXERR_INVALLINE);
  EXPECT_EQ(FindVolumeControl(kLineIn, c), platform::MIXERR_INVALLINE);
  bool on = false;
  uint16_t l = 1, r = 2;
  EXPECT_FALSE(HasMute(kLineIn));
  EXPECT_FALSE(GetMute(kLineIn, on));
  EXPECT_FALSE(SetMute(kLineIn, true));
  EXPECT_FALSE(GetVolume(kLineIn, l, r));
  // The flag is set first because a failed SetVolume must leave it as it was; the check after the
  // call would otherwise prove nothing.
  VolumeIsStereo = true;
  EXPECT_FALSE(SetVolume(kLineIn, 1, 2));
  EXPECT_TRUE(VolumeIsStereo);
  EXPECT_FALSE(LineIsStereo(kLineIn));

  // A stale record goes in first to show that saving overwrites it with the empty record: not
  // present, muted, both volumes 0. Source types start at 0x1000, so that is subtracted to get the
  // array index.
  SavedSourceLines[kLineIn - 0x1000] = {true, false, 7, 8};
  SaveMixerState();
  const SavedLine& s = SavedSourceLines[kLineIn - 0x1000];
  EXPECT_FALSE(s.Present);
  EXPECT_TRUE(s.Muted);
  EXPECT_EQ(s.VolumeLeft, 0);
  EXPECT_EQ(s.VolumeRight, 0);
}

TEST_F(SoundcardUnitTest, MuteIsWrittenAllBitsOrZeroAndAnyNonZeroReadsOn) {
  ASSERT_TRUE(SetMute(kCd, true));
  EXPECT_EQ(RawMute(kCd), 0xFFFFFFFFu);
  bool on = false;
  ASSERT_TRUE(GetMute(kCd, on));
  EXPECT_TRUE(on);
  ASSERT_TRUE(SetMute(kCd, false));
  EXPECT_EQ(RawMute(kCd), 0u);
  ASSERT_TRUE(GetMute(kCd, on));
  EXPECT_FALSE(on);

  // A driver that reports "on" as 1 or as a single high bit.
  platform::MixerControl c;
  ASSERT_EQ(FindMuteControl(kCd, c), platform::MMSYSERR_NOERROR);
  // The lowest and the highest bit. A read that compared with all ones, or kept only the low 16
  // bits, would miss at least one of them.
  for (uint32_t raw : {1u, 0x80000000u}) {
    ASSERT_EQ(mixer_->SetControlDetails(0, c.dwControlID, 1, &raw), platform::MMSYSERR_NOERROR);
    on = false;
    ASSERT_TRUE(GetMute(kCd, on));
    EXPECT_TRUE(on) << raw;
  }
}

// Having a mute switch is what makes a line present in the saved state. Without a volume control
// it is still saved, with its switch and volumes of 0.
TEST_F(SoundcardUnitTest, MuteButNoVolume) {
  BenchMixerConfig config = BenchMixerConfig::Typical();
  config.Find(kCd)->hasVolume = false;
  config.Find(kCd)->muted = true;
  Use(config);
  EXPECT_TRUE(HasMute(kCd));
  uint16_t l = 0, r = 0;
  EXPECT_FALSE(GetVolume(kCd, l, r));
  // Both starting values are tried, because with one alone a SetVolume that always set the flag to
  // that value would go unnoticed.
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "stereo before" : "mono before");
    VolumeIsStereo = before;
    EXPECT_FALSE(SetVolume(kCd, 100, 200));
    EXPECT_EQ(VolumeIsStereo, before);
  }
  SaveMixerState();
  const SavedLine& s = SavedSourceLines[kCd - 0x1000];
  EXPECT_TRUE(s.Present);
  EXPECT_TRUE(s.Muted);
  EXPECT_EQ(s.VolumeLeft, 0);
  EXPECT_EQ(s.VolumeRight, 0);
}

// The opposite case: the volume can be read as 0x4000, yet without a mute switch the record stays
// empty and even that volume is not kept.
TEST_F(SoundcardUnitTest, VolumeButNoMuteIsNotSaved) {
  uint16_t l = 0, r = 0;
  ASSERT_TRUE(GetVolume(kAux, l, r));
  EXPECT_EQ(l, 0x4000);
  EXPECT_FALSE(HasMute(kAux));
  SaveMixerState();
  const SavedLine& s = SavedSourceLines[kAux - 0x1000];
  EXPECT_FALSE(s.Present);
  EXPECT_EQ(s.VolumeLeft, 0);
}

TEST_F(SoundcardUnitTest, StereoVolumePassesThroughUnchanged) {
  for (uint16_t v : {uint16_t{0}, uint16_t{1}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(testing::Message() << "left " << v);
    VolumeIsStereo = false;
    // The right value mirrors the left, for example 1 with 0xFFFE. The two differ in every round,
    // so swapped channels would show.
    const uint16_t other = static_cast<uint16_t>(0xFFFF - v);
    ASSERT_TRUE(SetVolume(kWaveOut, v, other));
    EXPECT_TRUE(VolumeIsStereo);
    EXPECT_EQ(Line(kWaveOut).volumeLeft, v);
    EXPECT_EQ(Line(kWaveOut).volumeRight, other);
    uint16_t l = 1, r = 1;
    ASSERT_TRUE(GetVolume(kWaveOut, l, r));
    EXPECT_EQ(l, v);
    EXPECT_EQ(r, other);
  }
}

// The device refuses two values for a mono line, so SetVolume still succeeds by writing the left
// one alone: 0x1234 is kept, 0x5678 is dropped, and VolumeIsStereo turns false to report it.
TEST_F(SoundcardUnitTest, MonoVolumeFallsBackToOneChannel) {
  VolumeIsStereo = true;
  EXPECT_TRUE(SetVolume(kPcSpeaker, 0x1234, 0x5678));
  EXPECT_FALSE(VolumeIsStereo);
  EXPECT_EQ(Line(kPcSpeaker).volumeLeft, 0x1234u);
  uint16_t l = 0, r = 0;
  ASSERT_TRUE(GetVolume(kPcSpeaker, l, r));
  EXPECT_EQ(l, 0x1234);
  EXPECT_EQ(r, 0x1234);  // one value for the line: right repeats it
  EXPECT_FALSE(LineIsStereo(kPcSpeaker));
  EXPECT_TRUE(LineIsStereo(kWaveOut));
  // A read does not touch the flag.
  VolumeIsStereo = true;
  ASSERT_TRUE(GetVolume(kPcSpeaker, l, r));
  EXPECT_TRUE(VolumeIsStereo);
}

// Reads cut the raw value to its low 16 bits and do not limit it to full scale: 0x12345678 reads
// as 0x5678, and 0x0001FFFF as 0xFFFF. For the mono line the right side repeats the cut left
// value, not the 0 it was started with.
TEST_F(SoundcardUnitTest, ReadVolumesKeepTheLow16Bits) {
  Use(BenchMixerConfig::Typical()
          .Start(kLineIn, false, 0x12345678, 0x0001FFFF)
          .Start(kPcSpeaker, false, 0xABCD0042, 0));
  uint16_t l = 0, r = 0;
  ASSERT_TRUE(GetVolume(kLineIn, l, r));
  EXPECT_EQ(l, 0x5678);
  EXPECT_EQ(r, 0xFFFF);
  ASSERT_TRUE(GetVolume(kPcSpeaker, l, r));
  EXPECT_EQ(l, 0x0042);
  EXPECT_EQ(r, 0x0042);
  SaveMixerState();
  EXPECT_EQ(SavedSourceLines[kLineIn - 0x1000].VolumeLeft, 0x5678);
  EXPECT_EQ(SavedSourceLines[kLineIn - 0x1000].VolumeRight, 0xFFFF);
}

TEST_F(SoundcardUnitTest, SaveMixerStateRecordsEveryStandardLine) {
  SaveMixerState();
  for (uint32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Destination types index their array directly, without the 0x1000 offset of the sources.
    // Speakers are the one destination this card has with a mute switch.
    EXPECT_EQ(SavedDestinationLines[i].Present, i == kSpeakers);
  }
  const SavedLine& speakers = SavedDestinationLines[kSpeakers];
  EXPECT_FALSE(speakers.Muted);
  EXPECT_EQ(speakers.VolumeLeft, 0xB000);
  EXPECT_EQ(speakers.VolumeRight, 0xA800);

  struct Expected {
    uint32_t type;
    bool present, muted;
    uint16_t left, right;
  };
  // Auxiliary has a volume but no mute, so it is expected as the empty record, just like the
  // synthesizer. The mono PC speaker is saved with its one value on both sides.
  const Expected sources[] = {
      {kWaveOut, true, false, 0xE000, 0xD000},
      {kLineIn, true, true, 0x6000, 0x5000},
      {kMicrophone, true, true, 0x3000, 0x3100},
      {kCd, true, false, 0x8000, 0x7000},
      {kAux, false, true, 0, 0},
      {kPcSpeaker, true, false, 0x2000, 0x2000},
      {platform::MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, false, true, 0, 0},
  };
  for (const Expected& e : sources) {
    SCOPED_TRACE(e.type);
    const SavedLine& s = SavedSourceLines[e.type - 0x1000];
    EXPECT_EQ(s.Present, e.present);
    EXPECT_EQ(s.Muted, e.muted);
    EXPECT_EQ(s.VolumeLeft, e.left);
    EXPECT_EQ(s.VolumeRight, e.right);
  }
}

TEST_F(SoundcardUnitTest, NoMixerAtAllFailsQuietly) {
  // Takes the fixture's mixer out first, then installs services with no mixer set. Queries must
  // answer false and saving must still run through, leaving empty records.
  scope_.reset();
  platform::ScopedServices none(platform::Services{});
  EXPECT_FALSE(HasMute(kSpeakers));
  EXPECT_FALSE(LineIsStereo(kLineIn));
  SaveMixerState();
  EXPECT_FALSE(SavedDestinationLines[kSpeakers].Present);
}

// The start-up preparation and the close on several kinds of card.
struct RoundTripCase {
  // Also becomes the last part of the test's name, where GoogleTest accepts only letters, digits
  // and underscores.
  const char* name;
  // A function rather than a finished configuration, so the card is built when its test runs.
  BenchMixerConfig (*config)();
};

// GoogleTest finds this by argument type and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

class MixerRoundTrip : public SoundcardUnitTest,
                       public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(MixerRoundTrip, PrepareThenRestoreLeavesEveryLineAsFound) {
  Use(GetParam().config());
  const auto before = mixer_->Snapshot();
  PrepareMixer();

  const auto during = mixer_->Snapshot();
  for (const auto& l : during) {
    SCOPED_TRACE(l.name);
    // These two lines are the ones PrepareMixer opens; every other line with a mute switch must
    // end up muted.
    const bool opened = l.componentType == kSpeakers || l.componentType == kWaveOut;
    if (l.hasMute) {
      EXPECT_EQ(l.muted, !opened);
    }
    // PrepareMixer sets a volume only after HasMute succeeds, so an opened line without a mute
    // switch keeps its old volume and is left out here.
    if (opened && l.hasMute && l.hasVolume) {
      EXPECT_EQ(l.volumeLeft, 65535u);
      // Left only means 65535 and 0 on a stereo line. A mono line takes just the left value, so
      // its right side reads 65535 too.
      EXPECT_EQ(l.volumeRight, LineIsStereo(l.componentType) ? 0u : 65535u);
    }
  }
  RestoreMixer();
  EXPECT_EQ(mixer_->Snapshot(), before);
}

BenchMixerConfig Typical() {
  return BenchMixerConfig::Typical();
}
// Saved mono volumes have equal sides, so the one value SetVolume falls back to is enough to
// restore them.
BenchMixerConfig MonoLines() {
  return BenchMixerConfig::Typical().Mono(kWaveOut).Mono(kSpeakers).Mono(kLineIn);
}
BenchMixerConfig NoSpeakers() {
  return BenchMixerConfig::Typical().Without(kSpeakers);
}
BenchMixerConfig NoLineIn() {
  return BenchMixerConfig::Typical().Without(kLineIn);
}
// Wave out is then neither opened nor saved as present, so the restore has to pass over it too.
BenchMixerConfig WaveOutWithoutMute() {
  BenchMixerConfig c = BenchMixerConfig::Typical();
  c.Find(kWaveOut)->hasMute = false;
  return c;
}
// Both lines that get opened start muted and at the ends of the range, so the restore has to mute
// them again and bring back an exact 0 and 0xFFFF.
BenchMixerConfig SpeakersMutedAtExtremes() {
  return BenchMixerConfig::Typical()
      .Start(kSpeakers, true, 0, 0xFFFF)
      .Start(kWaveOut, true, 0xFFFF, 0)
      .Start(kLineIn, false, 1, 0xFFFE);
}
// The speakers lose their volume control as well. Both lines are still saved as present, so the
// restore calls SetVolume on them, which fails and must change nothing.
BenchMixerConfig LineInWithoutVolume() {
  BenchMixerConfig c = BenchMixerConfig::Typical();
  c.Find(kLineIn)->hasVolume = false;
  c.Find(kSpeakers)->hasVolume = false;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Cards, MixerRoundTrip,
                         ::testing::Values(RoundTripCase{"Typical", Typical},
                                           RoundTripCase{"MonoLines", MonoLines},
                                           RoundTripCase{"NoSpeakers", NoSpeakers},
                                           RoundTripCase{"NoLineIn", NoLineIn},
                                           RoundTripCase{"WaveOutWithoutMute", WaveOutWithoutMute},
                                           RoundTripCase{"Extremes", SpeakersMutedAtExtremes},
                                           RoundTripCase{"NoVolumes", LineInWithoutVolume}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
