// The component model: defaults, clamps, dirty flags, the AM table and its
// mirrored properties, the stored AMArrayData block, stored settings, and the
// class-wide instance count with the saved device volume.

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tonegen/ToneGenFixture.h"

namespace {

// Reads four bytes at `at` by shifting, so the result does not depend on the byte order of the
// machine. The bytes are widened to uint32_t first, because a shift by 24 in plain int could run
// into the sign bit. The caller keeps at + 3 inside the block.
uint32_t LE32(const TToneGen::AMDataBlock& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Takes the bits as a float instead of converting the number: 0x3F000000 gives 0.5, not
// 1056964608. The copy through memcpy avoids reading an integer through a float pointer.
float FloatBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Puts all three dirty flags down (a completed build with envelope).
void Clean(TToneGen& t) {
  // The build must be one with envelope, since a plain build leaves EnvelopeStale raised. A
  // failing ASSERT returns from this helper only, so the calling test still runs on.
  ASSERT_TRUE(t.BuildImage(true));
  ASSERT_FALSE(t.NeedsRebuild());
  ASSERT_FALSE(t.EnvelopeStale());
  ASSERT_TRUE(t.EnvelopeApplied());
}

}  // namespace

TEST_F(ToneGenTest, ConstructorDefaults) {
  TToneGen t;
  EXPECT_EQ(t.Frequency(), 440);
  EXPECT_EQ(t.Duration(), 100);
  EXPECT_EQ(t.Waveform(), tgSine);
  EXPECT_EQ(t.Attack(), 10);
  EXPECT_EQ(t.Hold(), 5);
  EXPECT_EQ(t.Decay(), 20);
  EXPECT_EQ(t.Sustain(), 50);
  EXPECT_EQ(t.Release(), 30);
  EXPECT_TRUE(t.Async());
  EXPECT_FALSE(t.Loop());
  EXPECT_EQ(t.Resolution(), tg16Bit);
  EXPECT_EQ(t.Quality(), tgHiQ);
  EXPECT_EQ(t.LeftVolume(), 100);
  EXPECT_EQ(t.RightVolume(), 100);
  EXPECT_FALSE(t.Stereo());
  EXPECT_EQ(t.AMLevel(), tgAMLevel1);
  EXPECT_EQ(t.AMAmplitude(), 0);
  EXPECT_EQ(t.AMWaveform(), tgSine);
  EXPECT_EQ(t.AMFrequency(), 0.5f);
  EXPECT_TRUE(t.AMUseMultiplier());
  EXPECT_EQ(t.Octave(), 4);
  EXPECT_EQ(t.DeviceId(), 0u);
  // Both flags start raised, so a first play of either kind has to build. EnvelopeApplied is true
  // before any image exists, so it cannot serve as a sign that there is one; the null buffer and
  // the size 0 tell that.
  EXPECT_TRUE(t.NeedsRebuild());
  EXPECT_TRUE(t.EnvelopeStale());
  EXPECT_TRUE(t.EnvelopeApplied());
  EXPECT_TRUE(t.Stopped());
  EXPECT_EQ(t.GetDataBuffer(), nullptr);
  EXPECT_EQ(t.ImageSize(), 0);
  for (int i = 0; i < 8; ++i) {
    const auto level = static_cast<TTGAMLevel>(i);
    EXPECT_EQ(t.AMAmplitudes(level), 0);
    EXPECT_EQ(t.AMWaveforms(level), tgSine);
    // Level i starts at (i + 1) / 2, that is 0.5 for the first and 4.0 for the eighth. Halves are
    // exact in binary, so comparing floats with EXPECT_EQ is sound here.
    EXPECT_EQ(t.AMFrequencies(level), static_cast<float>(i + 1) / 2);
    EXPECT_EQ(t.AMOctaves(level), 4);
  }
}

TEST_F(ToneGenTest, RangedPropertiesClampToTheNearerBound) {
  // Member pointers let a single loop drive all the setters. A property fits only if its setter
  // takes and its getter returns int16_t.
  struct Case {
    const char* name;
    void (TToneGen::*set)(int16_t);
    int16_t (TToneGen::*get)() const;
    int16_t min, max;
  };
  const Case cases[] = {
      {"Frequency", &TToneGen::SetFrequency, &TToneGen::Frequency, 20, 20000},
      {"Duration", &TToneGen::SetDuration, &TToneGen::Duration, 10, 32767},
      {"Attack", &TToneGen::SetAttack, &TToneGen::Attack, 0, 100},
      {"Hold", &TToneGen::SetHold, &TToneGen::Hold, 0, 100},
      {"Decay", &TToneGen::SetDecay, &TToneGen::Decay, 0, 100},
      {"Sustain", &TToneGen::SetSustain, &TToneGen::Sustain, 0, 100},
      {"Release", &TToneGen::SetRelease, &TToneGen::Release, 0, 100},
      {"LeftVolume", &TToneGen::SetLeftVolume, &TToneGen::LeftVolume, 0, 100},
      {"RightVolume", &TToneGen::SetRightVolume, &TToneGen::RightVolume, 0, 100},
      {"AMAmplitude", &TToneGen::SetAMAmplitude, &TToneGen::AMAmplitude, 0, 100},
  };
  TToneGen t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bounds belong to the range and must come back unchanged. The midpoint is summed in int,
    // so Duration's 10 + 32767 = 32777 does not overflow before it is halved to 16388.
    for (int16_t v : {c.min, c.max, static_cast<int16_t>((c.min + c.max) / 2)}) {
      SCOPED_TRACE(v);
      (t.*c.set)(v);
      EXPECT_EQ((t.*c.get)(), v);
    }
    (t.*c.set)(static_cast<int16_t>(c.min - 1));
    EXPECT_EQ((t.*c.get)(), c.min);
    (t.*c.set)(-32768);
    EXPECT_EQ((t.*c.get)(), c.min);
    // Duration's upper bound is already the largest int16_t. One more would wrap to -32768 when
    // narrowed and be clamped to 10, so that step is left out for it.
    if (c.max < 32767) {
      (t.*c.set)(static_cast<int16_t>(c.max + 1));
      EXPECT_EQ((t.*c.get)(), c.max);
    }
    (t.*c.set)(32767);
    EXPECT_EQ((t.*c.get)(), c.max);
  }
  t.SetFrequency(10);
  EXPECT_EQ(t.Frequency(), 20);
  t.SetFrequency(25000);
  EXPECT_EQ(t.Frequency(), 20000);
  t.SetDuration(5);
  EXPECT_EQ(t.Duration(), 10);
  t.SetAMAmplitude(150);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel1), 100);  // the clamped value reaches the table too
}

TEST_F(ToneGenTest, EachWriteRaisesItsDirtyFlagEvenWithoutAChange) {
  struct Case {
    const char* name;
    std::function<void(TToneGen&)> write;
    bool rebuild, envelope;
  };
  // Most rows write back the value already held, so a setter that skipped equal values would fail
  // here. The rows from Async to RightVolume write something other than the default instead, which
  // shows that even a real change there leaves both flags down. A note name that is not accepted
  // must not cost a rebuild either.
  const std::vector<Case> cases = {
      {"Frequency", [](TToneGen& t) { t.SetFrequency(t.Frequency()); }, true, false},
      {"Duration", [](TToneGen& t) { t.SetDuration(t.Duration()); }, true, false},
      {"Waveform", [](TToneGen& t) { t.SetWaveform(t.Waveform()); }, true, false},
      {"Resolution", [](TToneGen& t) { t.SetResolution(t.Resolution()); }, true, false},
      {"Quality", [](TToneGen& t) { t.SetQuality(t.Quality()); }, true, false},
      {"Stereo", [](TToneGen& t) { t.SetStereo(t.Stereo()); }, true, false},
      {"AMLevel", [](TToneGen& t) { t.SetAMLevel(t.AMLevel()); }, true, false},
      {"AMAmplitude", [](TToneGen& t) { t.SetAMAmplitude(t.AMAmplitude()); }, true, false},
      {"AMWaveform", [](TToneGen& t) { t.SetAMWaveform(t.AMWaveform()); }, true, false},
      {"AMFrequency", [](TToneGen& t) { t.SetAMFrequency(t.AMFrequency()); }, true, false},
      {"AMUseMultiplier", [](TToneGen& t) { t.SetAMUseMultiplier(t.AMUseMultiplier()); }, true,
       false},
      {"ResetAM", [](TToneGen& t) { t.ResetAM(); }, true, false},
      {"SetAMParameter", [](TToneGen& t) { t.SetAMParameter(tgAMLevel2, 0, 1.0f, tgSine); }, true,
       false},
      {"SetNote", [](TToneGen& t) { t.SetNote("A"); }, true, false},
      {"SetAMNote", [](TToneGen& t) { t.SetAMNote(tgAMLevel1, "A"); }, true, false},
      {"invalid SetNote", [](TToneGen& t) { t.SetNote("H"); }, false, false},
      {"invalid SetAMNote", [](TToneGen& t) { t.SetAMNote(tgAMLevel1, "H"); }, false, false},
      {"Attack", [](TToneGen& t) { t.SetAttack(t.Attack()); }, false, true},
      {"Hold", [](TToneGen& t) { t.SetHold(t.Hold()); }, false, true},
      {"Decay", [](TToneGen& t) { t.SetDecay(t.Decay()); }, false, true},
      {"Sustain", [](TToneGen& t) { t.SetSustain(t.Sustain()); }, false, true},
      {"Release", [](TToneGen& t) { t.SetRelease(t.Release()); }, false, true},
      {"Async", [](TToneGen& t) { t.SetAsync(false); }, false, false},
      {"Loop", [](TToneGen& t) { t.SetLoop(true); }, false, false},
      {"LeftVolume", [](TToneGen& t) { t.SetLeftVolume(30); }, false, false},
      {"RightVolume", [](TToneGen& t) { t.SetRightVolume(30); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own component, since a flag raised by one write stays up until a build and
    // would hide the result of the next row.
    TToneGen t;
    // A new component has both flags raised; without this build the rows expecting true would pass
    // even if the write did nothing.
    Clean(t);
    c.write(t);
    EXPECT_EQ(t.NeedsRebuild(), c.rebuild);
    EXPECT_EQ(t.EnvelopeStale(), c.envelope);
    EXPECT_TRUE(t.EnvelopeApplied());  // only a build changes it
  }
}

TEST_F(ToneGenTest, BuildsSetTheFlagsOfTheirKind) {
  TToneGen t;
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_FALSE(t.NeedsRebuild());
  // The plain build did not use the envelope settings, so they still count as not applied.
  EXPECT_TRUE(t.EnvelopeStale());
  EXPECT_FALSE(t.EnvelopeApplied());
  ASSERT_TRUE(t.BuildImage(true));
  EXPECT_FALSE(t.NeedsRebuild());
  EXPECT_FALSE(t.EnvelopeStale());
  EXPECT_TRUE(t.EnvelopeApplied());
}

TEST_F(ToneGenTest, AMTableChangesReachTheMirrorsOnlyThroughAMLevel) {
  TToneGen t;
  // AMAmplitude, AMWaveform and AMFrequency mirror the table entry of the selected level. Their
  // setters write the mirror and that entry together, so level 3 changes here while level 1 keeps
  // its 0.
  t.SetAMLevel(tgAMLevel3);
  t.SetAMAmplitude(7);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel3), 7);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel1), 0);
  t.SetAMWaveform(tgTriangle);
  t.SetAMFrequency(3.25f);
  EXPECT_EQ(t.AMWaveforms(tgAMLevel3), tgTriangle);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel3), 3.25f);

  // Level 3 is the selected one, and still only the table changes: SetAMParameter does not touch
  // the mirrors.
  t.SetAMParameter(tgAMLevel3, 40, 2.0f, tgSquare);
  EXPECT_EQ(t.AMAmplitude(), 7);  // still the old mirror
  EXPECT_EQ(t.AMWaveform(), tgTriangle);
  EXPECT_EQ(t.AMFrequency(), 3.25f);
  // Selecting the level that is already selected is not a no-op; it copies the entry into the
  // mirrors again.
  t.SetAMLevel(tgAMLevel3);
  EXPECT_EQ(t.AMAmplitude(), 40);
  EXPECT_EQ(t.AMWaveform(), tgSquare);
  EXPECT_EQ(t.AMFrequency(), 2.0f);

  t.SetAMParameter(tgAMLevel5, 150, -1.0f, static_cast<TTGWave>(9));  // stored unchecked
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel5), 150);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel5), -1.0f);
  EXPECT_EQ(t.AMWaveforms(tgAMLevel5), static_cast<TTGWave>(9));
  // Only the amplitude is limited on selection, 150 to 100. Waveform 9 and frequency -1 reach the
  // mirrors as stored, as the checks after ResetAM show.
  t.SetAMLevel(tgAMLevel5);
  EXPECT_EQ(t.AMAmplitude(), 100);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel5), 100);  // the selection clamps the entry as well

  // The reset works on the table alone. Afterwards the mirror still says 100 while the selected
  // entry holds 0, until a level is selected again.
  t.ResetAM();
  for (int i = 0; i < 8; ++i) {
    const auto level = static_cast<TTGAMLevel>(i);
    EXPECT_EQ(t.AMAmplitudes(level), 0);
    EXPECT_EQ(t.AMWaveforms(level), tgSine);
    EXPECT_EQ(t.AMFrequencies(level), 0.5f * static_cast<float>(i + 1));
  }
  EXPECT_EQ(t.AMAmplitude(), 100);  // mirrors keep their values
  EXPECT_EQ(t.AMWaveform(), static_cast<TTGWave>(9));
  EXPECT_EQ(t.AMFrequency(), -1.0f);

  // A level outside the eight names nothing and changes nothing.
  t.SetAMParameter(static_cast<TTGAMLevel>(8), 50, 1.0f, tgSine);
  // The refused selection keeps level 5, and SetAMNote reports the refusal through its result 0.
  t.SetAMLevel(static_cast<TTGAMLevel>(200));
  EXPECT_EQ(t.AMLevel(), tgAMLevel5);
  EXPECT_EQ(t.SetAMNote(static_cast<TTGAMLevel>(8), "A"), 0.0f);
}

TEST_F(ToneGenTest, AMDataBlockLayoutIsByteExact) {
  TToneGen t;
  const TToneGen::AMDataBlock fresh = t.WriteAMData();
  EXPECT_EQ(fresh, *TToneGenSettings::MainWindow().AMArrayData);
  // The first word is the index of the last record, not a count: 7 for eight levels.
  EXPECT_EQ(LE32(fresh, 0), 7u);
  // Record i starts at byte 4 + 12 * i and holds amplitude, waveform and frequency in four bytes
  // each. The eighth starts at 88 and ends with byte 99.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(LE32(fresh, 4 + 12 * i), 0u);
    EXPECT_EQ(LE32(fresh, 8 + 12 * i), 0u);
    EXPECT_EQ(FloatBits(LE32(fresh, 12 + 12 * i)), 0.5f * static_cast<float>(i + 1));
  }

  // These values lie outside what the amplitude property accepts or name no waveform, to show that
  // the block carries the table as it is, without clamping.
  t.SetAMParameter(tgAMLevel2, -3, 1.75f, tgNoise);
  t.SetAMParameter(tgAMLevel8, 42, 1e6f, static_cast<TTGWave>(200));
  const TToneGen::AMDataBlock b = t.WriteAMData();
  // Level 2 is record 1, so its fields sit at bytes 16, 20 and 24. Level 8 is record 7, hence the
  // offset 12 * 7 = 84 below.
  EXPECT_EQ(LE32(b, 4 + 12), 0xFFFFFFFDu);  // amplitude sign-extended
  EXPECT_EQ(LE32(b, 8 + 12), 4u);
  EXPECT_EQ(FloatBits(LE32(b, 12 + 12)), 1.75f);
  EXPECT_EQ(LE32(b, 4 + 84), 42u);
  EXPECT_EQ(LE32(b, 8 + 84), 200u);  // waveform zero-extended

  TToneGen u;
  // Level 2 is selected before the read because its entry is about to change: if reading refreshed
  // the mirrors, they would show -3, noise and 1.75 instead of the defaults checked below.
  u.SetAMLevel(tgAMLevel2);
  u.ReadAMData(b);
  EXPECT_EQ(u.WriteAMData(), b);  // round trip
  EXPECT_EQ(u.AMAmplitudes(tgAMLevel2), -3);
  EXPECT_EQ(u.AMWaveforms(tgAMLevel2), tgNoise);
  EXPECT_EQ(u.AMAmplitude(), 0);  // reading leaves the mirrors alone
  EXPECT_EQ(u.AMWaveform(), tgSine);
  EXPECT_EQ(u.AMFrequency(), 1.0f);
}

TEST_F(ToneGenTest, AMDataReadingTakesLowBitsAndHonoursTheLastIndex) {
  TToneGen::AMDataBlock b{};
  // The inverse of LE32: stores the low byte first.
  auto put = [&](std::size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  for (std::size_t i = 0; i < 8; ++i) {
    // Only the low 16 bits count as amplitude. For i = 0 the word is 458762, and 10 must come out.
    put(4 + 12 * i, 0x00070000u + static_cast<uint32_t>(10 + i));  // high bits dropped
    put(8 + 12 * i, 0x00000102u);                                  // low byte: 2
    uint32_t bits;
    const float f = 9.0f + static_cast<float>(i);
    std::memcpy(&bits, &f, 4);
    put(12 + 12 * i, bits);
  }
  // `last` is the stored index and `levelsRead` the number of levels expected from it: last + 1,
  // held between 0 and 8. So 2 gives 3 levels, a negative index none, and 1000 must not lead past
  // the table's eight entries.
  struct Case {
    int32_t last;
    int levelsRead;
  };
  for (const Case c :
       {Case{-1, 0}, Case{INT32_MIN, 0}, Case{0, 1}, Case{2, 3}, Case{7, 8}, Case{1000, 8}}) {
    SCOPED_TRACE(c.last);
    put(0, static_cast<uint32_t>(c.last));
    // Levels that are not read keep what they held, so a new component is needed for each case to
    // find the defaults there.
    TToneGen t;
    t.ReadAMData(b);
    for (int i = 0; i < 8; ++i) {
      const auto level = static_cast<TTGAMLevel>(i);
      if (i < c.levelsRead) {
        EXPECT_EQ(t.AMAmplitudes(level), 10 + i);
        EXPECT_EQ(t.AMWaveforms(level), tgTriangle);
        EXPECT_EQ(t.AMFrequencies(level), 9.0f + static_cast<float>(i));
      } else {
        EXPECT_EQ(t.AMAmplitudes(level), 0);
        EXPECT_EQ(t.AMFrequencies(level), 0.5f * static_cast<float>(i + 1));
      }
    }
  }
  // A block cut short gives only the records it holds.
  put(0, 7);
  TToneGen t;
  // The span is 33 bytes long: the index, two whole records and 5 bytes of the third. Level 3
  // keeps its 0 although its amplitude bytes are present, because a record counts only when
  // complete, whatever the index 7 promises.
  t.ReadAMData(std::span<const uint8_t>(b.data(), 4 + 12 * 2 + 5));
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel2), 11);
  EXPECT_EQ(t.AMAmplitudes(tgAMLevel3), 0);
}

TEST_F(ToneGenTest, MainWindowSettingsLoadThroughTheSetters) {
  // Set before construction, since the first instance reads the device volume as it is made.
  out.volume = 0x11112222;
  TToneGen t(TToneGenSettings::MainWindow());
  EXPECT_EQ(t.Frequency(), 500);
  EXPECT_EQ(t.Duration(), 1000);
  EXPECT_EQ(t.Attack(), 0);
  EXPECT_EQ(t.Hold(), 100);
  EXPECT_EQ(t.Decay(), 0);
  EXPECT_EQ(t.Sustain(), 50);
  EXPECT_EQ(t.Release(), 0);
  EXPECT_TRUE(t.Loop());
  EXPECT_TRUE(t.Async());
  EXPECT_EQ(t.LeftVolume(), 100);
  EXPECT_EQ(t.RightVolume(), 50);
  EXPECT_EQ(t.AMAmplitude(), 0);
  EXPECT_EQ(t.AMFrequency(), 0.5f);
  EXPECT_EQ(t.WriteAMData(), *TToneGenSettings::MainWindow().AMArrayData);
  // Construction saves the device's pair and sets full volume; loading
  // RightVolume = 50 reaches the device at once.
  EXPECT_EQ(TToneGen::SavedVolume(), 0x11112222u);
  // The low word is the left channel, the high word the right: 50 percent of 65535 is 32767.5, cut
  // to 32767. Loading logs no separate write for the left volume, which stays at 100.
  EXPECT_EQ(out.SetPairs(), (std::vector<uint32_t>{0xFFFFFFFFu, 65535u + 32767u * 65536u}));

  // Stored values are clamped like any other write.
  TToneGenSettings s;
  s.Frequency = 30000;
  s.LeftVolume = 250;
  s.AMLevel = tgAMLevel2;
  TToneGen u(s);
  EXPECT_EQ(u.Frequency(), 20000);
  EXPECT_EQ(u.LeftVolume(), 100);
  EXPECT_EQ(u.AMLevel(), tgAMLevel2);
  // This is the default of level 2, not the 0.5 of level 1, so the mirror followed the loaded
  // selection.
  EXPECT_EQ(u.AMFrequency(), 1.0f);
}

TEST_F(ToneGenTest, FirstInstanceSavesTheDeviceVolumeAndTheLastGivesItBack) {
  out.volume = 0x80004000;
  // The count is shared by the whole class, so the test only holds if no other component is alive
  // at this point.
  ASSERT_EQ(TToneGen::InstanceCount(), 0);
  // Held by pointer so that the test decides the order of destruction: the older instance goes
  // first, which shows that the restore depends on the last one alive, not on the one that saved.
  auto first = std::make_unique<TToneGen>();
  EXPECT_EQ(TToneGen::InstanceCount(), 1);
  EXPECT_EQ(TToneGen::SavedVolume(), 0x80004000u);
  EXPECT_EQ(out.GetVolumeCount(), 1u);
  EXPECT_EQ(out.SetPairs(), std::vector<uint32_t>{0xFFFFFFFFu});
  out.ClearLog();

  // Reading the volume again here would save the full volume set by the first instance, and the
  // pair found at the start would be lost.
  auto second = std::make_unique<TToneGen>();
  EXPECT_EQ(TToneGen::InstanceCount(), 2);
  EXPECT_EQ(out.GetVolumeCount(), 0u);  // neither read nor set
  EXPECT_TRUE(out.SetCalls().empty());

  first.reset();
  EXPECT_EQ(TToneGen::InstanceCount(), 1);
  EXPECT_TRUE(out.SetCalls().empty());  // not restored yet
  second.reset();
  EXPECT_EQ(TToneGen::InstanceCount(), 0);
  // One write in all, although two components were destroyed.
  ASSERT_EQ(out.SetCalls().size(), 1u);
  EXPECT_EQ(out.SetCalls()[0].deviceId, 0u);
  EXPECT_EQ(out.volume, 0x80004000u);
}

TEST_F(ToneGenTest, MonoVolumeDeviceIsRestoredOnBothChannels) {
  out.lrVolume = false;
  // With lrVolume off the device does not report separate channels, so the low word 0x4000 is
  // copied into the high word when the volume is given back.
  out.volume = 0x00004000;
  { TToneGen t; }
  EXPECT_EQ(out.volume, 0x40004000u);

  // A device whose volume cannot be read is restored to silence (the pair starts at 0).
  out.lrVolume = true;
  // The component before this one saved a volume other than 0, so the 0 below also shows that a
  // failed read does not fall back on an earlier saved pair.
  out.getVolumeResult = platform::MMSYSERR_NOTSUPPORTED;
  { TToneGen t; }
  EXPECT_EQ(out.volume, 0u);
}
