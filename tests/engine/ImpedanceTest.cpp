/*
 * Checks how a stereo recording of a voltage divider with a 10000 ohm reference becomes an
 * impedance. The formulas and the line search are tested first on spectra written straight into a
 * TMeasurementState. Whole synthetic buffers then go through SplitChannels, which fills the sample
 * arrays, and AnalyseBuffer, which transforms them, picks the best line from the right channel and
 * computes the result from the left and difference lines. The state carries everything between
 * these steps, so the split has to come before the analysis. The last test holds
 * AnalyseBufferLines, which computes only the lines it reads, to the same bits as the full
 * analysis.
 */
#include "engine/Impedance.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

#include "engine/BufferCycle.h"
#include "engine/StartValues.h"
#include "tests/engine/Synthetic.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Tests take BinWidth from this state without setting it, and some rely on the spectra starting
// out uniform or zero, so a change to the creation values can break them.
std::unique_ptr<TMeasurementState> CreatedState() {
  auto s = std::make_unique<TMeasurementState>();
  startvalues::SetCreation(*s);
  return s;
}

TEST(Phase, FourQuadrantsAndTheImaginaryAxis) {
  EXPECT_DOUBLE_EQ(Phase(1, 1), kPi / 4);
  EXPECT_DOUBLE_EQ(Phase(-1, 1), 3 * kPi / 4);
  EXPECT_DOUBLE_EQ(Phase(-1, -1), -3 * kPi / 4);
  EXPECT_DOUBLE_EQ(Phase(1, -1), -kPi / 4);
  EXPECT_DOUBLE_EQ(Phase(-1, 0), kPi);
  // On the imaginary axis the real part is zero and no quotient exists, so fixed angles are
  // expected. Zero over zero counts as the positive axis, and the negative axis gives 3π/2 rather
  // than −π/2: the same direction, one full turn apart.
  EXPECT_DOUBLE_EQ(Phase(0, 2), kPi / 2);
  EXPECT_DOUBLE_EQ(Phase(0, 0), kPi / 2);
  EXPECT_DOUBLE_EQ(Phase(0, -2), 3 * kPi / 2);
}

TEST(SeriesToParallel, ZeroPartsGiveTheInfiniteValue) {
  // Rp = (R² + X²) / R and Xp = (R² + X²) / X, so 3 and 4 ohm give 25/3 and 25/4, and Xp keeps the
  // sign of X.
  EXPECT_DOUBLE_EQ(SeriesToParallelR(3, 4), 25.0 / 3);
  EXPECT_DOUBLE_EQ(SeriesToParallelX(3, 4), 25.0 / 4);
  EXPECT_DOUBLE_EQ(SeriesToParallelX(3, -4), -25.0 / 4);
  // A zero part would divide by zero; 3e38 stands for the infinite parallel value and stays finite
  // in later arithmetic.
  EXPECT_EQ(SeriesToParallelR(0, 4), 3e38);
  EXPECT_EQ(SeriesToParallelX(3, 0), 3e38);
  EXPECT_EQ(Magnitude(3, -4), 5.0);
}

// Spectra with chosen lines, to see the search and the formulas on their own.
class Spectra : public ::testing::Test {
 protected:
  void SetUp() override { s = CreatedState(); }
  // The 0.6 and 0.8 split makes the line's magnitude equal the given number while both parts are
  // nonzero, so a search that looked at one part alone would still have to get the scale right.
  void SetRight(int line, double magnitude) {
    s->RightRe[line] = magnitude * 0.6;
    s->RightIm[line] = magnitude * 0.8;
  }
  int Best(double frequency) {
    return FindBestLine(s->RightRe.data(), s->RightIm.data(), frequency, s->BinWidth);
  }
  std::unique_ptr<TMeasurementState> s;
};

TEST_F(Spectra, LineSearchWindowAndTies) {
  EXPECT_EQ(StartLine(980, s->BinWidth), 364);
  EXPECT_EQ(StartLine(11025, s->BinWidth), 4096);
  EXPECT_EQ(StartLine(50, s->BinWidth), 30);
  EXPECT_EQ(Best(980), 364) << "all lines equal: the start line keeps its place";

  // The lines set here stay set for the checks that follow, so the order of these steps matters:
  // the two strong outsiders must go on being ignored while weaker lines inside the window win.
  SetRight(343, 100);  // just outside 344..384
  SetRight(385, 100);
  EXPECT_EQ(Best(980), 364);
  SetRight(344, 5);
  EXPECT_EQ(Best(980), 344);
  SetRight(384, 5);
  EXPECT_EQ(Best(980), 344) << "equal magnitudes: the lowest line wins";
  SetRight(364, 5);
  EXPECT_EQ(Best(980), 364) << "the start line wins a tie";
  SetRight(384, 6);
  EXPECT_EQ(Best(980), 384);

  // The window reaches 20 lines to each side of 4096, and both of its end lines belong to it.
  SetRight(4076, 1);
  SetRight(4116, 2);
  EXPECT_EQ(Best(11025), 4116);

  // Below 30 lines the search stays centred on line 30: lines 10 to 50.
  SetRight(10, 1);
  EXPECT_EQ(Best(20), 10);
  SetRight(9, 2);
  EXPECT_EQ(Best(20), 10);
}

// Sets the left and difference lines to the spectra of a divider with
// impedance z (drive phasor 1): the transform conjugates every phasor.
void SetDivider(TMeasurementState& s, int line, std::complex<double> z, double scale) {
  // Left over difference is z / 10000 whatever the scale, which is how the analysis can recover z
  // without knowing the drive. For z = 10000 both lines are half the scale.
  const std::complex<double> left = scale * z / (10000.0 + z);
  const std::complex<double> diff = scale * 10000.0 / (10000.0 + z);
  s.LeftRe[line] = left.real();
  s.LeftIm[line] = -left.imag();
  s.DiffRe[line] = diff.real();
  s.DiffIm[line] = -diff.imag();
}

TEST_F(Spectra, ImpedanceOfExactPhasors) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < 200; ++i) {
    // The power of ten spreads the parts over many decades up to 10 kilohm, and the second factor
    // gives each part either sign, so all four quadrants occur.
    const std::complex<double> z(std::pow(10.0, 4 * u(rng)) * u(rng),
                                 std::pow(10.0, 4 * u(rng)) * u(rng));
    SCOPED_TRACE(::testing::Message() << "z = " << z);
    SetDivider(*s, 364, z, 3e6);
    const ImpedanceResult r = ImpedanceAtLine(*s, 364, 980, 0.0);
    // A passive reading: Rs >= 0, the sign of a negative Rs moved to Xs too.
    const std::complex<double> expected = z.real() < 0 ? -z : z;
    EXPECT_GE(r.SeriesResistance, 0.0);
    EXPECT_NEAR(r.SeriesResistance, expected.real(), 1e-9 * std::abs(z));
    EXPECT_NEAR(r.SeriesReactance, expected.imag(), 1e-9 * std::abs(z));
    // The parallel equivalent describes the same admittance.
    const std::complex<double> y =
        1.0 / std::complex<double>(r.SeriesResistance, r.SeriesReactance);
    EXPECT_NEAR(1.0 / r.ParallelResistance, y.real(), 1e-9 * std::abs(y));
    // 1 / (R + jX) has the imaginary part −X / (R² + X²), which is −1 / Xp; hence the minus sign
    // here and none for the resistance.
    EXPECT_NEAR(-1.0 / r.ParallelReactance, y.imag(), 1e-9 * std::abs(y));
  }
}

TEST_F(Spectra, CapacitanceAndInductanceFromTheParallelReactance) {
  const double w980 = 2 * kPi * 980;
  const std::complex<double> zcap(10, -1 / (w980 * 100e-9));
  SetDivider(*s, 364, zcap, 3e6);
  ImpedanceResult r = ImpedanceAtLine(*s, 364, 980, 0.0);
  const double cp = 1 / (w980 * std::norm(zcap) / -zcap.imag());  // from the parallel equivalent
  EXPECT_NEAR(r.Capacitance, cp, 1e-12 * cp);
  // The reactance is about 1624 ohm, so the 10 ohm in series lowers the parallel capacitance by
  // only (10 / 1624)², about 4e-5, within the tolerance.
  EXPECT_NEAR(r.Capacitance, 100e-9, 1e-4 * 100e-9);
  EXPECT_EQ(r.Inductance, 0.0);

  // An inductor with the open-lead capacitance across it: the correction
  // takes the capacitance out again.
  const double w = 2 * kPi * 11025;
  const double l = 10e-3, c0 = 50e-12;
  const std::complex<double> zl(0.0, w * l), zc(0.0, -1 / (w * c0));
  const std::complex<double> z = std::complex<double>(5.0, 0) + zl * zc / (zl + zc);
  SetDivider(*s, 4096, z, 3e6);
  r = ImpedanceAtLine(*s, 4096, 11025, c0);
  EXPECT_EQ(r.Capacitance, 0.0);
  const double xp = r.ParallelReactance;
  // The susceptances add: 1 / (ωL) = 1 / Xp + ωC0, solved for L. Here ωL is 693 ohm against 289
  // kilohm for the stray capacitance, so leaving the correction out would shift L by 0.24 %, more
  // than the 0.1 % allowed below.
  EXPECT_DOUBLE_EQ(r.Inductance, xp / (w + w * w * xp * c0));
  EXPECT_NEAR(r.Inductance, l, 1e-3 * l) << "series 5 ohm shifts it a little";

  // Exactly zero phasors: both magnitudes become 1 and both phases pi/2, so
  // Rs = 10000 and Xs = 0, whose Xp of 3e38 counts as inductive.
  TMeasurementState& z0 = *s;
  z0.LeftRe[100] = z0.LeftIm[100] = z0.DiffRe[100] = z0.DiffIm[100] = 0.0;
  r = ImpedanceAtLine(z0, 100, 11025, 0.0);
  EXPECT_EQ(r.SeriesResistance, 10000.0);
  EXPECT_EQ(r.SeriesReactance, 0.0);
  EXPECT_EQ(r.ParallelReactance, 3e38);
  EXPECT_EQ(r.Capacitance, 0.0);
  // The open-lead capacitance passed in is zero, so the correction vanishes and only Xp / ω
  // remains.
  EXPECT_DOUBLE_EQ(r.Inductance, 3e38 / w);
}

// Whole buffers through the split and the three transforms.
struct BufferCase {
  const char* name;
  std::complex<double> z;
  double frequency;
};

class Buffers : public ::testing::Test {
 protected:
  // Each call starts from a fresh state, so nothing carries over between buffers, and leaves it in
  // s for tests that look at the spectra afterwards. The tone's own frequency is also the one
  // analysed.
  ImpedanceResult Analyse(std::complex<double> z, synth::Tone tone, int* best = nullptr) {
    s = CreatedState();
    const auto buf = synth::DividerBuffer(z, tone);
    SplitChannels(*s, buf.data());
    return AnalyseBuffer(*s, tone.frequency, best);
  }
  std::unique_ptr<TMeasurementState> s;
};

TEST_F(Buffers, ResistorsAtTheLowFrequency) {
  // Far from the reference resistor one input carries little signal, and its
  // 16-bit rounding shows.
  const std::pair<double, double> cases[] = {
      {10000.0, 1e-4}, {4700.0, 1e-4}, {100.0, 1e-3}, {100000.0, 1e-3}};
  for (const auto& [r, tolerance] : cases) {
    SCOPED_TRACE(::testing::Message() << r << " ohm");
    int best = 0;
    const ImpedanceResult res = Analyse(synth::Resistor(r), {.frequency = 980}, &best);
    EXPECT_EQ(best, 364);
    EXPECT_NEAR(res.ParallelResistance, r, tolerance * r);
    EXPECT_NEAR(res.SeriesResistance, r, tolerance * r);
  }
}

TEST_F(Buffers, LeftExactlyHalfOfRight) {
  s = CreatedState();
  std::vector<uint8_t> buf(4 * synth::kFrames);
  // Right is twice a rounded value and therefore even, so halving it loses nothing. Left and
  // difference are then identical sample for sample, and their ratio is 1 even though 980 Hz lies
  // slightly off its line.
  for (int i = 0; i < synth::kFrames; ++i) {
    const auto right =
        static_cast<int16_t>(2 * std::lround(9830 * std::sin(2 * kPi * 980 * i / 44100.0)));
    synth::PutFrame(buf, i, static_cast<int16_t>(right / 2), right);
  }
  SplitChannels(*s, buf.data());
  const ImpedanceResult r = AnalyseBuffer(*s, 980);
  EXPECT_NEAR(r.SeriesResistance, 10000, 1.0);
  EXPECT_NEAR(r.ParallelResistance, 10000, 1.0);
}

TEST_F(Buffers, CapacitorAndInductor) {
  ImpedanceResult r = Analyse(synth::Capacitor(100e-9, 980, 10), {.frequency = 980});
  EXPECT_NEAR(r.Capacitance, 100e-9, 1e-3 * 100e-9);
  EXPECT_EQ(r.Inductance, 0.0);

  r = Analyse(synth::Inductor(10e-3, 11025, 10), {.frequency = 11025});
  EXPECT_NEAR(r.Inductance, 10e-3, 1e-3 * 10e-3);
  EXPECT_EQ(r.Capacitance, 0.0);

  // 1 mH: the left input carries under 1 % of the drive, and its 16-bit
  // rounding leaves up to 1 % of error.
  r = Analyse(synth::Inductor(1e-3, 11025, 1), {.frequency = 11025});
  EXPECT_NEAR(r.Inductance, 1e-3, 1e-2 * 1e-3);
}

TEST_F(Buffers, SilentLeftInputGivesTheNearZeroImpedance) {
  int best = 0;
  const ImpedanceResult r = Analyse(synth::Resistor(1000), {.leftSilent = true}, &best);
  // A left magnitude of zero is replaced by 1, so the impedance is 10000 · 1 / mD: tiny, but not
  // zero.
  const double mD = Magnitude(s->DiffRe[best], s->DiffIm[best]);
  EXPECT_NEAR(Magnitude(r.SeriesResistance, r.SeriesReactance), 10000 / mD, 1e-12 * 10000 / mD);
  EXPECT_LT(Magnitude(r.SeriesResistance, r.SeriesReactance), 1e-3);
}

TEST_F(Buffers, OnlyTheFirst16384ElementsAreWritten) {
  Analyse(synth::Capacitor(10e-9, 980, 10), {.noise = 3});
  // Shows that the analysis did write its spectra; otherwise the zeros checked below would prove
  // nothing.
  EXPECT_NE(s->DiffRe[364], 0.0);
  for (int i = synth::kFrames; i < kSpectrumArrayCapacity; ++i) {
    ASSERT_EQ(s->LeftRe[i], 0.0) << i;
    ASSERT_EQ(s->RightIm[i], 0.0) << i;
    ASSERT_EQ(s->DiffIm[i], 0.0) << i;
  }
  for (int i = synth::kFrames; i < kSampleArrayCapacity; ++i) {
    ASSERT_EQ(s->LeftSamples[i], 0) << i;
    ASSERT_EQ(s->DiffSamples[i], 0) << i;
  }
}

TEST(SplitChannels, DifferenceWrapsAndPeaksCountMinusFullScale) {
  auto s = CreatedState();
  std::vector<uint8_t> buf(4 * synth::kFrames, 0);
  // The difference is right minus left. The frames put a wrap in each direction, both full-scale
  // peaks and the very last frame into one buffer.
  synth::PutFrame(buf, 0, -30000, 30000);
  synth::PutFrame(buf, 1, 100, -32768);
  synth::PutFrame(buf, 2, 32767, 5);
  synth::PutFrame(buf, synth::kFrames - 1, -7, 9);
  SplitChannels(*s, buf.data());
  MeasurePeaks(*s);
  EXPECT_EQ(s->LeftSamples[0], -30000);
  EXPECT_EQ(s->RightSamples[0], 30000);
  EXPECT_EQ(s->DiffSamples[0], -5536) << "60000 wraps to 16 bits";
  EXPECT_EQ(s->DiffSamples[1], 32668) << "-32868 wraps to 16 bits";
  EXPECT_EQ(s->DiffSamples[synth::kFrames - 1], 16);
  // The magnitude of −32768 does not fit in 16 bits, so the peak has to be taken in a wider type.
  EXPECT_EQ(s->PeakRight, 32768);
  EXPECT_EQ(s->PeakLeft, 32767);

  // A silent buffer after a loud one: the peaks must start again from zero for each measurement.
  std::fill(buf.begin(), buf.end(), 0);
  SplitChannels(*s, buf.data());
  MeasurePeaks(*s);
  EXPECT_EQ(s->PeakRight, 0);
  EXPECT_EQ(s->PeakLeft, 0);
}

}  // namespace

// The analysis of only the lines it reads against the whole one, buffer after
// buffer through one set of plans as a worker of the offline analysis keeps
// them: the start line changes with the frequency, the best line with the
// noise and the drive's frequency off its line, and a silent buffer between.
TEST(AnalyseBufferLines, SameResultBitForBitAsTheWholeAnalysis) {
  struct Case {
    std::complex<double> z;
    synth::Tone tone;
    double analysedAt;
  };
  const Case cases[] = {
      {synth::Capacitor(47e-9, 980, 5), {.frequency = 980, .noise = 3}, 980},
      {synth::Resistor(4700), {.frequency = 1003, .noise = 40, .seed = 2}, 980},
      {synth::Resistor(1000), {.amplitude = 0, .leftSilent = true}, 980},
      {synth::Inductor(10e-3, 11025, 10), {.frequency = 11025, .noise = 5}, 11025},
      {synth::Capacitor(1e-6, 2000, 1), {.frequency = 2011, .noise = 300, .seed = 3}, 2000},
      {synth::Resistor(22), {.frequency = 980, .noise = 1}, 980},
  };
  auto whole = CreatedState();
  auto lines = CreatedState();
  AnalysisLinePlans plans;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tone.frequency << " Hz, z " << c.z);
    const auto buf = synth::DividerBuffer(c.z, c.tone);
    SplitChannels(*whole, buf.data());
    SplitChannels(*lines, buf.data());
    // Different initial values, so that the comparison fails if neither analysis writes its best
    // line.
    int wholeBest = -1, linesBest = -2;
    const ImpedanceResult want = AnalyseBuffer(*whole, c.analysedAt, &wholeBest);
    const ImpedanceResult got = AnalyseBufferLines(*lines, c.analysedAt, plans, &linesBest);
    ASSERT_EQ(linesBest, wholeBest);
    // The values are copied out one by one in the same order because comparing whole structures
    // would also compare any padding. Comparing bytes is stricter than ==, which takes 0 and −0 as
    // equal.
    const double wantValues[] = {want.SeriesResistance,   want.SeriesReactance,
                                 want.ParallelResistance, want.ParallelReactance,
                                 want.Capacitance,        want.Inductance};
    const double gotValues[] = {got.SeriesResistance,  got.SeriesReactance, got.ParallelResistance,
                                got.ParallelReactance, got.Capacitance,     got.Inductance};
    EXPECT_EQ(std::memcmp(gotValues, wantValues, sizeof wantValues), 0);
    EXPECT_EQ(got.Silent, want.Silent);
    const auto at = static_cast<size_t>(wholeBest);
    // Left and difference are compared at the best line only, since the reduced analysis need not
    // compute them elsewhere; the right channel must match over the whole search window. The start
    // line is at least 30, so the window's lowest index is never negative.
    EXPECT_EQ(std::memcmp(&lines->LeftRe[at], &whole->LeftRe[at], sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&lines->DiffIm[at], &whole->DiffIm[at], sizeof(double)), 0);
    const int start = StartLine(c.analysedAt, whole->BinWidth);
    for (int k = start - kSearchHalfWidth; k <= start + kSearchHalfWidth; ++k) {
      const auto i = static_cast<size_t>(k);
      ASSERT_EQ(std::memcmp(&lines->RightRe[i], &whole->RightRe[i], sizeof(double)), 0) << k;
      ASSERT_EQ(std::memcmp(&lines->RightIm[i], &whole->RightIm[i], sizeof(double)), 0) << k;
    }
  }
}
