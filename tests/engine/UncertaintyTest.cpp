// The uncertainty of a precision reading: the propagation through the
// compensation against a Monte Carlo of the same noisy inputs, the reference's
// tolerance, the quantisation noise of a line, the recent buffers' scatter and
// the texts.

#include "engine/precision/Uncertainty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/precision/PrecisionMeter.h"

namespace {

using precision::Complex;
constexpr double kPi = std::numbers::pi;

// The ratio left/right (phasor terms) the divider shows for `z` behind `ref`,
// with the left channel's response `k`.
Complex RatioOf(Complex z, double ref, Complex k) {
  return k * z / (ref + z);
}

TEST(PropagatedSigma, AddsTheInputsShareInQuadrature) {
  // f = 3a - 2b + c^2 at c = 5: partial derivatives 3, -2, 10.
  const std::vector<precision::Input> inputs = {{1.0, 0.1}, {2.0, 0.2}, {5.0, 0.01}, {7.0, 0.0}};
  const double sigma = precision::PropagatedSigma(inputs, [](const std::vector<double>& x) {
    return 3.0 * x[0] - 2.0 * x[1] + x[2] * x[2] + 1e9 * (x[3] - 7.0);
  });
  EXPECT_NEAR(sigma, std::sqrt(0.3 * 0.3 + 0.4 * 0.4 + 0.1 * 0.1), 1e-9);
  // A formula that fails at the moved inputs has no finite uncertainty.
  EXPECT_FALSE(std::isfinite(precision::PropagatedSigma(
      {{0.0, 1.0}}, [](const std::vector<double>& x) { return std::sqrt(x[0]); })));
}

// The reference enters every impedance as a factor: its tolerance alone is
// 2 x tolerance / sqrt 3 of any primary value, in either model.
TEST(ExpandedUncertainty, ReferenceToleranceAloneIsItsRectangularShare) {
  precision::Calibration cal;
  cal.referenceOhms = 9950.0;
  struct Case {
    const char* name;
    Complex z;
    double hz;
    precision::Quantity quantity;
    bool series;
  } cases[] = {
      {"R series", {10.0, 0.1}, 980.0, precision::Quantity::kResistance, true},
      {"R parallel", {1e6, -5e4}, 980.0, precision::Quantity::kResistance, false},
      {"C parallel",
       {100.0, -1.0 / (2 * kPi * 980 * 1e-9)},
       980.0,
       precision::Quantity::kCapacitance,
       false},
      {"L series", {2.0, 2 * kPi * 11025 * 1e-3}, 11025.0, precision::Quantity::kInductance, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    precision::MeasuredValue m;
    m.ratio.ratio = RatioOf(c.z, cal.referenceOhms, 1.0);
    m.toleranceFraction = 0.001;
    EXPECT_NEAR(precision::ExpandedUncertaintyPercent(m, cal, c.hz, c.quantity, c.series),
                2.0 * 0.1 / std::sqrt(3.0), 1e-6);
    m.toleranceFraction = 0.0;
    EXPECT_EQ(precision::ExpandedUncertaintyPercent(m, cal, c.hz, c.quantity, c.series), 0.0);
  }
  // No value to state an uncertainty of: the leads open.
  precision::MeasuredValue open;
  open.ratio.ratio = 1.0;
  open.toleranceFraction = 0.001;
  EXPECT_FALSE(std::isfinite(precision::ExpandedUncertaintyPercent(
      open, cal, 980.0, precision::Quantity::kResistance, true)));
}

// The stated uncertainty against the scatter of readings made of inputs drawn
// with the stated scatter: the calibration's averages with their standard
// errors and the buffer's ratio with its deviation, through leads that make
// the short dominate a low impedance and the open a high one.
TEST(ExpandedUncertainty, MatchesTheScatterOfReadingsFromNoisyInputs) {
  const double ref = 10000.0;
  const Complex k = std::polar(0.97, 0.002);
  const Complex kHigh = std::polar(0.96, 0.02);
  const Complex zs(0.05, 2 * kPi * 980 * 0.3e-6);
  const Complex zsHigh(0.05, 2 * kPi * 11025 * 0.3e-6);
  const Complex yo = Complex(0.01, 1.0) * (2 * kPi * 980 * 20e-12);
  const double w = 2 * kPi * 980;
  const double wHigh = 2 * kPi * 11025;
  struct Case {
    const char* name;
    Complex zx;
    double hz;
    precision::Quantity quantity;
    bool series;
    double buffer;  // a buffer's ratio scatter, per part
    double cal;     // the calibration's standard errors (complex)
  } cases[] = {
      {"1 ohm, the short dominates",
       {1.0, 0.0},
       980,
       precision::Quantity::kResistance,
       true,
       3e-6,
       4e-6},
      {"4.7 kohm", {4700.0, 0.0}, 980, precision::Quantity::kResistance, false, 2e-5, 1e-5},
      {"47 pF, the open dominates",
       {0.0, -1.0 / (w * 47e-12)},
       980,
       precision::Quantity::kCapacitance,
       false,
       1e-5,
       2e-5},
      {"1000 uF",
       {0.01, -1.0 / (w * 1e-3)},
       980,
       precision::Quantity::kCapacitance,
       true,
       1e-7,
       1e-7},
      {"33 uH at the high tone",
       {0.2, wHigh * 33e-6},
       11025,
       precision::Quantity::kInductance,
       true,
       2e-6,
       3e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool high = c.hz > 5000;
    precision::Calibration cal;
    cal.referenceOhms = ref;
    cal.hasChannels = true;
    cal.channelLow = k;
    cal.channelHigh = kHigh;
    cal.hasOpen = true;
    cal.openRatio = RatioOf(zs + 1.0 / yo, ref, k);
    cal.hasShortLow = cal.hasShortHigh = true;
    cal.shortRatioLow = RatioOf(zs, ref, k);
    cal.shortRatioHigh = RatioOf(zsHigh, ref, kHigh);
    cal.openRatioSem = cal.shortRatioLowSem = cal.shortRatioHighSem = c.cal;
    cal.channelLowSem = cal.channelHighSem = c.cal;
    const Complex kAt = high ? kHigh : k;
    const Complex zsAt = high ? zsHigh : zs;
    const Complex yoAt = high ? yo * (11025.0 / 980.0) : yo;
    const Complex seen = zsAt + c.zx / (1.0 + c.zx * yoAt);

    precision::MeasuredValue m;
    m.ratio.ratio = RatioOf(seen, ref, kAt);
    m.ratio.sigmaRe = m.ratio.sigmaIm = c.buffer;
    const double stated = precision::ExpandedUncertaintyPercent(m, cal, c.hz, c.quantity, c.series);
    ASSERT_TRUE(std::isfinite(stated));

    std::mt19937 random(12345);
    std::normal_distribution<double> normal(0.0, 1.0);
    auto noisy = [&](Complex v, double sigmaPerPart) {
      return v + Complex(sigmaPerPart * normal(random), sigmaPerPart * normal(random));
    };
    const double perPart = c.cal / std::sqrt(2.0);
    const double truth =
        precision::Describe(c.zx, c.hz, c.quantity,
                            c.series ? precision::Model::kSeries : precision::Model::kParallel)
            .primary;
    const int trials = 4000;
    double sum = 0.0, squares = 0.0;
    for (int t = 0; t < trials; ++t) {
      precision::Calibration drawn = cal;
      drawn.channelLow = noisy(k, perPart);
      drawn.channelHigh = noisy(kHigh, perPart);
      drawn.openRatio = noisy(cal.openRatio, perPart);
      drawn.shortRatioLow = noisy(cal.shortRatioLow, perPart);
      drawn.shortRatioHigh = noisy(cal.shortRatioHigh, perPart);
      const Complex zm = precision::ImpedanceFromRatio(noisy(m.ratio.ratio, c.buffer),
                                                       drawn.ChannelRatioAt(c.hz), ref);
      const Complex zx =
          precision::Compensate(zm, drawn.ShortImpedanceAt(c.hz), drawn.OpenAdmittanceAt(c.hz));
      const double v =
          precision::Describe(zx, c.hz, c.quantity,
                              c.series ? precision::Model::kSeries : precision::Model::kParallel)
              .primary;
      const double e = v / truth - 1.0;
      sum += e;
      squares += e * e;
    }
    const double mean = sum / trials;
    const double sd = std::sqrt(squares / trials - mean * mean);
    // 4000 trials tell a standard deviation to about 1.1 %.
    EXPECT_NEAR(stated / 200.0, sd, 0.06 * sd) << "stated " << stated << " %";
    EXPECT_LT(std::abs(mean), 0.5 * sd);  // no bias at this size of scatter
  }
}

// An open measured at the low tone only leaves its conductance at the high
// one open between staying and growing with the frequency: that span is in
// the uncertainty there, and nowhere else.
TEST(ExpandedUncertainty, AnOpenKnownAtOneFrequencyOnlyWidensTheOther) {
  precision::Calibration cal;
  const double ref = cal.referenceOhms;
  // Leads' stray capacitance with a loss tangent of 0.01.
  const Complex yo = Complex(0.01, 1.0) * (2 * kPi * 980 * 20e-12);
  cal.hasOpen = true;
  cal.openRatio = RatioOf(1.0 / yo, ref, 1.0);
  const double g = cal.OpenAdmittanceAt(980.0).real();
  EXPECT_NEAR(g, yo.real(), 1e-6 * yo.real());
  EXPECT_EQ(precision::OpenConductanceSpread(cal, 980.0), 0.0);
  EXPECT_NEAR(precision::OpenConductanceSpread(cal, 11025.0),
              g * (11025.0 / 980.0 - 1.0) / std::sqrt(3.0), 1e-6 * g);
  // A line input's 47 kohm across them is a resistance: only what the
  // insulation can lose is in doubt.
  precision::Calibration input = cal;
  input.openRatio = RatioOf(1.0 / (yo + 1.0 / 47e3), ref, 1.0);
  EXPECT_NEAR(precision::OpenConductanceSpread(input, 11025.0),
              0.1 * yo.imag() * (11025.0 / 980.0 - 1.0) / std::sqrt(3.0), 1e-3 * g);

  // 1 H with a Q of 5 at 11025 Hz: |Z| near 70 kohm, where that conductance counts.
  const Complex zx(2 * kPi * 11025 / 5.0, 2 * kPi * 11025);
  precision::MeasuredValue m;
  m.ratio.ratio = RatioOf(zx / (1.0 + zx * cal.OpenAdmittanceAt(11025.0)), ref, 1.0);
  const double atHigh = precision::ExpandedUncertaintyPercent(
      m, cal, 11025.0, precision::Quantity::kInductance, true);
  // dZ = -Z^2 dG: the share of L is |Im(Z^2)| sigma_G / X.
  const Complex z2 = zx * zx;
  const double expected =
      200.0 * std::abs(z2.imag()) * precision::OpenConductanceSpread(cal, 11025.0) / zx.imag();
  EXPECT_NEAR(atHigh, expected, 0.02 * expected);
  cal.hasOpenHigh = true;  // measured there too: nothing of it is left
  cal.openRatioHigh = cal.openRatio;
  EXPECT_LT(precision::ExpandedUncertaintyPercent(m, cal, 11025.0, precision::Quantity::kInductance,
                                                  true),
            1e-9);
}

// Quantisation errors of a sine spread over the windowed line as the formula says.
TEST(QuantisationLineNoise, IsTheScatterOfTheLineFromRoundingTheSamples) {
  const int n = 4096;
  const int line = 91;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> phase(0.0, 2 * kPi);
  std::uniform_real_distribution<double> offset(-0.5, 0.5);
  double squares = 0.0;
  const int trials = 400;
  for (int t = 0; t < trials; ++t) {
    const double p = phase(random);
    const double amplitude = 3000.0 + 1000.0 * offset(random);
    const double dc = offset(random);
    Complex error(0.0, 0.0);
    for (int j = 0; j < n; ++j) {
      const double x = dc + amplitude * std::sin(2 * kPi * (line + 0.37) * j / n + p);
      const double wj = 0.42 - 0.5 * std::cos(2 * kPi * j / n) + 0.08 * std::cos(4 * kPi * j / n);
      error += wj * (std::round(x) - x) * std::polar(1.0, 2 * kPi * line * j / n);
    }
    squares += std::norm(error);
  }
  const double measured = std::sqrt(squares / trials);
  EXPECT_NEAR(precision::QuantisationLineNoise(n), measured, 0.1 * measured);
  // Against lines of 1000 steps each: both add their share.
  EXPECT_NEAR(precision::QuantisationRatioNoise(1000.0, Complex(0.0, 1000.0), n),
              std::sqrt(2.0) * precision::QuantisationLineNoise(n) / 1000.0, 1e-15);
  EXPECT_EQ(precision::QuantisationRatioNoise(0.0, 1000.0, n), 0.0);
}

TEST(RecentRatios, TellsTheScatterOfTheBuffersThatBelongTogether) {
  precision::RecentRatios recent;
  double re = 0.0, im = 0.0;
  // Alternating +-d about a value: the standard deviation of n values is
  // d sqrt(n / (n - 1)).
  const Complex base(0.3, -0.2);
  const double d = 1e-4;
  for (int i = 0; i < precision::RecentRatios::kMinBuffers - 1; ++i) {
    recent.Add(base + Complex(i % 2 ? d : -d, i % 2 ? 2 * d : -2 * d));
    EXPECT_FALSE(recent.Scatter(re, im)) << i;  // too few to tell
  }
  for (int i = precision::RecentRatios::kMinBuffers - 1; i < 40; ++i) {
    recent.Add(base + Complex(i % 2 ? d : -d, i % 2 ? 2 * d : -2 * d));
  }
  const int n = precision::RecentRatios::kScatterBuffers;
  EXPECT_EQ(recent.Count(), n);  // the recent ones only
  ASSERT_TRUE(recent.Scatter(re, im));
  EXPECT_NEAR(re, d * std::sqrt(n / (n - 1.0)), 1e-12);
  EXPECT_NEAR(im, 2 * d * std::sqrt(n / (n - 1.0)), 1e-12);
  // Another part: the old buffers no longer count.
  recent.Add(base * 1.01);
  EXPECT_EQ(recent.Count(), 1);
  EXPECT_FALSE(recent.Scatter(re, im));
  recent.Clear();
  EXPECT_EQ(recent.Count(), 0);
}

// The meter's reading carries an uncertainty once it has seen the part's
// scatter, and starts afresh at another frequency.
TEST(MeterUncertainty, FollowsTheRecentBuffers) {
  precision::Meter meter;
  meter.frames = 16384;
  meter.referenceTolerancePercent = 0.0;
  std::mt19937 random(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  const Complex right(12000.0, 0.0);
  const double noise = 20.0;  // per part of a line, in the transform's units
  auto feed = [&](double hz) {
    const Complex left = right * 0.5 + Complex(noise * normal(random), noise * normal(random));
    meter.OnAnalysed(left, right, hz, 'R', 0, precision::kRunLength + 1);
  };
  for (int i = 0; i < precision::RecentRatios::kMinBuffers - 1; ++i) feed(980.0);
  EXPECT_FALSE(std::isfinite(meter.LastUncertaintyPercent()));
  for (int i = 0; i < 200; ++i) feed(980.0);
  // R = ref for a ratio of 1/2; dR/R = 4 d(ratio) for it. The noise per part
  // of the ratio is noise / |right|, above the floor the lines' quantisation
  // (left 6000, right 12000) sets.
  const double quantisation = precision::QuantisationLineNoise(16384) *
                              std::hypot(1.0 / 6000.0, 1.0 / 12000.0) * 0.5 / std::sqrt(2.0);
  ASSERT_GT(noise / 12000.0, quantisation);
  const double perPart = noise / 12000.0;
  const double expected = 100.0 * 2.0 * 4.0 * perPart;
  EXPECT_NEAR(meter.LastUncertaintyPercent(), expected, 0.35 * expected);
  // Lines too small for the noise to show: the resolution is the floor.
  for (int i = 0; i < 40; ++i) {
    meter.OnAnalysed(right * 0.5, right, 980.0, 'R', 0, precision::kRunLength + 1);
  }
  EXPECT_NEAR(meter.LastUncertaintyPercent(), 100.0 * 2.0 * 4.0 * quantisation,
              1e-3 * 100.0 * 2.0 * 4.0 * quantisation);
  feed(11025.0);
  EXPECT_FALSE(std::isfinite(meter.LastUncertaintyPercent()));
}

TEST(UncertaintyText, ParsesTolerancesAndFormatsPercents) {
  struct Parse {
    const char* text;
    bool ok;
    double percent;
  } parses[] = {{"0.1", true, 0.1},   {"0.05%", true, 0.05}, {"0", true, 0.0},
                {"100", true, 100.0}, {"", false, 0},        {"%", false, 0},
                {"-0.1", false, 0},   {"101", false, 0},     {"0.1 %", false, 0},
                {"1e", false, 0},     {"nan", false, 0},     {"0,1", false, 0}};
  for (const Parse& p : parses) {
    SCOPED_TRACE(p.text);
    double v = -1.0;
    std::string error;
    EXPECT_EQ(precision::ParseTolerance(p.text, v, error), p.ok);
    if (p.ok) {
      EXPECT_EQ(v, p.percent);
    } else {
      EXPECT_NE(error.find(std::string("\"") + p.text + "\""), std::string::npos) << error;
    }
  }
  struct Format {
    double percent;
    const char* text;
  } formats[] = {{0.0083, "0.008"}, {0.00001, "0.001"},
                 {0.0, "0.001"},    {0.1234, "0.12"},
                 {0.996, "1.0"},    {1.26, "1.3"},
                 {23.4, "23"},      {150.0, "150"},
                 {-1.0, "-----"},   {std::numeric_limits<double>::quiet_NaN(), "-----"}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.percent);
    EXPECT_EQ(precision::FormatPercent(f.percent), f.text);
  }
}

}  // namespace
