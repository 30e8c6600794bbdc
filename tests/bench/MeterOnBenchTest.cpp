// The meter on the bench, end to end in the fast clock: the tone generator
// plays through the bench's player, the capture ring records the bench's
// inputs, and the buffer cycle turns them into readings, exactly as the
// application wires them.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/VirtualBench.h"
#include "capture/UWavein.h"
#include "engine/Engine.h"
#include "engine/Impedance.h"
#include "engine/StartValues.h"
#include "platform/Services.h"
#include "tonegen/ToneGen.h"

namespace {

using bench::Dut;
using std::complex;

// The meter as the application builds it at start-up and first activation.
class Meter {
 public:
  explicit Meter(const bench::BenchConfig& config, char mode)
      : bench_(config), services_(bench_.Services()) {
    TMeasurementState& s = *state_;
    startvalues::SetCreation(s);
    s.Mode = mode;
    s.SoundcardOk = 1;

    waveIn_ = new TWaveIn(&queue_, s.BufferBytes, 4);
    startvalues::SetCaptureFormat(*waveIn_->WaveFormat(), s.SampleRate);
    EXPECT_TRUE(waveIn_->OpenDevice()) << waveIn_->LastError();
    EXPECT_TRUE(waveIn_->StartRecording()) << waveIn_->LastError();

    // Activation: the tone starts and the first five buffers are discarded.
    startvalues::SetMeasuringStart(s);
    startvalues::PlayMeasuringTone(tone_, mode == 'L' ? s.HighFrequency : s.LowFrequency);
  }

  ~Meter() {
    if (waveIn_ != nullptr) waveIn_->StopRecording();
    platform::Message m;
    while (queue_.TryGet(m)) BufferFull(context_, m);  // ignored: no capture object
    delete waveIn_;
    waveIn_ = nullptr;
    tone_.Stop();
  }

  // Handles one buffer; true when it was analysed in the measuring phase
  // (neither discarded nor a level-search step), with its result in *result.
  bool Step(ImpedanceResult* result) {
    platform::Message m;
    EXPECT_TRUE(queue_.TryGet(m)) << "the bench did not deliver a buffer";
    const bool skipped = state_->SkipBuffers > 0;
    const bool adjusting = state_->AdjustingLevel != 0;
    BufferFull(context_, m);
    if (skipped || adjusting || state_->AdjustingLevel) return false;
    // The analysis of the buffer, from the spectra the cycle left in the state.
    const double f = tone_.Frequency();
    const int best =
        FindBestLine(state_->RightRe.data(), state_->RightIm.data(), f, state_->BinWidth);
    *result = ImpedanceAtLine(*state_, best, f, state_->OpenCapacitance);
    return true;
  }

  // Runs until `count` measuring buffers were analysed (at most `limit` buffers).
  std::vector<ImpedanceResult> Measure(int count, int limit = 60) {
    std::vector<ImpedanceResult> results;
    for (int i = 0; i < limit && static_cast<int>(results.size()) < count; ++i) {
      ImpedanceResult r;
      if (Step(&r)) results.push_back(r);
    }
    EXPECT_EQ(static_cast<int>(results.size()), count);
    return results;
  }

  // Handles buffers until `done` holds (at most `limit` buffers).
  template <typename Predicate>
  bool RunUntil(Predicate done, int limit = 100) {
    for (int i = 0; i < limit && !done(); ++i) {
      platform::Message m;
      if (!queue_.TryGet(m)) return false;
      BufferFull(context_, m);
    }
    return done();
  }

  bench::VirtualBench& Bench() { return bench_; }
  TMeasurementState& State() { return *state_; }
  TMainControls& Controls() { return controls_; }
  TToneGen& Tone() { return tone_; }

 private:
  platform::MessageQueue queue_;
  bench::VirtualBench bench_;
  platform::ScopedServices services_;
  std::unique_ptr<TMeasurementState> state_ = std::make_unique<TMeasurementState>();
  TMainControls controls_;
  TToneGen tone_{TToneGenSettings::MainWindow()};
  TWaveIn* waveIn_ = nullptr;
  TEngineContext context_{*state_, controls_, tone_, waveIn_};
};

// What the meter should read for the bench's load at the tone: the parallel
// equivalent of the impedance at the lead ends.
struct Truth {
  double rp, xp, w;
};
Truth TrueParallel(const bench::VirtualBench& b) {
  const complex<double> z = b.TrueImpedanceAtTone();
  const double m2 = std::norm(z);
  return {m2 / z.real(), m2 / z.imag(), 2 * std::numbers::pi * b.ToneFrequency()};
}

bench::BenchConfig WithDut(Dut dut) {
  bench::BenchConfig c;
  c.dut = dut;
  return c;
}

double Mean(const std::vector<ImpedanceResult>& rs, double ImpedanceResult::*field) {
  double sum = 0;
  for (const auto& r : rs) sum += r.*field;
  return rs.empty() ? 0.0 : sum / rs.size();
}

struct ReadingCase {
  const char* name;
  Dut dut;
  char mode;
  double tolerance;  // relative
};

TEST(MeterOnBench, UncalibratedReadingsMatchTheTrueLoad) {
  const ReadingCase cases[] = {
      {"4.7 kOhm", Dut::Resistor(4700), 'R', 0.005},
      {"100 nF, 1 ohm ESR", Dut::Capacitor(100e-9, 1.0), 'C', 0.005},
      {"10 mH, 5 ohm", Dut::Inductor(10e-3, 5.0), 'L', 0.01},
      // Small capacitances read as such thanks to the leads' dielectric loss.
      {"470 pF", Dut::Capacitor(470e-12), 'C', 0.005},
      // Open leads: what the open step of a calibration measures, the stray capacitance.
      {"open leads", Dut::Open(), 'C', 0.01},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Meter meter(WithDut(c.dut), c.mode);
    const auto results = meter.Measure(4);
    const Truth t = TrueParallel(meter.Bench());
    EXPECT_EQ(meter.Bench().ToneFrequency(), c.mode == 'L' ? 11025.0 : 980.0);
    // The drive sits inside the accepted band: no level search was needed.
    EXPECT_GT(meter.State().PeakRight, 13107);
    EXPECT_LT(meter.State().PeakRight, 26214);
    for (const ImpedanceResult& r : results) {
      switch (c.mode) {
        case 'R':
          EXPECT_NEAR(r.ParallelResistance, t.rp, c.tolerance * t.rp);
          break;
        case 'C':
          EXPECT_NEAR(r.Capacitance, 1.0 / (t.w * std::abs(t.xp)),
                      c.tolerance / (t.w * std::abs(t.xp)));
          EXPECT_EQ(r.Inductance, 0.0);
          break;
        case 'L':
          EXPECT_NEAR(r.Inductance, t.xp / t.w, c.tolerance * t.xp / t.w);
          EXPECT_EQ(r.Capacitance, 0.0);
          break;
      }
    }
    EXPECT_TRUE(meter.Controls().ResultLabel.Visible);
    EXPECT_FALSE(meter.Controls().ResultLabel.Caption.empty());
  }
}

// On the `usb` card the meter reads the part as the card shows it: in
// parallel with the left input's own impedance, through the card's channel
// mismatch and its reference, and with its clock apart from the playback's.
TEST(MeterOnBench, OnTheUsbCardReadsThePartAsTheCardsInputsLoadIt) {
  const ReadingCase cases[] = {
      {"4.7 kOhm", Dut::Resistor(4700), 'R', 0.005},
      {"100 nF, 1 ohm ESR", Dut::Capacitor(100e-9, 1.0), 'C', 0.005},
      {"10 mH, 5 ohm", Dut::Inductor(10e-3, 5.0), 'L', 0.01},
  };
  const bench::CardFlaws usb = bench::CardFlaws::Usb();
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    bench::BenchConfig config = WithDut(c.dut);
    config.card = usb;
    Meter meter(config, c.mode);
    const auto results = meter.Measure(4);
    const double f = meter.Bench().ToneFrequency(), w = 2 * std::numbers::pi * f;
    const complex<double> zl =
        bench::InParallel(meter.Bench().TrueImpedanceAtTone(), usb.inputLeft->At(f));
    const complex<double> ratio =
        zl / (*usb.referenceOhms + zl) * meter.Bench().CardChannelRatio(f);
    const complex<double> seen = 10000.0 * ratio / (1.0 - ratio);  // by the meter's reference
    const double rp = std::norm(seen) / seen.real(), xp = std::norm(seen) / seen.imag();
    for (const ImpedanceResult& r : results) {
      switch (c.mode) {
        case 'R':
          EXPECT_NEAR(r.ParallelResistance, rp, c.tolerance * rp);
          // The input's 20 kOhm: about a fifth lower than the part.
          EXPECT_LT(r.ParallelResistance, 0.85 * 4700);
          break;
        case 'C':
          EXPECT_NEAR(r.Capacitance, 1.0 / (w * std::abs(xp)), c.tolerance / (w * std::abs(xp)));
          break;
        case 'L':
          EXPECT_NEAR(r.Inductance, xp / w, c.tolerance * xp / w);
          break;
      }
    }
  }
}

TEST(MeterOnBench, FollowsAChangeOfTheDeviceUnderTestWhileRunning) {
  Meter meter(WithDut(Dut::Resistor(4700)), 'R');
  const auto before = meter.Measure(2);
  EXPECT_NEAR(Mean(before, &ImpedanceResult::ParallelResistance), 4700, 0.005 * 4700);
  // Changed between two buffers: the next buffer the meter takes has it.
  meter.Bench().SetDut(Dut::Resistor(22000));
  const auto after = meter.Measure(3);
  const Truth t = TrueParallel(meter.Bench());
  for (const auto& x : after) EXPECT_NEAR(x.ParallelResistance, t.rp, 0.005 * t.rp);
}

// A drive far above the band at the start volume makes the meter search the
// output level; the search ends with the drive peaking near 60 %.
TEST(MeterOnBench, LevelSearchSettlesNearSixtyPercent) {
  for (const double drivePeak : {1.6, 0.62}) {
    SCOPED_TRACE(drivePeak);
    bench::BenchConfig config = WithDut(Dut::Capacitor(100e-9, 1.0));
    config.drivePeak = drivePeak;  // 64 % volume gives 102 % or 39.7 % of full scale
    Meter meter(config, 'C');
    int steps = 0;
    for (int i = 0; i < 5; ++i) {
      ImpedanceResult r;
      EXPECT_FALSE(meter.Step(&r));  // discarded
    }
    ImpedanceResult r;
    EXPECT_FALSE(meter.Step(&r));  // out of the band: the search starts
    EXPECT_TRUE(meter.State().AdjustingLevel);
    while (meter.State().AdjustingLevel && steps < 20) {
      EXPECT_FALSE(meter.Step(&r));
      ++steps;
    }
    EXPECT_EQ(steps, 13);
    const double expectedVolume = 60.0 / drivePeak;
    EXPECT_NEAR(meter.Tone().LeftVolume(), expectedVolume, 2.0);
    EXPECT_EQ(meter.Bench().OutputVolume() & 0xFFFF,
              static_cast<uint32_t>(meter.Tone().LeftVolume() * 65535 / 100));
    // Measuring resumes at once, with the drive near 60 % and a good reading.
    ASSERT_TRUE(meter.Step(&r));
    EXPECT_NEAR(meter.State().PeakRight / 32768.0, 0.60, 0.02);
    const Truth t = TrueParallel(meter.Bench());
    EXPECT_NEAR(r.Capacitance, 1.0 / (t.w * std::abs(t.xp)), 0.005 / (t.w * std::abs(t.xp)));
  }
}

// A whole calibration on the bench, the leads left open and then shorted as
// the user would, with the calibrate and continue commands doing what the
// main window does; afterwards the corrected readings are those of the
// component alone.
TEST(MeterOnBench, CalibrationTakesTheLeadsOut) {
  Meter meter(WithDut(Dut::Open()), 'C');
  TMeasurementState& s = meter.State();
  ASSERT_TRUE(meter.RunUntil([&] { return s.SkipBuffers == 0; }));
  // calibrate: leave the leads open
  s.SampleCounter = -1;
  s.ResultShown = 0;
  s.CalStep = 1;
  ASSERT_FALSE(meter.RunUntil([] { return false; }, 2));
  // continue: open-lead run at the low frequency after a level search
  meter.Tone().Stop();
  meter.Tone().SetFrequency(980);
  meter.Tone().Play();
  s.SkipBuffers = 5;
  s.SampleCounter = 0;
  s.AdjustingLevel = 1;
  s.LevelStep = 0;
  s.ProgressCount = 0;
  s.ProgressScale = 100.0 / 24;
  s.CalStep = 2;
  ASSERT_TRUE(meter.RunUntil([&] { return s.CalStep == 3; }));
  EXPECT_NEAR(s.OpenCapacitance, 20e-12, 0.2e-12);
  // the user shorts the leads, then continue at once
  meter.Bench().SetDut(Dut::Short());
  s.SampleCounter = 0;
  s.ProgressCount = 0;
  s.ProgressScale = 100.0 / 34;
  ASSERT_TRUE(meter.RunUntil([&] { return s.CalStep == 0; }));
  EXPECT_TRUE(s.Calibrated);
  EXPECT_NEAR(s.ShortResistance, 0.05, 0.02);
  // A near-zero impedance gives a noisy parallel reactance; whatever it
  // gives, it is far below the inductors measured.
  EXPECT_LT(std::abs(s.ShortInductance), 20e-6);
  EXPECT_EQ(meter.Tone().Frequency(), 980);

  // A small capacitor, then a resistor, read as themselves.
  meter.Bench().SetDut(Dut::Capacitor(470e-12));
  for (const ImpedanceResult& r : meter.Measure(3)) {
    EXPECT_NEAR(r.Capacitance - s.OpenCapacitance, 470e-12, 0.005 * 470e-12);
  }
  s.Mode = 'R';
  meter.Bench().SetDut(Dut::Resistor(4700));
  for (const ImpedanceResult& x : meter.Measure(3)) {
    const double rp = x.ParallelResistance;
    const double shown = rp * s.OpenResistance / (s.OpenResistance - rp) - s.ShortResistance;
    EXPECT_NEAR(shown, 4700, 0.005 * 4700);
  }
  EXPECT_TRUE(meter.Controls().ResultLabel.Visible);
  EXPECT_NE(meter.Controls().ResultLabel.Caption.find("kOhm"), std::string::npos)
      << meter.Controls().ResultLabel.Caption;
}

}  // namespace
