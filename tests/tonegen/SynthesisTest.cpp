// Synthesis: the WAV header of every format, the five waveforms, the AM
// voices and their shares, the build's noise, partial final frames and the
// envelope.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "tests/tonegen/ToneGenFixture.h"

namespace {

uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t LE16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | p[1] << 8;
}

// Sample `index` (counting 16-bit samples from the start of the data).
int16_t S16(const TToneGen& t, int64_t index) {
  int16_t v;
  std::memcpy(&v, t.GetDataBuffer() + 44 + 2 * index, 2);
  return v;
}
uint8_t B8(const TToneGen& t, int64_t index) {
  return t.GetDataBuffer()[44 + index];
}

std::vector<uint8_t> Image(const TToneGen& t) {
  return {t.GetDataBuffer(), t.GetDataBuffer() + t.ImageSize()};
}

// The sine voice at `frame` from first principles: cycle c covers frames
// trunc((c-1)P) .. trunc(cP)-1, the phase restarts with each cycle, and the
// angular step is that of the first cycle.
int64_t SineAt(int64_t frame, double rate, int frequency, int share) {
  const double period = rate / frequency;
  const double step = 2 * std::numbers::pi / std::trunc(period);
  int64_t c = static_cast<int64_t>(frame / period) + 1;
  while (static_cast<int64_t>(std::trunc((c - 1) * period)) > frame) --c;
  while (static_cast<int64_t>(std::trunc(c * period)) <= frame) ++c;
  const int64_t j = frame - static_cast<int64_t>(std::trunc((c - 1) * period));
  return static_cast<int64_t>(std::trunc(std::sin(j * step) / 2 * (share * 65534 / 100.0)));
}

}  // namespace

TEST(WaveHeader, EightFormats) {
  struct Row {
    TTGResolution resolution;
    TTGQuality quality;
    bool stereo;
    uint32_t channels, rate, bits;
  };
  const Row rows[] = {
      {tg16Bit, tgHiQ, false, 1, 96000, 16}, {tg16Bit, tgHiQ, true, 2, 96000, 16},
      {tg16Bit, tgLoQ, false, 1, 44100, 16}, {tg16Bit, tgLoQ, true, 2, 44100, 16},
      {tg8Bit, tgHiQ, false, 1, 96000, 8},   {tg8Bit, tgHiQ, true, 2, 96000, 8},
      {tg8Bit, tgLoQ, false, 1, 44100, 8},   {tg8Bit, tgLoQ, true, 2, 44100, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.channels << "ch " << r.rate << " " << r.bits);
    for (int32_t dataBytes : {192000, 1323, 0}) {
      SCOPED_TRACE(::testing::Message() << dataBytes << " data bytes");
      const auto h = TToneGen::BuildWaveHeader(r.stereo, r.resolution, r.quality, dataBytes);
      EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
      EXPECT_EQ(LE32(&h[4]), static_cast<uint32_t>(dataBytes) + 36);
      EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
      EXPECT_EQ(LE32(&h[16]), 16u);
      EXPECT_EQ(LE16(&h[20]), 1u);
      EXPECT_EQ(LE16(&h[22]), r.channels);
      EXPECT_EQ(LE32(&h[24]), r.rate);
      const uint32_t blockAlign = r.channels * r.bits / 8;
      EXPECT_EQ(LE32(&h[28]), r.rate * blockAlign);
      EXPECT_EQ(LE16(&h[32]), blockAlign);
      EXPECT_EQ(LE16(&h[34]), r.bits);
      EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
      EXPECT_EQ(LE32(&h[40]), static_cast<uint32_t>(dataBytes));  // odd counts unchanged
    }
  }
}

TEST_F(ToneGenTest, ImageSizeFollowsTheFormat) {
  struct Row {
    TTGResolution resolution;
    TTGQuality quality;
    bool stereo;
    int16_t duration;
    int32_t dataBytes;
  };
  const Row rows[] = {
      {tg16Bit, tgHiQ, false, 1000, 192000}, {tg16Bit, tgHiQ, true, 1000, 384000},
      {tg16Bit, tgLoQ, false, 1000, 88200},  {tg16Bit, tgLoQ, true, 1000, 176400},
      {tg8Bit, tgHiQ, false, 1000, 96000},   {tg8Bit, tgHiQ, true, 1000, 192000},
      {tg8Bit, tgLoQ, false, 1000, 44100},   {tg8Bit, tgLoQ, true, 1000, 88200},
      {tg16Bit, tgLoQ, false, 15, 1323},     {tg16Bit, tgLoQ, true, 15, 2646},
      {tg8Bit, tgLoQ, false, 15, 661},       {tg16Bit, tgHiQ, true, 32767, 12582528},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.dataBytes);
    TToneGen t;
    t.SetResolution(r.resolution);
    t.SetQuality(r.quality);
    t.SetStereo(r.stereo);
    t.SetDuration(r.duration);
    ASSERT_TRUE(t.BuildImage(false));
    EXPECT_EQ(t.ImageSize(), r.dataBytes + 76);
    const auto h = TToneGen::BuildWaveHeader(r.stereo, r.resolution, r.quality, r.dataBytes);
    EXPECT_EQ(std::memcmp(t.GetDataBuffer(), h.data(), 44), 0);
  }
}

TEST_F(ToneGenTest, MainWindowToneIsOneSecondOfWholeSineCycles) {
  TToneGen t(TToneGenSettings::MainWindow());
  ASSERT_TRUE(t.Prepare());
  ASSERT_EQ(t.ImageSize(), 192076);
  EXPECT_EQ(LE32(t.GetDataBuffer() + 4), 192036u);
  for (int64_t k = 0; k < 96000; ++k) {
    const int64_t j = k % 192;
    const auto want =
        static_cast<int16_t>(std::trunc(std::sin(j * (2 * std::numbers::pi / 192)) / 2 * 65534.0));
    ASSERT_EQ(S16(t, k), want) << "frame " << k;
  }
  EXPECT_EQ(S16(t, 48), 32767);
  EXPECT_EQ(S16(t, 144), -32767);
  EXPECT_EQ(S16(t, 192 * 499), 0);
  for (int i = 96000 * 2 + 44; i < t.ImageSize(); ++i) EXPECT_EQ(t.GetDataBuffer()[i], 0);
}

TEST_F(ToneGenTest, CycleLengthsAlternateToKeepTheFrequencyExact) {
  for (int frequency : {980, 11025, 440, 19999}) {
    SCOPED_TRACE(frequency);
    TToneGen t;
    t.SetFrequency(static_cast<int16_t>(frequency));
    ASSERT_TRUE(t.BuildImage(false));
    for (int64_t k = 0; k < 9600; ++k) {
      ASSERT_EQ(S16(t, k), SineAt(k, 96000, frequency, 100)) << "frame " << k;
    }
  }
  // 980 Hz: cycle c starts at trunc((c-1) * 97.959...), so the second cycle starts at 97 and
  // the third at 195 (a 98-sample cycle whose last sample sits at phase 2 pi).
  TToneGen t;
  t.SetFrequency(980);
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(S16(t, 97), 0);
  EXPECT_EQ(S16(t, 194), 0);
  EXPECT_EQ(S16(t, 195), 0);
  EXPECT_EQ(S16(t, 98), S16(t, 1));
  EXPECT_EQ(S16(t, 196), S16(t, 1));
}

TEST_F(ToneGenTest, RampAndSquareWaveformsWithinOneCycle) {
  // 1000 Hz at 96000 Hz: P = 96, H = 48.
  TToneGen t;
  t.SetFrequency(1000);
  t.SetWaveform(tgSquare);
  ASSERT_TRUE(t.BuildImage(false));
  for (int64_t k = 0; k < 192; ++k) EXPECT_EQ(S16(t, k), (k % 96) < 48 ? -32767 : 32767) << k;

  t.SetWaveform(tgSawtooth);
  ASSERT_TRUE(t.BuildImage(false));
  for (int64_t k = 0; k < 192; ++k) {
    EXPECT_NEAR(S16(t, k), std::trunc(-32767 + (k % 96) * (65534 / 96.0)), 1) << k;
  }
  EXPECT_EQ(S16(t, 0), -32767);
  EXPECT_EQ(S16(t, 95), 32084);
  EXPECT_EQ(S16(t, 96), -32767);  // the ramp restarts at the low value

  t.SetWaveform(tgTriangle);
  ASSERT_TRUE(t.BuildImage(false));
  const double d = 65534 / 48.0;
  for (int64_t k = 0; k < 192; ++k) {
    const int64_t j = k % 96;
    const double want = j <= 48 ? -32767 + j * d : -32767 + (96 - j) * d;
    EXPECT_NEAR(S16(t, k), std::trunc(want), 1) << k;
  }
  EXPECT_EQ(S16(t, 0), -32767);
  EXPECT_NEAR(S16(t, 48), 32767, 1);
  EXPECT_EQ(S16(t, 96), -32767);
}

TEST_F(ToneGenTest, EightBitSamplesAreUnsignedAroundTheirSilence) {
  TToneGen t;
  t.SetResolution(tg8Bit);
  t.SetFrequency(1000);
  ASSERT_TRUE(t.BuildImage(false));
  for (int64_t k = 0; k < 96; ++k) {
    const double s = std::sin(k * (2 * std::numbers::pi / 96)) / 2 * 254.0;
    EXPECT_EQ(B8(t, k), static_cast<int>(std::trunc(s)) + 128) << k;
  }
  EXPECT_EQ(B8(t, 24), 255);
  EXPECT_EQ(B8(t, 72), 1);
  for (int i = 9600 + 44; i < t.ImageSize(); ++i) EXPECT_EQ(t.GetDataBuffer()[i], 0x80);

  t.SetWaveform(tgSquare);
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(B8(t, 0), 1);
  EXPECT_EQ(B8(t, 48), 255);

  // Silence: the only level sounds at a frequency below 1 Hz and is skipped.
  t.SetAMUseMultiplier(false);
  t.SetAMParameter(tgAMLevel1, 100, 0.5f, tgSine);
  ASSERT_TRUE(t.BuildImage(false));
  for (int i = 44; i < t.ImageSize(); ++i) ASSERT_EQ(t.GetDataBuffer()[i], 0x80) << i;
}

// The silence value is added before the truncation, so a fractional low
// value of an 8-bit voice rounds differently from a 16-bit one.
TEST_F(ToneGenTest, VoicesAddWithTheirOwnTruncation) {
  TToneGen t;
  t.SetFrequency(1000);
  t.SetWaveform(tgSquare);
  t.SetAMParameter(tgAMLevel1, 33, 1.0f, tgSquare);  // main share 67
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(S16(t, 0), -21953 - 10813);
  EXPECT_EQ(S16(t, 48), 21953 + 10813);
  t.SetResolution(tg8Bit);
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(B8(t, 0), 42 - 128 + 86);     // trunc(-85.09 + 128), then trunc(-41.91 + 128)
  EXPECT_EQ(B8(t, 48), 213 - 128 + 169);  // trunc(85.09 + 128), then trunc(41.91 + 128)
}

TEST_F(ToneGenTest, StereoChannelsCarryTheSameSamples) {
  for (TTGResolution r : {tg16Bit, tg8Bit}) {
    SCOPED_TRACE(static_cast<int>(r));
    TToneGen mono;
    mono.SetResolution(r);
    mono.SetWaveform(tgTriangle);
    mono.SetAMParameter(tgAMLevel2, 30, 3.0f, tgSawtooth);
    TToneGen stereo;
    stereo.SetResolution(r);
    stereo.SetWaveform(tgTriangle);
    stereo.SetAMParameter(tgAMLevel2, 30, 3.0f, tgSawtooth);
    stereo.SetStereo(true);
    ASSERT_TRUE(mono.BuildImage(false));
    ASSERT_TRUE(stereo.BuildImage(false));
    ASSERT_EQ(stereo.ImageSize() - 76, 2 * (mono.ImageSize() - 76));
    const int64_t frames = (mono.ImageSize() - 76) / (r == tg16Bit ? 2 : 1);
    for (int64_t k = 0; k < frames; ++k) {
      if (r == tg16Bit) {
        ASSERT_EQ(S16(stereo, 2 * k), S16(mono, k)) << k;
        ASSERT_EQ(S16(stereo, 2 * k + 1), S16(mono, k)) << k;
      } else {
        ASSERT_EQ(B8(stereo, 2 * k), B8(mono, k)) << k;
        ASSERT_EQ(B8(stereo, 2 * k + 1), B8(mono, k)) << k;
      }
    }
  }
}

TEST_F(ToneGenTest, LevelSharesAreScaledWhenTheirSumPassesAHundred) {
  TToneGen t;
  t.SetFrequency(1000);
  t.SetWaveform(tgSquare);
  t.SetAMParameter(tgAMLevel1, 100, 1.0f, tgSquare);
  t.SetAMParameter(tgAMLevel2, 50, 1.0f, tgSquare);
  ASSERT_TRUE(t.BuildImage(false));
  // Shares 66 and 33; the main tone (share -50) is skipped.
  EXPECT_EQ(S16(t, 0), -21626 - 10813);
  EXPECT_EQ(S16(t, 48), 21626 + 10813);
}

// Negative table amplitudes raise the main tone's share far above 100; its span
// then passes 32 bits and the samples wrap modulo 2^16, computed exactly.
TEST_F(ToneGenTest, AHugeMainShareWrapsTheSamplesWithoutOverflow) {
  TToneGen t;
  t.SetDuration(10);
  t.SetAMParameter(tgAMLevel1, -32670, 1.0f, tgSine);  // main share 32770
  ASSERT_TRUE(t.BuildImage(false));
  for (int64_t frame : {1, 2, 3, 57}) {
    const int64_t x = static_cast<int64_t>(
        std::trunc(std::sin(frame * (2 * std::numbers::pi / 218)) / 2 * (32770.0 * 65534 / 100)));
    EXPECT_EQ(S16(t, frame), static_cast<int16_t>(static_cast<uint16_t>(x & 0xFFFF))) << frame;
  }
  EXPECT_EQ(S16(t, 1), -18241);
}

TEST_F(ToneGenTest, LevelFrequencyAsMultiplierOrInHertz) {
  auto plainTone = [](int16_t frequency) {
    TToneGen p;
    p.SetFrequency(frequency);
    EXPECT_TRUE(p.BuildImage(false));
    return Image(p);
  };
  TToneGen t;
  t.SetFrequency(500);
  t.SetAMParameter(tgAMLevel4, 100, 0.5f, tgSine);  // the main tone's share is 0
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(Image(t), plainTone(250));

  t.SetAMUseMultiplier(false);  // now 0.5 Hz: truncated to 0 and skipped
  ASSERT_TRUE(t.BuildImage(false));
  for (int i = 44; i < t.ImageSize(); ++i) ASSERT_EQ(t.GetDataBuffer()[i], 0) << i;

  t.SetAMParameter(tgAMLevel4, 100, 733.9f, tgSine);  // 733 Hz
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(Image(t), plainTone(733));

  t.SetAMUseMultiplier(true);
  t.SetFrequency(20000);
  t.SetAMParameter(tgAMLevel4, 100, 2.0f, tgSine);  // limited to 20000 Hz
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(Image(t), plainTone(20000));
  t.SetFrequency(20);
  t.SetAMParameter(tgAMLevel4, 100, 0.01f, tgSine);  // raised to 20 Hz
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(Image(t), plainTone(20));
}

TEST_F(ToneGenTest, NoiseIsTheSameInEveryBuild) {
  TToneGen t;
  t.SetWaveform(tgNoise);
  ASSERT_TRUE(t.BuildImage(false));
  const std::vector<uint8_t> first = Image(t);
  // The build's generator starts at 1: state 134775814 gives 2056 of 65535.
  EXPECT_EQ(S16(t, 0), 2056 - 32767);
  EXPECT_EQ(S16(t, 1), 56428 - 32767);
  int16_t lo = 0, hi = 0;
  for (int64_t k = 0; k < 9600; ++k) {
    lo = std::min(lo, S16(t, k));
    hi = std::max(hi, S16(t, k));
  }
  EXPECT_LT(lo, -30000);
  EXPECT_GT(hi, 30000);
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(Image(t), first);
  TToneGen u;
  u.SetWaveform(tgNoise);
  ASSERT_TRUE(u.BuildImage(false));
  EXPECT_EQ(Image(u), first);

  // Waveform values beyond the last one sound as noise.
  TToneGen v;
  v.SetWaveform(static_cast<TTGWave>(17));
  ASSERT_TRUE(v.BuildImage(false));
  EXPECT_EQ(Image(v), first);
}

TEST_F(ToneGenTest, FinalPartialFrameReachesIntoTheSlack) {
  TToneGen t;
  t.SetQuality(tgLoQ);
  t.SetDuration(15);
  ASSERT_TRUE(t.BuildImage(false));
  ASSERT_EQ(t.ImageSize(), 1323 + 76);
  EXPECT_EQ(LE32(t.GetDataBuffer() + 40), 1323u);
  // Frame 661 starts at byte 1322 of the data; its high byte is the slack's first.
  const int64_t last = SineAt(661, 44100, 440, 100);
  ASSERT_NE(last, 0);
  EXPECT_EQ(S16(t, 661), last);
  for (int i = 44 + 1324; i < t.ImageSize(); ++i) EXPECT_EQ(t.GetDataBuffer()[i], 0);

  t.SetStereo(true);  // 2646 bytes: the last frame's right sample is in the slack
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(S16(t, 2 * 661), last);
  EXPECT_EQ(S16(t, 2 * 661 + 1), last);
}

namespace {

struct EnvelopePhase {
  int64_t first, last;
  std::function<int64_t(int64_t v, int64_t k)> gain;
};

void ExpectEnvelope(const std::vector<int16_t>& raw, const TToneGen& t,
                    const std::vector<EnvelopePhase>& phases) {
  std::vector<int64_t> want(raw.begin(), raw.end());
  for (const EnvelopePhase& p : phases) {
    for (int64_t f = p.first; f <= p.last && f < static_cast<int64_t>(raw.size()); ++f) {
      want[static_cast<size_t>(f)] = p.gain(raw[static_cast<size_t>(f)], f - p.first);
    }
  }
  for (size_t f = 0; f < raw.size(); ++f) {
    ASSERT_EQ(S16(t, static_cast<int64_t>(f)), want[f]) << "frame " << f;
  }
}

std::vector<int16_t> RawSamples(TToneGen& t) {
  EXPECT_TRUE(t.BuildImage(false));
  std::vector<int16_t> raw(static_cast<size_t>((t.ImageSize() - 76) / 2));
  for (size_t k = 0; k < raw.size(); ++k) raw[k] = S16(t, static_cast<int64_t>(k));
  return raw;
}

int64_t T(double x) {
  return static_cast<int64_t>(std::trunc(x));
}

}  // namespace

TEST_F(ToneGenTest, EnvelopeWorkedExample) {
  TToneGen t;  // A 10, Ho 5, D 20, Su 50, Re 30 on 100 ms of 16-bit mono at 96000 Hz
  t.SetFrequency(1000);
  t.SetWaveform(tgSquare);
  const std::vector<int16_t> raw = RawSamples(t);
  ASSERT_EQ(raw.size(), 9600u);
  ASSERT_TRUE(t.BuildImage(true));
  ExpectEnvelope(
      raw, t,
      {{0, 960, [](int64_t v, int64_t k) { return T(v * k * (1.0 / 960)); }},
       {961, 1441, [](int64_t v, int64_t) { return v; }},
       {1442, 3362, [](int64_t v, int64_t k) { return v - T(v * k * (50.0 / 1920 / 100)); }},
       {3363, 6723, [](int64_t v, int64_t) { return T(v * 0.5); }},
       {6724, 9600, [](int64_t v, int64_t k) { return T(v * (2876 - k) * (0.5 / 2876)); }}});
  EXPECT_EQ(S16(t, 0), 0);
  EXPECT_NEAR(std::abs(S16(t, 960)), 32767, 1);  // full gain at the end of the attack
  EXPECT_EQ(std::abs(S16(t, 3363)), 16383);
  EXPECT_LE(std::abs(S16(t, 9599)), 6);  // one step above 0 before the end
  EXPECT_FALSE(t.NeedsRebuild());
  EXPECT_FALSE(t.EnvelopeStale());
  EXPECT_TRUE(t.EnvelopeApplied());
}

TEST_F(ToneGenTest, EnvelopeSharesAreScaledWhenTheyPassAHundred) {
  TToneGen t;
  t.SetFrequency(1000);
  t.SetWaveform(tgSquare);
  for (auto set :
       {&TToneGen::SetAttack, &TToneGen::SetHold, &TToneGen::SetDecay, &TToneGen::SetRelease})
    (t.*set)(50);
  t.SetSustain(80);
  const std::vector<int16_t> raw = RawSamples(t);
  ASSERT_TRUE(t.BuildImage(true));
  // 25 % each, 2400 frames per phase, no sustain; release runs to the end.
  ExpectEnvelope(
      raw, t,
      {{0, 2400, [](int64_t v, int64_t k) { return T(v * k * (1.0 / 2400)); }},
       {2401, 4801, [](int64_t v, int64_t) { return v; }},
       {4802, 7202, [](int64_t v, int64_t k) { return v - T(v * k * (20.0 / 2400 / 100)); }},
       {7203, 9600, [](int64_t v, int64_t k) { return T(v * (2397 - k) * (0.8 / 2397)); }}});
}

TEST_F(ToneGenTest, EnvelopeWithoutReleaseSustainsToTheEnd) {
  TToneGen t(TToneGenSettings::MainWindow());  // A 0, Ho 100, D 0, Re 0
  t.SetDuration(100);
  t.SetHold(40);
  t.SetSustain(25);
  const std::vector<int16_t> raw = RawSamples(t);
  ASSERT_TRUE(t.BuildImage(true));
  // Hold 0..3840, then sustain from 3841 to the end.
  ExpectEnvelope(raw, t,
                 {{0, 3840, [](int64_t v, int64_t) { return v; }},
                  {3841, 9600, [](int64_t v, int64_t) { return T(v * 0.25); }}});
}

TEST_F(ToneGenTest, EnvelopeTouchesEveryChannelAndFrameThatStartsInTheData) {
  TToneGen t;
  t.SetQuality(tgLoQ);
  t.SetDuration(15);
  t.SetWaveform(tgSquare);
  ASSERT_TRUE(t.BuildImage(false));
  ASSERT_NE(S16(t, 661), 0);
  ASSERT_TRUE(t.BuildImage(true));
  EXPECT_EQ(S16(t, 661), 0);  // the release reaches 0 at the partial frame

  TToneGen e;
  e.SetResolution(tg8Bit);
  e.SetStereo(true);
  e.SetFrequency(1000);
  e.SetWaveform(tgSquare);
  ASSERT_TRUE(e.BuildImage(true));
  // Attack frame k of 960 has the gain k/960 on v = -127 (first half-cycle) and 127.
  for (int64_t k : {0, 1, 47, 48, 500, 960}) {
    const int64_t v = (k % 96) < 48 ? -127 : 127;
    const int64_t want = T(v * k * (1.0 / 960)) + 128;
    EXPECT_EQ(B8(e, 2 * k), want) << k;
    EXPECT_EQ(B8(e, 2 * k + 1), want) << k;
  }
}
