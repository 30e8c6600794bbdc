// The precision reading on exact synthetic impedances: compensation, channel
// correction, reference setting, equivalent circuits, sign rule, digits.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/precision/Precision.h"
#include "engine/precision/PrecisionMeter.h"

namespace {

using precision::Complex;
constexpr double kPi = std::numbers::pi;

Complex Parallel(Complex a, Complex b) {
  return a * b / (a + b);
}

// Leads: a stray admittance yo across the component and a series impedance zs
// before it. Returns what the instrument sees for `zx`.
Complex Seen(Complex zx, Complex zs, Complex yo) {
  return zs + Parallel(zx, 1.0 / yo);
}

// The spectrum lines (conjugated phasors) of the two inputs for a component zx
// behind a reference `ref`, with the left channel's response `k` (gain and
// phase against the right one).
void Lines(Complex zx, double ref, Complex k, Complex& left, Complex& right) {
  const Complex drive = std::polar(12000.0, 0.7);
  const Complex vl = drive * zx / (ref + zx);
  right = std::conj(drive);
  left = std::conj(k * vl);
}

void ExpectNear(Complex got, Complex want, double relative) {
  const double scale = std::abs(want);
  EXPECT_NEAR(got.real(), want.real(), relative * scale) << got << " vs " << want;
  EXPECT_NEAR(got.imag(), want.imag(), relative * scale) << got << " vs " << want;
}

TEST(PrecisionCompensation, RecoversTheComponentBehindLeadsOverTheWholeRange) {
  struct Case {
    const char* name;
    double hz;
    Complex zx;
  };
  const double w = 2 * kPi * 980.0;
  const double wh = 2 * kPi * 11025.0;
  const Case cases[] = {
      {"0.1 ohm", 980, {0.1, 0.0}},
      {"4.7 ohm", 980, {4.7, 0.0}},
      {"1 Mohm", 980, {1e6, 0.0}},
      {"10 Mohm", 980, {1e7, 0.0}},
      {"100 pF", 980, {0.0, -1.0 / (w * 100e-12)}},
      {"1000 uF with 0.2 ohm", 980, {0.2, -1.0 / (w * 1e-3)}},
      {"1 uH with 5 mohm", 11025, {0.005, wh * 1e-6}},
      {"1 H with 50 ohm", 11025, {50.0, wh * 1.0}},
  };
  // Leads of 0.2 ohm and 0.3 uH, 20 pF with tan delta 0.001.
  for (const Case& c : cases) {
    const double wc = 2 * kPi * c.hz;
    const Complex zs(0.2, wc * 0.3e-6);
    const Complex yo(wc * 20e-12 * 0.001, wc * 20e-12);
    const Complex zm = Seen(c.zx, zs, yo);
    const Complex yom = 1.0 / (zs + 1.0 / yo);  // what the open leads show
    const Complex zsm = zs;
    SCOPED_TRACE(c.name);
    ExpectNear(precision::Compensate(zm, zsm, yom), c.zx, 1e-9);
    // Without the compensation the leads are plainly there (the test can fail).
    EXPECT_GT(std::abs(zm - c.zx), 1e-6 * std::abs(c.zx));
  }
}

TEST(PrecisionCompensation, OpenAndShortReadAsOpenAndShort) {
  const Complex zs(0.05, 0.002);
  const Complex yo(1e-10, 1.2e-7);
  const Complex zom = 1.0 / yo;
  EXPECT_GT(std::abs(precision::Compensate(zom, zs, yo)), 1e12);
  EXPECT_EQ(precision::Compensate(zs, zs, yo), Complex(0.0, 0.0));
  // No calibration: the measured impedance unchanged.
  EXPECT_EQ(precision::Compensate(Complex(123.0, -4.0), {}, {}), Complex(123.0, -4.0));
}

TEST(PrecisionCompensation, OpenAdmittanceCarriedAsConductanceAndCapacitance) {
  // An input of 20 kOhm in parallel with 100 pF: G and C the same at every frequency.
  const double g = 1.0 / 20e3;
  const double c = 100e-12;
  auto y = [&](double hz) { return Complex(g, 2 * kPi * hz * c); };
  // Known at one frequency only.
  ExpectNear(precision::CarryOpenAdmittance(y(980), 980.0, 11025.0), y(11025), 1e-14);
  ExpectNear(precision::CarryOpenAdmittance(y(11025), 11025.0, 50.0), y(50), 1e-14);
  // Known at two: exact at both, G and C straight in log f between, held beyond.
  struct Case {
    double hz;
    Complex want;
  };
  const Complex low(1e-6, 2 * kPi * 980 * 30e-12);
  const Complex high(4e-6, 2 * kPi * 11025 * 20e-12);
  const double mid = std::sqrt(980.0 * 11025.0);  // halfway in log f
  const Case cases[] = {
      {980.0, low},
      {11025.0, high},
      {mid, {2.5e-6, 2 * kPi * mid * 25e-12}},
      {100.0, {1e-6, 2 * kPi * 100 * 30e-12}},
      {20000.0, {4e-6, 2 * kPi * 20000 * 20e-12}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.hz);
    ExpectNear(precision::InterpolateOpenAdmittance(low, 980.0, high, 11025.0, k.hz), k.want,
               1e-12);
    // The two frequencies in either order.
    ExpectNear(precision::InterpolateOpenAdmittance(high, 11025.0, low, 980.0, k.hz), k.want,
               1e-12);
  }
}

TEST(PrecisionChannels, MismatchAndReferenceComeOutOfTheReading) {
  // Left 0.25 dB low and 2 us late at 11025 Hz; a reference of 9950 ohm.
  const double hz = 11025.0;
  const Complex k = std::polar(std::pow(10.0, -0.25 / 20), -2 * kPi * hz * 2e-6);
  const Complex zx(3.0, 2 * kPi * hz * 1e-3);
  Complex left, right;
  Lines(zx, 9950.0, k, left, right);
  ExpectNear(precision::MeasuredImpedance(left, right, k, 9950.0), zx, 1e-12);
  // The ratio the channel calibration measures with the reference bridged.
  Complex bl, br;
  Lines(Complex(1e300, 0.0), 9950.0, k, bl, br);
  ExpectNear(precision::ChannelRatio(bl, br), k, 1e-12);
  // Uncorrected, the mismatch is several percent of the reading.
  EXPECT_GT(std::abs(precision::MeasuredImpedance(left, right, 1.0, 10000.0) - zx),
            0.02 * std::abs(zx));
}

TEST(PrecisionModels, EquivalentCircuitsOfExactParts) {
  const double hz = 980.0;
  const double w = 2 * kPi * hz;
  using precision::Model;
  using precision::Quantity;
  {  // 1 uF with 10 ohm ESR, series model
    const auto r =
        precision::Describe({10.0, -1.0 / (w * 1e-6)}, hz, Quantity::kCapacitance, Model::kSeries);
    EXPECT_NEAR(r.cs, 1e-6, 1e-18);
    EXPECT_NEAR(r.primary, 1e-6, 1e-18);
    EXPECT_NEAR(r.esr, 10.0, 1e-12);
    EXPECT_NEAR(r.d, w * 10.0 * 1e-6, 1e-15);
    EXPECT_NEAR(r.q, 1.0 / (w * 10.0 * 1e-6), 1e-9);
    EXPECT_FALSE(r.inductive);
    EXPECT_TRUE(r.series);
    EXPECT_NEAR(r.thetaDegrees, -atan2(1.0 / (w * 1e-6), 10.0) * 180 / kPi, 1e-12);
    EXPECT_NEAR(r.cp, 1e-6 / (1 + r.d * r.d), 1e-18);
  }
  {  // 10 nF in parallel with 1 Mohm, parallel model
    const Complex z = Parallel({1e6, 0.0}, {0.0, -1.0 / (w * 10e-9)});
    const auto r = precision::Describe(z, hz, Quantity::kCapacitance, Model::kParallel);
    EXPECT_NEAR(r.cp, 10e-9, 10e-9 * 1e-12);
    EXPECT_NEAR(r.rp, 1e6, 1e-6);
    EXPECT_FALSE(r.series);
  }
  {  // 10 mH with 2 ohm, at 11025 Hz
    const double wh = 2 * kPi * 11025.0;
    const auto r =
        precision::Describe({2.0, wh * 10e-3}, 11025.0, Quantity::kInductance, Model::kSeries);
    EXPECT_NEAR(r.ls, 10e-3, 1e-15);
    EXPECT_NEAR(r.q, wh * 10e-3 / 2.0, 1e-9);
    EXPECT_TRUE(r.inductive);
    const double rp = (4.0 + r.xs * r.xs) / 2.0;
    EXPECT_NEAR(r.rp, rp, rp * 1e-12);
    EXPECT_NEAR(r.lp, (4.0 + r.xs * r.xs) / r.xs / wh, 1e-15);
  }
  {  // resistor
    const auto r = precision::Describe({4700.0, 0.0}, hz, Quantity::kResistance, Model::kAuto);
    EXPECT_EQ(r.primary, 4700.0);
    EXPECT_FALSE(r.series);  // above 1 kohm the parallel circuit
    EXPECT_STREQ(r.unit, "\u03A9");
  }
}

TEST(PrecisionModels, AutomaticChoiceAtOneKiloOhm) {
  using precision::Describe;
  using precision::Model;
  using precision::Quantity;
  EXPECT_TRUE(Describe({999.0, 0.0}, 980, Quantity::kResistance, Model::kAuto).series);
  EXPECT_FALSE(Describe({0.0, -1001.0}, 980, Quantity::kCapacitance, Model::kAuto).series);
  EXPECT_FALSE(Describe({999.0, 0.0}, 980, Quantity::kResistance, Model::kParallel).series);
  EXPECT_TRUE(Describe({1e6, 0.0}, 980, Quantity::kResistance, Model::kSeries).series);
}

TEST(PrecisionModels, NoiseInTheResistanceNeverTurnsAReactanceIntoTheOtherKind) {
  // A 10 uF film capacitor (tan delta 1e-4) and a 1 mH air coil (Q 1e4), each
  // with resistance noise ten times their true Rs: about half the buffers have
  // Rs < 0, and every one keeps its kind and its value.
  std::mt19937 random(7);
  const double w = 2 * kPi * 980.0;
  const double xc = -1.0 / (w * 10e-6);
  const double xl = w * 1e-3;
  std::normal_distribution<double> noiseC(0.0, 10 * 1e-4 * std::abs(xc));
  std::normal_distribution<double> noiseL(0.0, 10 * 1e-4 * xl);
  int negative = 0;
  for (int i = 0; i < 400; ++i) {
    const Complex zc(1e-4 * std::abs(xc) + noiseC(random), xc);
    const Complex zl(1e-4 * xl + noiseL(random), xl);
    negative += zc.real() < 0.0;
    const auto c =
        precision::Describe(zc, 980, precision::Quantity::kCapacitance, precision::Model::kSeries);
    const auto l =
        precision::Describe(zl, 980, precision::Quantity::kInductance, precision::Model::kSeries);
    ASSERT_FALSE(c.inductive);
    ASSERT_TRUE(l.inductive);
    ASSERT_NEAR(c.primary, 10e-6, 1e-14);
    ASSERT_NEAR(l.primary, 1e-3, 1e-15);
    ASSERT_GT(std::abs(c.thetaDegrees), 89.0);
  }
  EXPECT_GT(negative, 100);
}

TEST(PrecisionAutoMode, KindFromReactanceAndLossWithRoomEitherSideOfTheBorder) {
  // Series impedances at 980 Hz, with the letter shown before the reading.
  const double w = 2 * kPi * 980.0;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Complex z;
    char current;
    char want;
  };
  const Case cases[] = {
      {"4k7 behind 20 pF leads", {4700.0, -w * 4700.0 * 4700.0 * 20e-12}, 'C', 'R'},
      {"100 nF", {0.05, -1.0 / (w * 100e-9)}, 'R', 'C'},
      {"10 mH with Rs a little below 0", {-1e-3, w * 10e-3}, 'C', 'L'},
      {"shorted leads", {0.05, w * 1e-7}, 'L', 'R'},
      {"capacitor turns inductor", {1.0, 5.0}, 'C', 'L'},
      // Between Q = 0.5 and Q = 2 the letter shown stays.
      {"Q 1.5 stays resistor", {100.0, -150.0}, 'R', 'R'},
      {"Q 1.5 stays capacitor", {100.0, -150.0}, 'C', 'C'},
      {"Q 0.7 stays inductor", {100.0, 70.0}, 'L', 'L'},
      {"Q 2.1 leaves the resistor", {100.0, 210.0}, 'R', 'L'},
      {"Q 0.4 leaves the capacitor", {100.0, -40.0}, 'C', 'R'},
      {"no current: infinite resistance", {inf, 0.0}, 'C', 'C'},
      {"not a number", {std::nan(""), 1.0}, 'L', 'L'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reading = precision::Describe(c.z, 980, precision::QuantityForMode(c.current),
                                             precision::Model::kAuto);
    EXPECT_EQ(precision::AutoModeLetter(reading, c.current), c.want);
  }
}

TEST(PrecisionDigits, FiveSignificantDigitsWithSiPrefixes) {
  struct Case {
    double value;
    const char* unit;
    const char* text;
  };
  const Case cases[] = {
      {4700.2, "\u03A9", "4.7002 k\u03A9"},
      {4.7, "\u03A9", "4.7000 \u03A9"},
      {100e-9, "F", "100.00 nF"},
      {-12.345e-6, "H", "-12.345 \u00B5H"},
      {999.996, "\u03A9", "1.0000 k\u03A9"},  // rounding carries into the next prefix
      {0.0, "\u03A9", "0.0000 \u03A9"},
      {1.5e-13, "F", "0.15000 pF"},
      {2.2e9, "\u03A9", "2.2000 G\u03A9"},
      {1.23456e12, "\u03A9", "1234.6 G\u03A9"},
      {0.00999995, "H", "10.000 mH"},
      {INFINITY, "F", "-----"},
      {NAN, "F", "-----"},
  };
  for (const Case& c : cases) EXPECT_EQ(precision::FormatSi(c.value, c.unit), c.text) << c.value;
  EXPECT_EQ(precision::FormatPlain(0.00123456), "0.0012346");
  EXPECT_EQ(precision::FormatPlain(810.0), "810.00");
  EXPECT_EQ(precision::FormatPlain(-2.5e-5), "-0.000025000");
  EXPECT_EQ(precision::FormatPlain(123456.0), "123460");
}

TEST(PrecisionDigits, UsesTheUsersDecimalSeparator) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  const std::string text = precision::FormatSi(4700.2, "\u03A9");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "4,7002 k\u03A9");
}

// The meter fed buffer by buffer as the calibration sequence runs it.
class PrecisionMeterTest : public ::testing::Test {
 protected:
  static constexpr double kLow = 980.0;
  static constexpr double kHigh = 11025.0;
  double trueReference = 10000.0;
  Complex channel{1.0, 0.0};
  Complex zs(double hz) const { return {0.2, 2 * kPi * hz * 0.3e-6}; }
  // The open leads as a line input shows them: 2 MOhm in parallel with 20 pF.
  Complex yo(double hz) const { return {0.5e-6, 2 * kPi * hz * 20e-12}; }

  precision::Outcome Feed(precision::Meter& m, Complex zx, double hz, char mode, int calStep,
                          int counter) {
    Complex left, right;
    Lines(Seen(zx, zs(hz), yo(hz)), trueReference, channel, left, right);
    return m.OnAnalysed(left, right, hz, mode, calStep, counter);
  }

  void Run(precision::Meter& m, Complex zx, double hz, int calStep) {
    for (int counter = 0; counter <= precision::kRunLength; ++counter) {
      // The eleventh buffer is junk: it must not enter the average.
      Feed(m, counter == precision::kRunLength ? Complex(1e5, 1e5) : zx, hz, 'C', calStep, counter);
    }
  }

  void Calibrate(precision::Meter& m) {
    Run(m, Complex(1e300, 0.0), kLow, 2);  // open leads
    Run(m, Complex(0.0, 0.0), kLow, 3);    // shorted leads
    Run(m, Complex(0.0, 0.0), kHigh, 4);
  }
};

TEST_F(PrecisionMeterTest, CalibrationRunsGiveReadingsFreeOfTheLeads) {
  precision::Meter m;
  Calibrate(m);
  EXPECT_TRUE(m.calibration.hasOpen && m.calibration.hasShortLow && m.calibration.hasShortHigh);
  ExpectNear(m.calibration.ShortImpedanceAt(kLow), zs(kLow), 1e-9);
  const double w = 2 * kPi * kLow;
  const double wh = 2 * kPi * kHigh;
  // A small and a large capacitor, a small inductor at the high frequency,
  // whose open admittance was never measured there (derived from the model).
  Feed(m, {0.0, -1.0 / (w * 100e-12)}, kLow, 'C', 0, 11);
  EXPECT_NEAR(m.Last().cp, 100e-12, 100e-12 * 1e-6);
  Feed(m, {0.05, -1.0 / (w * 1e-3)}, kLow, 'C', 0, 11);
  EXPECT_NEAR(m.Last().cs, 1e-3, 1e-3 * 1e-6);
  EXPECT_NEAR(m.Last().esr, 0.05, 1e-6);
  Feed(m, {0.01, wh * 1e-6}, kHigh, 'L', 0, 11);
  EXPECT_NEAR(m.Last().ls, 1e-6, 1e-6 * 1e-6);
  EXPECT_EQ(m.Last().quantity, precision::Quantity::kInductance);
  // A large inductor there leans on the open leads' conductance, which a
  // constant loss angle would have multiplied by the frequencies' ratio.
  Feed(m, {300.0, wh * 2.2}, kHigh, 'L', 0, 11);
  EXPECT_NEAR(m.Last().ls, 2.2, 2.2 * 1e-6);
  EXPECT_NEAR(m.Last().rs, 300.0, 300.0 * 1e-4);
}

TEST_F(PrecisionMeterTest, ChannelRunRetunesMeasuresBothFrequenciesAndReturns) {
  channel = std::polar(std::pow(10.0, -0.25 / 20), 0.0);  // gain only at first
  precision::Meter m;
  m.SetModeFrequency(kLow);
  auto feedBridged = [&](double hz) {
    // Reference bridged: both inputs see the drive whatever the component.
    Complex left, right;
    const double phase = -2 * kPi * hz * 2e-6;
    const Complex k = channel * std::polar(1.0, phase);
    Lines(Complex(1e300, 0.0), 1.0, k, left, right);
    return m.OnAnalysed(left, right, hz, 'C', 0, 11);
  };
  EXPECT_EQ(m.StartChannelCalibration(kHigh).retuneHz, kLow);
  double tone = kLow;
  bool changed = false;
  for (int i = 0; i < 40 && m.ChannelState() != precision::ChannelRun::kIdle; ++i) {
    const precision::Outcome o = feedBridged(tone);
    if (o.retuneHz != 0.0) tone = o.retuneHz;
    changed = changed || o.calibrationChanged;
  }
  ASSERT_TRUE(changed);
  EXPECT_EQ(tone, kLow);  // back to the mode's frequency
  ASSERT_TRUE(m.calibration.hasChannels);
  ExpectNear(m.calibration.channelHigh, channel * std::polar(1.0, -2 * kPi * kHigh * 2e-6), 1e-12);
  ExpectNear(m.calibration.channelLow, channel * std::polar(1.0, -2 * kPi * kLow * 2e-6), 1e-12);

  // A calibration started meanwhile stops the channel run.
  m.StartChannelCalibration(kLow);
  m.OnAnalysed({1.0, 0.0}, {2.0, 0.0}, kLow, 'C', 1, -1);
  EXPECT_EQ(m.ChannelState(), precision::ChannelRun::kIdle);
}

TEST_F(PrecisionMeterTest, OpenAndShortRunsOfTheirOwnCompensateAsTheMainSequenceDoes) {
  precision::Meter sequence;
  Calibrate(sequence);
  precision::Meter runs;
  runs.SetModeFrequency(kHigh);
  // Each run retunes the tone as it goes and back to the mode's at its end;
  // the leads stay as the run needs them throughout.
  for (const auto& [kind, leads] : {std::pair{precision::RunKind::kOpen, Complex(1e300, 0.0)},
                                    std::pair{precision::RunKind::kShort, Complex(0.0, 0.0)}}) {
    SCOPED_TRACE(kind == precision::RunKind::kOpen ? "open" : "short");
    double tone = kHigh;
    precision::Outcome o = runs.StartRun(kind, tone);
    EXPECT_EQ(o.retuneHz, kLow);
    tone = o.retuneHz;
    bool changed = false;
    for (int i = 0; i < 200 && runs.ChannelState() != precision::ChannelRun::kIdle; ++i) {
      o = Feed(runs, leads, tone, 'C', 0, 11);
      if (o.retuneHz != 0.0) tone = o.retuneHz;
      changed = changed || o.calibrationChanged;
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(tone, kHigh);
  }
  ASSERT_TRUE(runs.calibration.hasOpen && runs.calibration.hasShortLow &&
              runs.calibration.hasShortHigh);
  EXPECT_FALSE(runs.calibration.hasChannels);
  for (double hz : {kLow, 2000.0, kHigh}) {
    SCOPED_TRACE(hz);
    const Complex zx(4700.0, -1500.0);
    Feed(sequence, zx, hz, 'C', 0, 11);
    Feed(runs, zx, hz, 'C', 0, 11);
    ExpectNear(runs.Last().z, sequence.Last().z, 1e-9);
  }
}

// The standard error of the mean of complex ratios, by two passes.
double TwoPassSem(const std::vector<Complex>& x) {
  Complex mean(0.0, 0.0);
  for (const Complex& v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double squares = 0.0;
  for (const Complex& v : x) squares += std::norm(v - mean);
  const double n = static_cast<double>(x.size());
  return std::sqrt(squares / (n * (n - 1.0)));
}

TEST_F(PrecisionMeterTest, EveryAverageKeepsTheStandardErrorOfItsMean) {
  // Ratios close to 1 with a scatter of a few parts in 1e10: a sum of squares
  // taken about zero would lose it all.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 3e-10);
  const Complex right(0.8, -0.6);
  auto lineFor = [&](std::vector<Complex>& ratios) {
    const Complex ratio(1.0 + noise(random), 0.25 + noise(random));
    ratios.push_back(ratio);
    return std::conj(ratio) * right;  // ChannelRatio(left, right) == ratio
  };
  struct Step {
    int calStep;
    double hz;
    double precision::Calibration::*sem;
    int precision::Calibration::*count;
    Complex precision::Calibration::*value;
  };
  using C = precision::Calibration;
  const Step steps[] = {
      {2, kLow, &C::openRatioSem, &C::openCount, &C::openRatio},
      {3, kLow, &C::shortRatioLowSem, &C::shortLowCount, &C::shortRatioLow},
      {4, kHigh, &C::shortRatioHighSem, &C::shortHighCount, &C::shortRatioHigh},
  };
  precision::Meter m;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.calStep);
    std::vector<Complex> ratios;
    for (int counter = 0; counter < precision::kRunLength; ++counter) {
      m.OnAnalysed(lineFor(ratios), right, step.hz, 'C', step.calStep, counter);
    }
    std::vector<Complex> unused;  // the closing buffer is not averaged
    m.OnAnalysed(lineFor(unused), right, step.hz, 'C', step.calStep, precision::kRunLength);
    EXPECT_EQ(m.calibration.*step.count, precision::kRunLength);
    const double want = TwoPassSem(ratios);
    EXPECT_GT(want, 1e-11);
    EXPECT_NEAR(m.calibration.*step.sem, want, want * 1e-4);
    ExpectNear(m.calibration.*step.value, ratios[0], 1e-8);
  }

  // The meter's own channel run keeps both frequencies' scatter.
  m.SetModeFrequency(kLow);
  double tone = m.StartChannelCalibration(kLow).retuneHz;
  tone = tone == 0.0 ? kLow : tone;
  std::vector<Complex> low, high;
  for (int i = 0; i < 60 && m.ChannelState() != precision::ChannelRun::kIdle; ++i) {
    const bool measuring = m.ChannelState() == precision::ChannelRun::kLow ||
                           m.ChannelState() == precision::ChannelRun::kHigh;
    std::vector<Complex> settle;
    std::vector<Complex>& into = !measuring ? settle : (tone == kLow ? low : high);
    const precision::Outcome o = m.OnAnalysed(lineFor(into), right, tone, 'C', 0, 11);
    if (o.retuneHz != 0.0) tone = o.retuneHz;
  }
  ASSERT_TRUE(m.calibration.hasChannels);
  ASSERT_EQ(low.size(), static_cast<size_t>(precision::kRunLength));
  ASSERT_EQ(high.size(), static_cast<size_t>(precision::kRunLength));
  EXPECT_EQ(m.calibration.channelLowCount, precision::kRunLength);
  EXPECT_EQ(m.calibration.channelHighCount, precision::kRunLength);
  EXPECT_NEAR(m.calibration.channelLowSem, TwoPassSem(low), TwoPassSem(low) * 1e-4);
  EXPECT_NEAR(m.calibration.channelHighSem, TwoPassSem(high), TwoPassSem(high) * 1e-4);

  // One value has no scatter to tell.
  precision::Average one;
  one.Add({2.0, 1.0});
  EXPECT_EQ(one.StandardError(), 0.0);
  EXPECT_EQ(one.Mean(), Complex(2.0, 1.0));
}

TEST_F(PrecisionMeterTest, OwnOpenAndShortRunsAverageAsLongAsTheNoiseNeeds) {
  enum Length { kMin, kBetween, kMax };
  struct Case {
    const char* name;
    precision::RunKind kind;
    Complex leads;
    double noise;  // standard deviation of each part of each buffer's ratio
    Length low, high;
  };
  const Case cases[] = {
      {"open, no noise", precision::RunKind::kOpen, Complex(1e300, 0.0), 0.0, kMin, kMin},
      {"open, some noise", precision::RunKind::kOpen, Complex(1e300, 0.0), 3.5e-5, kBetween, kMin},
      {"open, loud", precision::RunKind::kOpen, Complex(1e300, 0.0), 1e-2, kMax, kMax},
      {"short, no noise", precision::RunKind::kShort, Complex(0.0, 0.0), 0.0, kMin, kMin},
      {"short, some noise", precision::RunKind::kShort, Complex(0.0, 0.0), 1.4e-7, kBetween,
       kBetween},
      {"short, loud", precision::RunKind::kShort, Complex(0.0, 0.0), 1e-5, kMax, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, c.noise);
    precision::Meter m;
    m.SetModeFrequency(kLow);
    double tone = kLow;
    m.StartRun(c.kind, tone);
    for (int i = 0; i < 1000 && m.ChannelState() != precision::ChannelRun::kIdle; ++i) {
      Complex left, right;
      Lines(Seen(c.leads, zs(tone), yo(tone)), trueReference, channel, left, right);
      const Complex ratio = precision::ChannelRatio(left, right) +
                            (c.noise > 0.0 ? Complex(noise(random), noise(random)) : 0.0);
      const precision::Outcome o = m.OnAnalysed(std::conj(ratio) * right, right, tone, 'C', 0, 11);
      if (o.retuneHz != 0.0) tone = o.retuneHz;
    }
    ASSERT_EQ(m.ChannelState(), precision::ChannelRun::kIdle);
    const precision::Calibration& cal = m.calibration;
    const bool open = c.kind == precision::RunKind::kOpen;
    ASSERT_TRUE(open ? cal.hasOpen && cal.hasOpenHigh : cal.hasShortLow && cal.hasShortHigh);
    for (const bool high : {false, true}) {
      SCOPED_TRACE(high ? "high" : "low");
      const int n = open ? (high ? cal.openHighCount : cal.openCount)
                         : (high ? cal.shortHighCount : cal.shortLowCount);
      const double sem = open ? (high ? cal.openRatioHighSem : cal.openRatioSem)
                              : (high ? cal.shortRatioHighSem : cal.shortRatioLowSem);
      const Complex r = open ? (high ? cal.openRatioHigh : cal.openRatio)
                             : (high ? cal.shortRatioHigh : cal.shortRatioLow);
      const double scale = std::abs(r) * std::abs(1.0 - r);  // the channels are alike
      switch (high ? c.high : c.low) {
        case kMin:
          EXPECT_EQ(n, precision::kLongRunMin);
          break;
        case kBetween:
          EXPECT_GT(n, precision::kLongRunMin);
          EXPECT_LT(n, precision::kLongRunMax);
          break;
        case kMax:
          EXPECT_EQ(n, precision::kLongRunMax);
          break;
      }
      if (n < precision::kLongRunMax) {
        EXPECT_LE(sem, precision::kLongRunScatter * scale);
      }
      if (c.noise > 0.0) {
        EXPECT_GT(sem, 0.0);
      }
    }
    // What the runs measured is the leads, at both frequencies.
    for (const double hz : {kLow, kHigh}) {
      SCOPED_TRACE(hz);
      if (open) {
        ExpectNear(cal.OpenAdmittanceAt(hz), 1.0 / (1.0 / yo(hz) + zs(hz)),
                   c.noise > 1e-3 ? 0.5 : 0.01);
      } else {
        ExpectNear(cal.ShortImpedanceAt(hz), zs(hz), c.noise > 1e-6 ? 0.5 : 0.01);
      }
    }
  }
}

TEST_F(PrecisionMeterTest, MismatchedCardAndOffReferenceReadTrueInEitherOrder) {
  trueReference = 9950.0;
  channel = std::polar(std::pow(10.0, -0.25 / 20), -2 * kPi * kHigh * 2e-6);
  const double wh = 2 * kPi * kHigh;
  // Channels and reference known before the open/short calibration...
  precision::Meter first;
  first.calibration.SetReference(9950.0);
  first.calibration.hasChannels = true;
  first.calibration.channelLow = channel;  // the same ratio at both, for this test
  first.calibration.channelHigh = channel;
  Calibrate(first);
  // ...or learnt after it: the leads' values follow.
  precision::Meter later;
  Calibrate(later);
  later.calibration.hasChannels = true;
  later.calibration.channelLow = channel;
  later.calibration.channelHigh = channel;
  later.calibration.SetReference(9950.0);
  for (precision::Meter* m : {&first, &later}) {
    Feed(*m, {1.0, wh * 100e-6}, kHigh, 'L', 0, 11);
    EXPECT_NEAR(m->Last().ls, 100e-6, 100e-6 * 1e-9);
    Feed(*m, {1e5, 0.0}, kLow, 'R', 0, 11);
    EXPECT_NEAR(m->Last().rp, 1e5, 1e5 * 1e-9);
  }
  // Without the channel correction the same card is far off.
  precision::Meter none;
  none.calibration.SetReference(9950.0);
  Calibrate(none);
  Feed(none, {1e5, 0.0}, kLow, 'R', 0, 11);
  EXPECT_GT(std::abs(none.Last().rp / 1e5 - 1.0), 0.01);
}

}  // namespace

namespace {

// Each reference resistor has its own calibration: switching takes up the
// new one's (none when it has none) and keeps the old one aside, and a run of
// the meter's own taken half with the old resistor is abandoned.
TEST_F(PrecisionMeterTest, EachReferenceKeepsItsOwnCalibration) {
  precision::Meter m;
  precision::Outcome o;
  trueReference = 10.0;
  ASSERT_TRUE(m.SelectReference(10.0, o));
  EXPECT_EQ(o.retuneHz, 0.0);
  Calibrate(m);
  Feed(m, {1.0, 0.0}, kLow, 'R', 0, 11);
  EXPECT_NEAR(m.Last().rs, 1.0, 1e-9);

  // Another resistor: not calibrated, whatever the one put aside holds; the
  // leads' 0.2 ohm then show in the reading.
  trueReference = 100.0;
  ASSERT_TRUE(m.SelectReference(100.0, o));
  EXPECT_FALSE(m.calibration.hasOpen || m.calibration.hasShortLow || m.calibration.hasShortHigh);
  EXPECT_EQ(m.calibration.referenceOhms, 100.0);
  EXPECT_EQ(m.calibration.lowHz, kLow);
  Feed(m, {1.0, 0.0}, kLow, 'R', 0, 11);
  EXPECT_NEAR(m.Last().rs, 1.2, 1e-6);
  // The same value again changes nothing; no resistance is refused.
  EXPECT_FALSE(m.SelectReference(100.0, o));
  for (double bad : {0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(m.SelectReference(bad, o));

  // A channel run under way when the resistor changes is abandoned, and
  // the tone goes back to the mode's.
  m.SetModeFrequency(1000.0);
  m.StartChannelCalibration(kLow);
  ASSERT_NE(m.ChannelState(), precision::ChannelRun::kIdle);
  trueReference = 10.0;
  ASSERT_TRUE(m.SelectReference(10.0, o));
  EXPECT_EQ(m.ChannelState(), precision::ChannelRun::kIdle);
  EXPECT_EQ(o.retuneHz, 1000.0);
  EXPECT_FALSE(m.calibration.hasChannels);

  // Back to 10 ohm: its values again. The uncalibrated 100 ohm is not kept.
  EXPECT_TRUE(m.calibration.hasOpen && m.calibration.hasShortLow && m.calibration.hasShortHigh);
  Feed(m, {1.0, 0.0}, kLow, 'R', 0, 11);
  EXPECT_NEAR(m.Last().rs, 1.0, 1e-9);
  EXPECT_TRUE(m.otherReferences.empty());
  ASSERT_TRUE(m.SelectReference(100.0, o));
  ASSERT_EQ(m.otherReferences.size(), 1u);
  EXPECT_EQ(m.otherReferences[0].referenceOhms, 10.0);
}

}  // namespace
