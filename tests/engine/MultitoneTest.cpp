#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "engine/sweep/FastRunner.h"
#include "engine/sweep/Multitone.h"
#include "engine/sweep/Sweep.h"

namespace {

using sweep::Complex;
constexpr double kPi = std::numbers::pi;
constexpr int kFrames = sweep::kMultitonePeriod;
constexpr double kRate = 44100.0;

sweep::MultitonePlan Plan(int from = 20, int to = 20000, int points = 61) {
  sweep::MultitonePlan plan;
  std::string error;
  EXPECT_TRUE(sweep::PlanMultitone(from, to, points, kRate, kFrames, plan, error)) << error;
  return plan;
}

TEST(MultitonePlan, TonesOnFreeLinesAwayFromTheMains) {
  const struct {
    int from, to, points;
  } cases[] = {{20, 20000, 61}, {20, 20000, 200}, {100, 1000, 50}, {20, 200, 20}, {5000, 6000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " x" << c.points);
    const sweep::MultitonePlan plan = Plan(c.from, c.to, c.points);
    ASSERT_EQ(plan.lines.size(), static_cast<size_t>(c.points));
    ASSERT_EQ(plan.phases.size(), plan.lines.size());
    const double bin = kRate / kFrames;
    EXPECT_GE(plan.Hz(0), c.from);
    EXPECT_LE(plan.Hz(plan.lines.size() - 1), c.to);
    for (size_t i = 0; i < plan.lines.size(); ++i) {
      SCOPED_TRACE(i);
      if (i > 0) {
        EXPECT_GE(plan.lines[i] - plan.lines[i - 1], 2);  // a free line between
      }
      // No tone within 1.5 lines of a harmonic of 50 or 60 Hz.
      for (const double mains : {50.0, 60.0}) {
        const double h = std::round(plan.Hz(i) / mains);
        if (h >= 1) {
          EXPECT_GT(std::fabs(plan.Hz(i) - h * mains), 1.5 * bin);
        }
      }
    }
    // The free lines carry no tone and no mains; each tone has one beside it.
    for (const int f : plan.noiseLines) {
      EXPECT_FALSE(std::binary_search(plan.lines.begin(), plan.lines.end(), f)) << f;
      EXPECT_FALSE(sweep::IsMainsLine(f, bin)) << f;
    }
    for (const int k : plan.lines) {
      const bool beside =
          std::binary_search(plan.noiseLines.begin(), plan.noiseLines.end(), k - 1) ||
          std::binary_search(plan.noiseLines.begin(), plan.noiseLines.end(), k + 1);
      EXPECT_TRUE(beside || sweep::IsMainsLine(k - 1, bin) || sweep::IsMainsLine(k + 1, bin)) << k;
    }
  }
  // Where there is room, each tone is on the line nearest its log-spaced frequency.
  const sweep::MultitonePlan plan = Plan();
  for (size_t i = 40; i < plan.lines.size(); ++i) {
    const double target = 20.0 * std::pow(1000.0, static_cast<double>(i) / 60.0);
    EXPECT_NEAR(plan.Hz(i), target, 4.0 * kRate / kFrames) << i;  // or moved off the mains
  }
  EXPECT_GE(plan.lines.back(), static_cast<int>(20000.0 / (kRate / kFrames)) - 3);
}

TEST(MultitonePlan, SpansThatCannotHoldTheTonesAreRefused) {
  const struct {
    int from, to, points;
    const char* says;
  } cases[] = {{19, 1000, 10, "within"}, {20, 20001, 10, "within"}, {1000, 1000, 10, "below"},
               {20, 20000, 1, "2 to"},   {20, 40, 10, "only"},      {1000, 1100, 30, "only"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " x" << c.points);
    sweep::MultitonePlan plan;
    std::string error;
    EXPECT_FALSE(sweep::PlanMultitone(c.from, c.to, c.points, kRate, kFrames, plan, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(MultitoneSignal, NewmanPhasesKeepTheTonesFromAddingUpInPhase) {
  for (const int points : {20, 61, 200}) {
    SCOPED_TRACE(points);
    const sweep::MultitonePlan plan = Plan(20, 20000, points);
    const double inPhase =
        sweep::CrestFactor(sweep::MultitoneSum(plan, std::vector<double>(plan.lines.size(), 0.0)));
    EXPECT_NEAR(inPhase, std::sqrt(2.0 * points), 1e-6);
    // Measured: 3.82 (20 tones), 3.98 (61), 4.44 (200).
    EXPECT_LT(plan.crestFactor, 4.6);
    EXPECT_LT(plan.crestFactor, 0.65 * inPhase);
    EXPECT_EQ(plan.crestFactor, sweep::CrestFactor(sweep::MultitoneSum(plan, plan.phases)));
    // The played period peaks at -1 dBFS, and holds each tone at its amplitude.
    const std::vector<int16_t> samples = sweep::MultitoneSamples(plan);
    ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames));
    int peak = 0;
    for (const int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_NEAR(peak, sweep::kPeakFraction * 32768.0, 1.0);
    const size_t t = plan.lines.size() / 2;
    Complex line{0.0, 0.0};
    for (int j = 0; j < kFrames; ++j) {
      line += static_cast<double>(samples[j]) *
              std::polar(1.0, -2.0 * kPi * plan.lines[t] * j / kFrames);
    }
    EXPECT_NEAR(std::abs(line) * 2.0 / kFrames, plan.amplitude, 0.01);
    EXPECT_NEAR(std::remainder(std::arg(line) - plan.phases[t], 2.0 * kPi), 0.0, 1e-4);
  }
}

// A synthetic card and circuit for the periodic excitation: the right input is
// the drive, the left the lead ends' divider seen through a channel of its own
// gain and delay, each tone exact as a phasor; noise (seeded) on both inputs,
// 16-bit rounding.
struct Loop {
  sweep::MultitonePlan plan = Plan();
  double reference = 10000.0;
  std::function<Complex(double)> load = [](double) { return Complex(1000.0, 0.0); };
  Complex leadsSeries{0.0, 0.0};
  Complex leadsParallel{0.0, 0.0};
  double leftGain = 1.0;
  double leftDelay = 0.0;
  double volume = 0.7;  // the drive's peak, of the played period's
  // Half an LSB of rms noise on both inputs, as every real card has: without
  // it the rounding of a period repeated exactly would be the same in every
  // period, a distortion that no averaging takes out.
  double noiseRms = 0.5;
  std::mt19937 rng{7};
  std::vector<int16_t> left = std::vector<int16_t>(kFrames), right = std::vector<int16_t>(kFrames);
  int peakRight = 0;

  Complex LeadEnds(double f) const {
    const Complex z = load(f);
    const Complex series = std::isinf(z.real()) ? z : z + leadsSeries;
    if (std::isinf(series.real())) return leadsParallel == Complex{} ? series : 1.0 / leadsParallel;
    return series / (1.0 + series * leadsParallel);
  }
  Complex Divider(double f, bool bridged) const {
    const Complex channel = leftGain * std::polar(1.0, -2.0 * kPi * f * leftDelay);
    if (bridged) return channel;
    const Complex z = LeadEnds(f);
    return channel * (std::isinf(z.real()) ? Complex(1.0, 0.0) : z / (reference + z));
  }
  // One period as the inputs record it.
  void Record(bool bridged = false) {
    std::vector<double> l(kFrames, 0.0), r(kFrames, 0.0);
    const double a = plan.amplitude * volume;
    for (size_t t = 0; t < plan.lines.size(); ++t) {
      const Complex h = Divider(plan.Hz(t), bridged);
      for (int j = 0; j < kFrames; ++j) {
        const double angle =
            2.0 * kPi * static_cast<double>((int64_t{plan.lines[t]} * j) % kFrames) / kFrames +
            plan.phases[t];
        r[j] += a * std::cos(angle);
        l[j] += a * std::abs(h) * std::cos(angle + std::arg(h));
      }
    }
    std::normal_distribution<double> noise(0.0, noiseRms > 0.0 ? noiseRms : 1.0);
    peakRight = 0;
    for (int j = 0; j < kFrames; ++j) {
      const double nl = noiseRms > 0.0 ? noise(rng) : 0.0, nr = noiseRms > 0.0 ? noise(rng) : 0.0;
      left[j] = static_cast<int16_t>(std::clamp(std::round(l[j] + nl), -32768.0, 32767.0));
      right[j] = static_cast<int16_t>(std::clamp(std::round(r[j] + nr), -32768.0, 32767.0));
      peakRight = std::max(peakRight, std::abs(static_cast<int>(right[j])));
    }
  }
  // A whole run: settling, level, then the periods; returns the requests' count.
  int Run(sweep::FastRunner& runner, sweep::Run kind, sweep::FastCalibration& calibration,
          int periods, bool bridged = false) {
    sweep::FastRequest first;
    std::string error;
    EXPECT_TRUE(
        runner.Start(kind, plan, periods, 50, reference, kFrames, calibration, first, error))
        << error;
    EXPECT_TRUE(first.play);
    int buffers = 0;
    for (;;) {
      Record(bridged);
      ++buffers;
      const sweep::FastRequest r = runner.OnBuffer(left.data(), right.data(), kFrames, peakRight);
      if (r.finished || buffers > 100) break;
    }
    return buffers;
  }
};

Complex SeriesRl(double f) {
  return Complex(8.0, 2.0 * kPi * f * 1e-3);
}
Complex Capacitor(double f) {
  return 1.0 / Complex(0.0, 2.0 * kPi * f * 100e-9);
}
Complex ParallelRc(double f) {
  return 1.0 / (1.0 / 47000.0 + Complex(0.0, 2.0 * kPi * f * 1e-9));
}

TEST(FastSweep, ALoopOfExactPhasorsGivesTheImpedanceAtEveryLine) {
  const struct {
    const char* name;
    Complex (*load)(double);
    double reference;
  } cases[] = {{"8 ohm + 1 mH", SeriesRl, 100.0},
               {"100 nF", Capacitor, 1000.0},
               {"47k | 1 nF", ParallelRc, 10000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    loop.load = c.load;
    loop.reference = c.reference;
    sweep::FastRunner runner;
    sweep::FastCalibration none;
    // Two buffers settle, the third is judged (in the band) and is the first of four.
    EXPECT_EQ(loop.Run(runner, sweep::Run::kMeasure, none, 4), sweep::kFastSettleBuffers + 4);
    ASSERT_EQ(runner.Results().size(), loop.plan.lines.size());
    for (size_t i = 0; i < runner.Results().size(); ++i) {
      SCOPED_TRACE(i);
      const sweep::Point& p = runner.Results()[i];
      EXPECT_EQ(p.hz, loop.plan.Hz(i));
      const Complex truth = c.load(p.hz);
      // Exact but for the inputs' 16-bit rounding, which the stated uncertainty covers.
      const double u = runner.Info()[i].uncertainty;
      EXPECT_LT(u, 1e-3);
      EXPECT_LT(std::abs(p.z - truth) / std::abs(truth), 4.0 * u);
      EXPECT_EQ(p.flags, sweep::kFlagUncalibrated);  // nothing else: level, clipping, noise fine
    }
  }
}

TEST(FastSweep, ItsOwnCalibrationTakesOutChannelsAndLeads) {
  Loop loop;
  loop.reference = 100.0;
  loop.leftGain = 0.97;
  loop.leftDelay = 2e-6;
  loop.leadsSeries = Complex(0.5, 0.0);
  loop.leadsParallel = Complex(0.0, 1e-9);  // the open leads' stray, ~ 160 pF
  sweep::FastRunner runner;
  sweep::FastCalibration calibration;
  loop.Run(runner, sweep::Run::kChannels, calibration, 4, /*bridged=*/true);
  loop.load = [](double) { return Complex(INFINITY, 0.0); };
  loop.Run(runner, sweep::Run::kOpen, calibration, 4);
  loop.load = [](double) { return Complex(0.0, 0.0); };
  loop.Run(runner, sweep::Run::kShort, calibration, 4);
  EXPECT_TRUE(calibration.hasChannels && calibration.hasOpen && calibration.hasShort);
  EXPECT_TRUE(calibration.Fits(loop.plan));

  loop.load = SeriesRl;
  loop.Run(runner, sweep::Run::kMeasure, calibration, 4);
  ASSERT_EQ(runner.Results().size(), loop.plan.lines.size());
  double uncompensated = 0.0;
  for (size_t i = 0; i < runner.Results().size(); ++i) {
    SCOPED_TRACE(i);
    const sweep::Point& p = runner.Results()[i];
    const Complex truth = SeriesRl(p.hz);
    EXPECT_LT(std::abs(p.z - truth) / std::abs(truth), 5e-4);
    EXPECT_EQ(p.flags, 0u);
    uncompensated =
        std::max(uncompensated, std::abs(loop.LeadEnds(p.hz) - truth) / std::abs(truth));
  }
  EXPECT_GT(uncompensated, 2e-2);  // the leads and the channels were worth taking out

  // A new channel calibration drops open and short; another excitation does not use them.
  loop.Run(runner, sweep::Run::kChannels, calibration, 1, /*bridged=*/true);
  EXPECT_TRUE(calibration.hasChannels && !calibration.hasOpen && !calibration.hasShort);
  Loop other;
  other.plan = Plan(100, 10000, 30);
  other.Run(runner, sweep::Run::kMeasure, calibration, 1);
  for (const sweep::Point& p : runner.Results()) EXPECT_NE(p.flags & sweep::kFlagUncalibrated, 0u);
}

TEST(FastSweep, NoiseGivesAnHonestUncertaintyAndFlagsTonesUnderIt) {
  // A 10 k part with 10 k: every tone well above 3 LSB of noise; the spread
  // of the errors matches the uncertainty each point states.
  Loop loop;
  loop.load = [](double) { return Complex(10000.0, 0.0); };
  loop.noiseRms = 3.0;
  sweep::FastRunner runner;
  sweep::FastCalibration none;
  loop.Run(runner, sweep::Run::kMeasure, none, 4);
  double squares = 0.0, stated = 0.0, noisePower = 0.0;
  const double noiseDbfs = 20.0 * std::log10(6.0 / std::sqrt(kFrames) / 32768.0);
  for (size_t i = 0; i < runner.Results().size(); ++i) {
    const sweep::Point& p = runner.Results()[i];
    EXPECT_EQ(p.flags & sweep::kFlagNoisy, 0u) << i;
    EXPECT_GT(runner.Info()[i].snrDb, sweep::kNoiseMarginDb) << i;
    // 3 LSB rms of white noise: per line 3 * sqrt(n) rms, as a sine's peak 6 / sqrt(n).
    EXPECT_NEAR(runner.Info()[i].noiseDbfs, noiseDbfs, 6.0) << i;  // 16 samples of it
    noisePower += std::pow(10.0, runner.Info()[i].noiseDbfs / 10.0);
    squares += std::norm((p.z - 10000.0) / 10000.0);
    stated += std::pow(runner.Info()[i].uncertainty, 2);
    EXPECT_DOUBLE_EQ(p.uncertaintyPercent, 200.0 * runner.Info()[i].uncertainty) << i;  // k = 2
  }
  EXPECT_NEAR(10.0 * std::log10(noisePower / runner.Results().size()), noiseDbfs, 1.0);
  const double ratio = std::sqrt(squares / stated);
  EXPECT_GT(ratio, 0.6);
  EXPECT_LT(ratio, 1.6);

  // 0.5 ohm on 10 k: the junction's tones drown in the noise and are flagged.
  loop.load = [](double) { return Complex(0.5, 0.0); };
  loop.Run(runner, sweep::Run::kMeasure, none, 4);
  for (size_t i = 0; i < runner.Results().size(); ++i) {
    EXPECT_NE(runner.Results()[i].flags & sweep::kFlagNoisy, 0u) << i;
    EXPECT_LT(runner.Info()[i].snrDb, sweep::kNoiseMarginDb) << i;
  }
  EXPECT_EQ(sweep::FlagText(sweep::kFlagNoisy | sweep::kFlagUncalibrated), "uncalibrated+noisy");
}

TEST(FastSweep, TheLevelIsSetBeforeMeasuringAndClippingIsMarked) {
  Loop loop;
  loop.volume = 0.2;  // a quiet drive: the runner asks for more
  sweep::FastRunner runner;
  sweep::FastCalibration none;
  sweep::FastRequest r;
  std::string error;
  ASSERT_TRUE(
      runner.Start(sweep::Run::kMeasure, loop.plan, 2, 20, 10000.0, kFrames, none, r, error));
  for (int i = 0; i < sweep::kFastSettleBuffers; ++i) {
    loop.Record();
    EXPECT_FALSE(
        runner.OnBuffer(loop.left.data(), loop.right.data(), kFrames, loop.peakRight).volume);
  }
  loop.Record();
  r = runner.OnBuffer(loop.left.data(), loop.right.data(), kFrames, loop.peakRight);
  ASSERT_TRUE(r.volume);
  EXPECT_NEAR(r.level, std::lround(20.0 * 19661 / loop.peakRight), 1);
  EXPECT_EQ(runner.PeriodsDone(), 0);
  // Clipped periods at full scale mark every point.
  loop.volume = 1.5;
  for (int i = 0; i < 30 && runner.Running(); ++i) {
    loop.Record();
    runner.OnBuffer(loop.left.data(), loop.right.data(), kFrames, loop.peakRight);
  }
  ASSERT_FALSE(runner.Running());
  for (const sweep::Point& p : runner.Results()) {
    EXPECT_NE(p.flags & sweep::kFlagClipped, 0u);
    EXPECT_NE(p.flags & sweep::kFlagTooHigh, 0u);
  }
  // Buffers of another length than the period are refused at the start.
  EXPECT_FALSE(runner.Start(sweep::Run::kMeasure, loop.plan, 2, 20, 10000.0, 4096, none, r, error));
  EXPECT_NE(error.find("16384"), std::string::npos) << error;
  EXPECT_EQ(sweep::PeriodsFor(sweep::kDefaultFastSeconds, loop.plan), 4);
}

TEST(FastCalibrationFile, KeptBesideTheSteppedOneAndReadBack) {
  sweep::FastCalibration c;
  c.UsePlan(Plan(20, 20000, 5));
  c.hasChannels = c.hasOpen = true;
  c.channelRatio[1] = Complex(0.97, -1e-3);
  c.openAdmittance[4] = Complex(1e-10, 3.3e-7);
  const std::string text =
      "sweep_calibration 2 0 0 1\nsweep_point 20 0 0 0 0 1 0\n"
      "sweep_point 30 0 0 0 0 1 0\n" +
      sweep::FormatFastCalibration(c);
  sweep::FastCalibration read;
  std::string error;
  ASSERT_TRUE(sweep::ParseFastCalibration(text, read, error)) << error;
  EXPECT_EQ(read.lines, c.lines);
  EXPECT_EQ(read.periodFrames, kFrames);
  EXPECT_EQ(read.sampleRate, kRate);
  EXPECT_TRUE(read.hasChannels && read.hasOpen && !read.hasShort);
  EXPECT_EQ(read.channelRatio, c.channelRatio);
  EXPECT_EQ(read.openAdmittance, c.openAdmittance);
  EXPECT_TRUE(read.Fits(Plan(20, 20000, 5)));
  // The stepped sweep's reader takes its own lines and passes these by.
  sweep::Calibration stepped;
  ASSERT_TRUE(sweep::ParseCalibration(text, stepped, error)) << error;
  EXPECT_EQ(stepped.points, (std::vector<int>{20, 30}));
  // A file of an older version holds no multitone lines: an empty calibration.
  ASSERT_TRUE(sweep::ParseFastCalibration("sweep_calibration 1 0 0 1\nsweep_point 20 0 0 0 0 1 0\n",
                                          read, error));
  EXPECT_TRUE(read.Empty() && read.lines.empty());

  const char* bad[] = {
      "sweep_fast_line 8 0 0 0 0 1 0\n",
      "sweep_fast_calibration 16384 44100 2 0 0 1\nsweep_fast_line 8 0 0 0 0 1 0\n",
      "sweep_fast_calibration 16384 44100 2 0 0 1\nsweep_fast_line 8 0 0 0 0 1 0\n"
      "sweep_fast_line 8 0 0 0 0 1 0\n",
      "sweep_fast_calibration 16384 44100 1 0 0 1\nsweep_fast_line 9000 0 0 0 0 1 0\n",
      "sweep_fast_calibration 16384 44100 1 0 0 1\nsweep_fast_line 8 0 0 nan 0 1 0\n",
      "sweep_fast_calibration 16384 x 1 0 0 1\n",
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    error.clear();
    EXPECT_FALSE(sweep::ParseFastCalibration(b, read, error));
    EXPECT_EQ(error.rfind("line ", 0) == 0 || error.find("lists") != std::string::npos, true)
        << error;
  }
}

TEST(FastSweepTable, LineFrequenciesAreWrittenWholeAndReadBack) {
  sweep::Point p;
  p.hz = 21.533203125;  // line 8
  p.z = Complex(8.0, 0.5);
  p.flags = sweep::kFlagNoisy;
  sweep::Point whole;
  whole.hz = 1000;
  whole.z = Complex(8.0, 0.5);
  const std::string text = sweep::FormatTable({p, whole});
  EXPECT_NE(text.find("\n21.533203125,8,0.5,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n1000,8,0.5,"), std::string::npos) << text;
  std::vector<sweep::Point> read;
  std::string error;
  ASSERT_TRUE(sweep::ParseTable(text, read, error)) << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].hz, p.hz);
  EXPECT_EQ(read[0].flags, sweep::kFlagNoisy);
}

}  // namespace
