#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "engine/sweep/Speaker.h"
#include "engine/sweep/Sweep.h"
#include "engine/sweep/SweepRunner.h"

namespace {

using sweep::Complex;
constexpr double kPi = std::numbers::pi;
constexpr int kFrames = 16384;
constexpr double kRate = 44100.0;
constexpr double kBinWidth = kRate / kFrames;

TEST(SweepPoints, LogSpacedIntegerFrequenciesWithoutRepeats) {
  std::vector<int> points;
  std::string error;
  ASSERT_TRUE(sweep::LogPoints(20, 20000, 61, points, error)) << error;
  ASSERT_EQ(points.size(), 61u);
  EXPECT_EQ(points.front(), 20);
  EXPECT_EQ(points.back(), 20000);
  for (size_t i = 1; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(points[i], points[i - 1]);
    // A decade in 20 steps: each point 10^(1/20) above the one before, within rounding.
    const double ideal = 20.0 * std::pow(1000.0, static_cast<double>(i) / 60.0);
    EXPECT_NEAR(points[i], ideal, 0.5 + 1e-9);
  }
  // A narrow span: the integers it holds, each once.
  ASSERT_TRUE(sweep::LogPoints(20, 25, 61, points, error));
  EXPECT_EQ(points, (std::vector<int>{20, 21, 22, 23, 24, 25}));
}

TEST(SweepPoints, BadSpansAreRefusedWithAReason) {
  const struct {
    int from, to, count;
  } cases[] = {{19, 1000, 10},   {20, 20001, 10}, {1000, 1000, 10},
               {2000, 1000, 10}, {20, 20000, 1},  {20, 20000, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " x" << c.count);
    std::vector<int> points{1};
    std::string error;
    EXPECT_FALSE(sweep::LogPoints(c.from, c.to, c.count, points, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(SweepLevel, TheLevelSearchBandAndTarget) {
  const struct {
    int peak, volume;
    bool accepted;
    int next;
    bool clipped, low, high;
  } cases[] = {
      {13107, 64, true, 64, false, false, false},  // band edges are inside
      {26214, 64, true, 64, false, false, false}, {19661, 30, true, 30, false, false, false},
      {9830, 40, false, 80, false, false, false},  // half the target: twice the volume
      {0, 64, false, 100, false, false, false},    // no signal: full volume
      {5000, 100, true, 100, false, true, false},  // already at full volume: marked
      {32768, 64, false, 32, true, false, false},  // clipped: halve, the peak says nothing
      {30000, 1, true, 1, false, false, true},     // already at the bottom
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "peak " << c.peak << " at " << c.volume << " %");
    const sweep::LevelJudgement j = sweep::JudgeLevel(c.peak, c.volume);
    EXPECT_EQ(j.accepted, c.accepted);
    EXPECT_EQ(j.volume, c.next);
    EXPECT_EQ(j.clipped, c.clipped);
    EXPECT_EQ(j.tooLow, c.low);
    EXPECT_EQ(j.tooHigh, c.high);
  }
}

TEST(SweepLine, FindsTheToneBelowTheMetersLowestSearchLine) {
  // 20 Hz is line 7.4: below the meter's floor of line 30 yet found here.
  std::vector<double> re(kFrames / 2, 0.0), im(kFrames / 2, 0.0);
  re[7] = 5.0;
  re[6] = 3.0;
  im[8] = 4.0;
  EXPECT_EQ(sweep::BestLine(re.data(), im.data(), kFrames / 2, 20.0, kBinWidth), 7);
  // A tie keeps the tone's own line.
  re[8] = 3.0;  // |line 8| = 5 as well
  EXPECT_EQ(sweep::BestLine(re.data(), im.data(), kFrames / 2, 20.0, kBinWidth), 7);
  // The search never leaves the spectrum at the top.
  re.assign(kFrames / 2, 0.0);
  re[kFrames / 2 - 1] = 1.0;
  EXPECT_EQ(sweep::BestLine(re.data(), im.data(), kFrames / 2, 22049.0, kBinWidth),
            kFrames / 2 - 1);
}

// A synthetic card and circuit: the tone at `volume` drives the reference in
// series with the leads and a load; the left input sees the lead ends through
// a channel of its own gain and delay. Exact phasors, 16-bit rounding.
struct Rig {
  double reference = 10000.0;
  std::function<Complex(double)> load = [](double) { return Complex(1000.0, 0.0); };
  Complex leadsSeries{0.0, 0.0};    // ohm, in series with the load
  Complex leadsParallel{0.0, 0.0};  // siemens, across the lead ends
  double leftGain = 1.0;
  double leftDelay = 0.0;       // seconds
  double fullScaleDrive = 0.9;  // drive at 100 % volume, of full scale
  int hz = 1000;
  int volume = 100;
  std::vector<int16_t> left = std::vector<int16_t>(kFrames), right = std::vector<int16_t>(kFrames);
  int peakRight = 0;
  double phase0 = 0.3;
  // Half an LSB of rms noise on both inputs, as every real card has: it keeps
  // the 16-bit rounding of a small signal from turning into distortion.
  std::mt19937 rng{1};
  std::normal_distribution<double> dither{0.0, 0.5};

  Complex LeadEnds(double f) const {
    const Complex z = load(f);
    const Complex series = std::isinf(z.real()) ? z : z + leadsSeries;
    if (std::isinf(series.real())) return leadsParallel == Complex{} ? series : 1.0 / leadsParallel;
    return 1.0 / (1.0 / series + leadsParallel);
  }
  void Render() {
    const double amp = fullScaleDrive * 32767.0 * volume / 100.0;
    const Complex ze = LeadEnds(hz);
    const Complex divider = std::isinf(ze.real()) ? Complex(1.0, 0.0) : ze / (reference + ze);
    const double w = 2.0 * kPi * hz;
    peakRight = 0;
    for (int n = 0; n < kFrames; ++n) {
      const double t = n / kRate;
      const double r = amp * std::sin(w * t + phase0);
      const double l = leftGain * amp * std::abs(divider) *
                       std::sin(w * (t - leftDelay) + phase0 + std::arg(divider));
      right[n] = static_cast<int16_t>(std::lround(std::clamp(r + dither(rng), -32768.0, 32767.0)));
      left[n] = static_cast<int16_t>(std::lround(std::clamp(l + dither(rng), -32768.0, 32767.0)));
      peakRight = std::max(peakRight, std::abs(static_cast<int>(right[n])));
    }
    phase0 += 0.7;  // buffers do not start at the same phase
  }
  // Runs a whole sweep; returns the buffers it took.
  int Run(sweep::Runner& runner, sweep::Run kind, const std::vector<int>& points,
          sweep::Calibration& cal, int startVolume = 64, int averages = 2) {
    sweep::Request request;
    std::string error;
    EXPECT_TRUE(runner.Start(kind, points, averages, startVolume, reference, cal, request, error))
        << error;
    int buffers = 0;
    while (runner.Running() && buffers < 10000) {
      if (request.retune) {
        hz = request.hz;
        volume = request.volume;
      }
      Render();
      request = runner.OnBuffer(left.data(), right.data(), kFrames, peakRight, kBinWidth);
      ++buffers;
    }
    EXPECT_FALSE(runner.Running());
    return buffers;
  }
};

Complex SeriesRl(double r, double l, double f) {
  return Complex(r, 2.0 * kPi * f * l);
}
Complex SeriesRc(double r, double c, double f) {
  return Complex(r, -1.0 / (2.0 * kPi * f * c));
}

TEST(SweepRunner, MeasuresEveryPointFromTwentyHertzToTwentyKilohertz) {
  const struct {
    const char* name;
    std::function<Complex(double)> load;
  } loads[] = {
      {"1 kOhm", [](double) { return Complex(1000.0, 0.0); }},
      {"100 nF + 10 Ohm", [](double f) { return SeriesRc(10.0, 100e-9, f); }},
      {"10 mH + 5 Ohm", [](double f) { return SeriesRl(5.0, 10e-3, f); }},
      {"1k || 1u", [](double f) { return 1.0 / (1.0 / 1000.0 + Complex(0, 2 * kPi * f * 1e-6)); }},
  };
  std::vector<int> points;
  std::string error;
  ASSERT_TRUE(sweep::LogPoints(20, 20000, 13, points, error));
  for (const auto& c : loads) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.load = c.load;
    sweep::Runner runner;
    sweep::Calibration none;
    const int buffers = rig.Run(runner, sweep::Run::kMeasure, points, none);
    ASSERT_EQ(runner.Results().size(), points.size());
    // One settling buffer and two measured ones per point once the level holds.
    EXPECT_LE(buffers, static_cast<int>(points.size()) * 3 + 2 * 2);
    for (const sweep::Point& p : runner.Results()) {
      SCOPED_TRACE(p.hz);
      const Complex truth = c.load(p.hz);
      // The left input's amplitude in LSB: the smaller it is, the more its
      // noise and rounding weigh (1e-3 of |Z| at 40 LSB).
      const double leftLsb = 0.9 * 32767 * p.volume / 100 * std::abs(truth / (10000.0 + truth));
      const double tolerance = 2e-4 + 0.04 / leftLsb;
      EXPECT_NEAR(std::abs(p.z) / std::abs(truth), 1.0, tolerance);
      EXPECT_NEAR(std::arg(p.z), std::arg(truth), tolerance);
      EXPECT_EQ(p.flags, sweep::kFlagUncalibrated);
    }
  }
}

TEST(SweepRunner, TheLevelRuleBringsAClippedDriveIntoTheBand) {
  Rig rig;
  rig.fullScaleDrive = 2.0;  // 100 % would clip hard: 50 % is full scale
  std::vector<int> points{100, 1000};
  sweep::Runner runner;
  sweep::Calibration none;
  rig.Run(runner, sweep::Run::kMeasure, points, none, 100);
  ASSERT_EQ(runner.Results().size(), 2u);
  for (const sweep::Point& p : runner.Results()) {
    SCOPED_TRACE(p.hz);
    // The accepted volume puts the drive between 40 % and 80 % of full scale.
    const double peak = 2.0 * p.volume / 100.0;
    EXPECT_GE(peak, 0.4);
    EXPECT_LE(peak, 0.8);
    EXPECT_EQ(p.flags & sweep::kFlagClipped, 0u);
    EXPECT_NEAR(std::abs(p.z), 1000.0, 1.0);
  }
  // No drive at all: the point is measured at full volume and marked too low.
  Rig dead;
  dead.fullScaleDrive = 0.1;
  sweep::Runner deadRunner;
  dead.Run(deadRunner, sweep::Run::kMeasure, {1000}, none, 64);
  ASSERT_EQ(deadRunner.Results().size(), 1u);
  EXPECT_EQ(deadRunner.Results()[0].volume, 100);
  EXPECT_NE(deadRunner.Results()[0].flags & sweep::kFlagTooLow, 0u);
}

TEST(SweepRunner, CalibrationRemovesLeadsAndAChannelMismatch) {
  std::vector<int> points;
  std::string error;
  ASSERT_TRUE(sweep::LogPoints(20, 20000, 9, points, error));
  Rig rig;
  rig.leftGain = std::pow(10.0, -0.25 / 20.0);
  rig.leftDelay = 2e-6;
  const auto leads = [](double f) { return Complex(0.2, 2 * kPi * f * 0.5e-6); };
  const auto stray = [](double f) {
    return Complex(2 * kPi * f * 30e-12 * 0.01, 2 * kPi * f * 30e-12);
  };
  const auto part = [](double f) { return SeriesRl(8.0, 1e-3, f); };

  sweep::Calibration cal;
  sweep::Runner runner;
  // Channels: the reference bridged, both inputs see the drive.
  rig.reference = 1e-9;
  rig.load = [](double) { return Complex(1.0, 0.0); };
  rig.Run(runner, sweep::Run::kChannels, points, cal);
  rig.reference = 10000.0;
  // Open, then short, with the leads' own impedance on every point.
  auto leadsAt = [&](double f, Complex load) {
    const Complex series = std::isinf(load.real()) ? load : load + leads(f);
    return std::isinf(series.real()) ? 1.0 / stray(f) : 1.0 / (1.0 / series + stray(f));
  };
  rig.load = [&](double f) { return leadsAt(f, Complex(INFINITY, 0.0)); };
  rig.Run(runner, sweep::Run::kOpen, points, cal);
  rig.load = [&](double f) { return leadsAt(f, Complex(0.0, 0.0)); };
  rig.Run(runner, sweep::Run::kShort, points, cal);
  EXPECT_TRUE(cal.hasChannels && cal.hasOpen && cal.hasShort);

  rig.load = [&](double f) { return leadsAt(f, part(f)); };
  rig.Run(runner, sweep::Run::kMeasure, points, cal);
  sweep::Runner uncorrected;
  sweep::Calibration none;
  rig.Run(uncorrected, sweep::Run::kMeasure, points, none);
  ASSERT_EQ(runner.Results().size(), points.size());
  double worstRaw = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    const sweep::Point& p = runner.Results()[i];
    SCOPED_TRACE(p.hz);
    EXPECT_EQ(p.flags, 0u);
    const Complex truth = part(p.hz);
    EXPECT_NEAR(std::abs(p.z) / std::abs(truth), 1.0, 2e-3);
    EXPECT_NEAR(std::arg(p.z) * 180 / kPi, std::arg(truth) * 180 / kPi, 0.1);
    worstRaw = std::max(worstRaw, std::abs(uncorrected.Results()[i].z / truth - 1.0));
  }
  // Without the calibration the same rig is far off (the fixture shows a fault).
  EXPECT_GT(worstRaw, 0.02);
}

TEST(SweepRunner, ANewChannelCalibrationDropsOpenAndShort) {
  Rig rig;
  sweep::Calibration cal;
  sweep::Runner runner;
  rig.load = [](double) { return Complex(0.0, 0.0); };
  rig.Run(runner, sweep::Run::kShort, {100, 1000}, cal);
  EXPECT_TRUE(cal.hasShort);
  rig.reference = 1e-9;
  rig.Run(runner, sweep::Run::kChannels, {100, 1000}, cal);
  EXPECT_TRUE(cal.hasChannels);
  EXPECT_FALSE(cal.hasShort);
  // Other points start a new table.
  cal.UsePoints({200, 2000});
  EXPECT_TRUE(cal.Empty());
}

// Each point's stated uncertainty covers the true |Z| about as often as an
// expanded (k = 2) uncertainty should, with the scatter of the calibration's
// own sweeps in it where the short dominates.
TEST(SweepRunner, PointUncertaintiesCoverTheTrueMagnitude) {
  const struct {
    const char* name;
    Complex load;
    bool calibrate;
  } cases[] = {
      {"1 kOhm, uncalibrated", {1000.0, 0.0}, false},
      {"2 Ohm behind calibrated leads", {2.0, 0.0}, true},
  };
  const std::vector<int> points{100, 1000, 10000};
  const auto leads = [](double f) { return Complex(0.2, 2 * kPi * f * 0.5e-6); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int covered = 0, total = 0;
    for (int run = 0; run < 30; ++run) {
      Rig rig;
      rig.rng.seed(100 + run);
      rig.dither = std::normal_distribution<double>(0.0, 30.0);
      sweep::Calibration cal;
      sweep::Runner runner;
      if (c.calibrate) {
        rig.load = [&](double f) { return leads(f); };
        rig.Run(runner, sweep::Run::kShort, points, cal, 64, 6);
        ASSERT_TRUE(cal.hasShort);
        EXPECT_GT(cal.shortSem[1], 0.0);
      }
      const Complex part = c.load;
      rig.load = [&](double f) { return c.calibrate ? part + leads(f) : part; };
      rig.Run(runner, sweep::Run::kMeasure, points, cal, 64, 6);
      for (const sweep::Point& p : runner.Results()) {
        ASSERT_TRUE(std::isfinite(p.uncertaintyPercent)) << p.hz;
        ++total;
        if (std::abs(std::abs(p.z) / std::abs(part) - 1.0) * 100.0 <= p.uncertaintyPercent) {
          ++covered;
        }
      }
    }
    // 90 points: a true 95 % gives 81..90 of them; a scatter or a calibration
    // left out would give far fewer, an interval twice too wide all.
    EXPECT_GE(covered, 0.85 * total) << covered << " of " << total;
    EXPECT_LE(covered, total - 1) << covered << " of " << total;
  }
}

TEST(SweepTable, RoundTripAndColumns) {
  std::vector<sweep::Point> points = {
      {20, Complex(8.25, 1.5), 0, 64},
      {1000, Complex(100.0, -1591.5494309189535), sweep::kFlagUncalibrated | sweep::kFlagClipped,
       32},
  };
  points[0].uncertaintyPercent = 0.0125;
  const std::string text = sweep::FormatTable(points);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag,"
            "uncertainty_percent");
  // The header and one row a point, nothing between or after them.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.find('#'), std::string::npos);
  // An inductive point has no capacitance and a capacitive one no inductance.
  const double ls = 1.5 / (2 * kPi * 20), cs = 1.0 / (2 * kPi * 1000 * 1591.5494309189535);
  EXPECT_NE(text.find("," + sweep::FormatNumber(ls) + ",,"), std::string::npos);
  EXPECT_NE(text.find(",," + sweep::FormatNumber(cs) + ","), std::string::npos);
  EXPECT_NE(text.find(",clipped+uncalibrated,\n"), std::string::npos);  // no uncertainty
  EXPECT_NE(text.find(",ok," + sweep::FormatNumber(0.0125) + "\n"), std::string::npos);

  std::vector<sweep::Point> back;
  std::string error;
  ASSERT_TRUE(sweep::ParseTable(text, back, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].hz, points[i].hz);
    EXPECT_EQ(back[i].z, points[i].z);  // 17 digits: exact
    EXPECT_EQ(back[i].flags, points[i].flags);
  }
  EXPECT_EQ(back[0].uncertaintyPercent, 0.0125);
  EXPECT_TRUE(std::isnan(back[1].uncertaintyPercent));
  // A table saved before the uncertainty column reads as well.
  ASSERT_TRUE(sweep::ParseTable(
      "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag\n"
      "20,1,2,3,4,5,6,,,7,8,ok\n",
      back, error))
      << error;
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].z, Complex(1.0, 2.0));
  EXPECT_TRUE(std::isnan(back[0].uncertaintyPercent));
}

TEST(SweepTable, TheParametersGoToTheirOwnFileAndOldTablesWithThemInsideStillRead) {
  EXPECT_EQ(sweep::FormatParameters({{"fs_hz", "48.1"}, {"warning", "few points, fit weak"}},
                                    "woofer.csv"),
            "# the parameters of the sweep in woofer.csv\nfs_hz = 48.1\n"
            "warning = few points, fit weak\n");
  EXPECT_EQ(sweep::ParametersPath("out/woofer.csv"), "out/woofer.csv.params");

  // Saved by earlier versions: the notes between the header and the points.
  const std::string old =
      "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag\n"
      "# model = lossy\n# fs_hz = 48.1\n"
      "20,8.25,1.5,8.38,10.3,8.25,1.5,0.0119,,5.5,0.18,ok\n"
      "# a note further down\n"
      "1000,100,-1591.5,1594.6,-86.4,100,-1591.5,,1e-07,0.0628,15.9,clipped\n";
  std::vector<sweep::Point> back;
  std::string error;
  ASSERT_TRUE(sweep::ParseTable(old, back, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].hz, 20);
  EXPECT_EQ(back[0].z, Complex(8.25, 1.5));
  EXPECT_EQ(back[1].z, Complex(100, -1591.5));
  EXPECT_EQ(back[1].flags, sweep::kFlagClipped);
}

TEST(SweepTable, BadTablesAreRefused) {
  const char* cases[] = {
      "",
      "block,peak\n1,2\n",
      "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag\n",
      "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag\n"
      "20,1,2\n",
      "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag\n"
      "abc,1,2,3,4,5,6,,,7,8,ok\n",
      "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag\n"
      "5,1,2,3,4,5,6,,,7,8,ok\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::vector<sweep::Point> points;
    std::string error;
    EXPECT_FALSE(sweep::ParseTable(text, points, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(SweepCalibrationText, RoundTripAmongOtherLinesAndBadLines) {
  sweep::Calibration cal;
  cal.UsePoints({20, 1000, 20000});
  cal.hasOpen = cal.hasShort = true;
  cal.openAdmittance[1] = Complex(1.25e-9, 1.2566e-7);
  cal.shortImpedance[2] = Complex(0.05, 0.0377);
  cal.channelRatio[0] = Complex(0.97, -0.001);
  const std::string text = "# other\nreference_ohm 9950\n" + sweep::FormatCalibration(cal);
  sweep::Calibration back;
  std::string error;
  ASSERT_TRUE(sweep::ParseCalibration(text, back, error)) << error;
  EXPECT_EQ(back.points, cal.points);
  EXPECT_EQ(back.openAdmittance, cal.openAdmittance);
  EXPECT_EQ(back.shortImpedance, cal.shortImpedance);
  EXPECT_EQ(back.channelRatio, cal.channelRatio);
  EXPECT_TRUE(back.hasOpen && back.hasShort && !back.hasChannels);

  const char* bad[] = {
      "sweep_point 20 0 0 0 0 1 0\n",                               // no header
      "sweep_calibration 2 1 1 0\nsweep_point 20 0 0 0 0 1 0\n",    // one point missing
      "sweep_calibration 1 1 1 0\nsweep_point 20 0 0 0 0 1\n",      // a number missing
      "sweep_calibration 1 1 1 0\nsweep_point 20 0 nan 0 0 1 0\n",  // not finite
      "sweep_calibration 2 1 1 0\nsweep_point 30 0 0 0 0 1 0\nsweep_point 20 0 0 0 0 1 0\n",
  };
  for (const char* t : bad) {
    SCOPED_TRACE(t);
    sweep::Calibration c;
    EXPECT_FALSE(sweep::ParseCalibration(t, c, error));
  }
}

struct Driver {
  const char* name;
  sweep::SpeakerParameters p;
};

sweep::SpeakerParameters Make(double re, double le, double fs, double qms, double qes) {
  sweep::SpeakerParameters p;
  p.re = re;
  p.le = le;
  p.fs = fs;
  p.qms = qms;
  p.qes = qes;
  p.qts = qms * qes / (qms + qes);
  return p;
}

TEST(SpeakerFit, RecoversTheLumpedModelOfSeveralDrivers) {
  const Driver drivers[] = {
      {"woofer", Make(6.2, 0.4e-3, 48.0, 3.1, 0.45)},
      {"midrange", Make(3.4, 0.12e-3, 95.0, 5.5, 0.8)},
      {"full range", Make(7.1, 0.05e-3, 160.0, 2.2, 1.4)},
      {"subwoofer", Make(3.6, 2.5e-3, 22.0, 8.0, 0.33)},
  };
  std::vector<int> hz;
  std::string error;
  ASSERT_TRUE(sweep::LogPoints(10 + 10, 20000, 61, hz, error));
  for (const bool noisy : {false, true}) {
    for (const Driver& d : drivers) {
      SCOPED_TRACE(testing::Message() << d.name << (noisy ? " with noise" : ""));
      std::mt19937 rng(42);
      std::normal_distribution<double> noise(0.0, 2e-3);  // 0.2 % of |Z| per component
      std::vector<sweep::Point> points;
      for (double f : hz) {
        Complex z = sweep::SpeakerImpedance(d.p, f);
        if (noisy) z += std::abs(z) * Complex(noise(rng), noise(rng));
        points.push_back({f, z, 0, 64});
      }
      sweep::SpeakerParameters fit;
      ASSERT_TRUE(sweep::FitSpeaker(points, 0.0, fit, error)) << error;
      const double tol = noisy ? 0.03 : 1e-4;
      EXPECT_NEAR(fit.re / d.p.re, 1.0, noisy ? 0.01 : 1e-4);
      EXPECT_NEAR(fit.fs / d.p.fs, 1.0, noisy ? 0.01 : 1e-4);
      EXPECT_NEAR(fit.qms / d.p.qms, 1.0, tol);
      EXPECT_NEAR(fit.qes / d.p.qes, 1.0, tol);
      EXPECT_NEAR(fit.qts / d.p.qts, 1.0, tol);
      EXPECT_NEAR(fit.le / d.p.le, 1.0, noisy ? 0.05 : 1e-3);
      // The curve method alone is the starting point, not the answer: the fit
      // must not be worse than it.
      EXPECT_LE(std::fabs(fit.fs / d.p.fs - 1.0), std::fabs(fit.fsCurve / d.p.fs - 1.0) + 1e-9);
    }
  }
}

TEST(SpeakerFit, AddedMassGivesMovingMassAndVas) {
  const sweep::SpeakerParameters free = Make(6.2, 0.4e-3, 48.0, 3.1, 0.45);
  const double mms = 0.012, added = 0.005, sd = 0.0133;  // 12 g, 5 g, 133 cm²
  const double fsLoaded = free.fs * std::sqrt(mms / (mms + added));
  sweep::AddedMassResult r;
  std::string error;
  ASSERT_TRUE(sweep::AddedMass(free, fsLoaded, added, sd, r, error)) << error;
  EXPECT_NEAR(r.mms, mms, 1e-12);
  const double cms = 1.0 / std::pow(2 * kPi * free.fs, 2) / mms;
  EXPECT_NEAR(r.cms / cms, 1.0, 1e-9);
  EXPECT_NEAR(r.vas / (1.204 * 343.0 * 343.0 * sd * sd * cms), 1.0, 1e-9);
  EXPECT_NEAR(r.bl, std::sqrt(2 * kPi * free.fs * mms * free.re / free.qes), 1e-9);
  EXPECT_FALSE(sweep::AddedMass(free, free.fs * 1.1, added, sd, r, error));
  EXPECT_FALSE(sweep::AddedMass(free, fsLoaded, 0.0, sd, r, error));
}

TEST(SpeakerFit, WhatIsNoLoudspeakerIsRefused) {
  std::vector<int> hz;
  std::string error;
  ASSERT_TRUE(sweep::LogPoints(20, 20000, 31, hz, error));
  const struct {
    const char* name;
    std::function<Complex(double)> z;
  } cases[] = {
      {"a resistor", [](double) { return Complex(8.0, 0.0); }},
      {"a coil: maximum at the top end", [](double f) { return SeriesRl(1.0, 1e-3, f); }},
      {"resonance below the sweep",
       [](double f) { return sweep::SpeakerImpedance(Make(6.0, 0.0, 10.0, 3.0, 0.5), f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sweep::Point> points;
    for (double f : hz) points.push_back({f, c.z(f), 0, 64});
    sweep::SpeakerParameters fit;
    EXPECT_FALSE(sweep::FitSpeaker(points, 0.0, fit, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
