// The whole meter on the virtual bench with the fast clock, through the real
// main window: start-up, readings, a calibration that writes the calibration
// file, a second start that reads it, and scripts with the result log.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/MainUnit.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/SoundCard.h"
#include "app/SweepController.h"
#include "bench/BenchMixer.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "engine/sweep/Sweep.h"
#include "mixer/SoundcardUnit.h"
#include "platform/CurveFile.h"
#include "platform/Services.h"
#include "tests/app/ScopedTempDir.h"
#include "tests/engine/RealDriver.h"

namespace {

namespace fs = std::filesystem;

// The bench and its mixer installed, in a working directory of the test's own.
class Bench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    temp_.Enter();
    Install(bench::Dut::Open());
  }
  void TearDown() override {
    form_.reset();
    card_.reset();
  }

  void Install(const bench::Dut& dut) {
    form_.reset();
    card_.reset();
    bench::BenchConfig config;
    config.clock = bench::Clock::kFast;
    config.dut = dut;
    card_.emplace(config);
  }
  bench::VirtualBench& VirtualBench() { return *card_->Bench(); }
  bench::BenchMixer& Mixer() { return *card_->BenchMixer(); }

  TMainForm& Start() {
    form_ = std::make_unique<TMainForm>();
    form_->FormActivate();
    return *form_;
  }

  // Delivers buffers until `done` holds; false when `max` buffers passed first.
  bool RunUntil(const std::function<bool()>& done, int max) {
    const int64_t start = form_->BuffersHandled();
    while (!done()) {
      if (form_->BuffersHandled() - start >= max) return false;
      platform::Message m;
      if (!form_->Queue().TryGet(m)) return false;  // the fast clock always has the next one
      form_->Dispatch(m);
    }
    return true;
  }
  void RunBuffers(int n) {
    const int64_t end = form_->BuffersHandled() + n;
    ASSERT_TRUE(RunUntil([&] { return form_->BuffersHandled() >= end; }, n));
  }
  bool Shows(const char* text) { return script::VisibleTextContains(form_->Controls(), text); }

  // The value on the result label in base units; NaN when none is shown.
  double Reading() {
    const TLabel& l = form_->Controls().ResultLabel;
    if (!l.Visible) return NAN;
    std::istringstream in(l.Caption);
    double v = 0;
    std::string unit;
    if (!(in >> v >> unit)) return NAN;
    static const std::pair<const char*, double> kUnits[] = {{"Ohm", 1},
                                                            {"kOhm", 1e3},
                                                            {"MOhm", 1e6},
                                                            {"pF", 1e-12},
                                                            {"nF", 1e-9},
                                                            {"\xC2\xB5"
                                                             "F",
                                                             1e-6},
                                                            {"\xC2\xB5"
                                                             "H",
                                                             1e-6},
                                                            {"mH", 1e-3}};
    for (const auto& [name, scale] : kUnits) {
      if (unit == name) return v * scale;
    }
    return NAN;
  }
  // Waits for a result on show and returns it.
  double NextReading(int max = 60) {
    double v = NAN;
    RunUntil(
        [&] {
          v = Reading();
          return !std::isnan(v);
        },
        max);
    return v;
  }

  // Puts another component on the bench as a person does: the buffers already
  // on their way (one with the fast clock) pass before the next click.
  void Connect(const bench::Dut& dut) {
    VirtualBench().SetDut(dut);
    RunBuffers(2);
  }

  void Calibrate() {
    Connect(bench::Dut::Open());
    form_->CalLabelClick();
    form_->CalLabelClick();  // continue: open leads
    ASSERT_TRUE(RunUntil([&] { return Shows("calibration step 2 : shortcircuit"); }, 80));
    Connect(bench::Dut::Short());
    form_->CalLabelClick();  // continue: shorted leads
    ASSERT_TRUE(RunUntil([&] { return Shows("calibration done"); }, 80));
    EXPECT_EQ(form_->State().Calibrated, 1);
  }

  ScopedTempDir temp_{"zintra-bench"};  // goes last, after the form and the bench
  const fs::path& dir_ = temp_.path();
  std::optional<soundcard::SoundCard> card_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(Bench, StartsMeasuresAndWarnsThatItIsNotCalibrated) {
  Install(bench::Dut::Capacitor(100e-9, 0.1));
  const std::vector<bench::BenchLineState> before = Mixer().Snapshot();
  TMainForm& form = Start();
  EXPECT_EQ(form.Controls().InfoLabel.Caption, "initialisation");
  RunBuffers(5);  // discarded
  EXPECT_EQ(form.State().SkipBuffers, 0);
  const double c = NextReading();
  EXPECT_NEAR(c, 100e-9, 1e-9) << form.Controls().ResultLabel.Caption;
  // The drive lies inside the band, so no level search was needed.
  EXPECT_GE(form.State().PeakRight, 13107);
  EXPECT_LE(form.State().PeakRight, 26214);
  EXPECT_TRUE(RunUntil([&] { return Shows("not calibrated !"); }, 20));
  form.FormClose();
  EXPECT_EQ(Mixer().Snapshot(), before);
  EXPECT_FALSE(fs::exists("Zintra.cal"));
}

TEST_F(Bench, LevelSearchBringsATooQuietDriveIntoTheBand) {
  TMainForm& form = Start();
  RunBuffers(8);
  form.ToneGen().SetLeftVolume(10);  // far below the band
  form.ToneGen().PresetVolume();
  EXPECT_TRUE(RunUntil([&] { return form.State().AdjustingLevel == 1; }, 5));
  EXPECT_TRUE(RunUntil([&] { return form.State().AdjustingLevel == 0; }, 20));
  RunBuffers(2);
  EXPECT_GE(form.State().PeakRight, 13107);
  EXPECT_LE(form.State().PeakRight, 26214);
}

TEST_F(Bench, CalibratedReadingsInRCAndLAndTheFileReadBackOnTheNextStart) {
  TMainForm& form = Start();
  RunBuffers(6);
  Calibrate();
  EXPECT_GT(form.State().OpenResistance, 1e6);
  EXPECT_GT(form.State().OpenCapacitance, 10e-12);  // the bench's leads: 20 pF
  EXPECT_LT(form.State().OpenCapacitance, 30e-12);
  EXPECT_LT(form.State().ShortResistance, 1.0);

  struct Case {
    bench::Dut dut;
    void (TMainForm::*mode)();
    double expect, tolerance;
  };
  const Case cases[] = {
      {bench::Dut::Resistor(4700), &TMainForm::RLabelClick, 4700, 0.005},
      {bench::Dut::Resistor(82), &TMainForm::RLabelClick, 82, 0.01},
      {bench::Dut::Capacitor(47e-9, 0.2), &TMainForm::CLabelClick, 47e-9, 0.01},
      {bench::Dut::Capacitor(330e-12), &TMainForm::CLabelClick, 330e-12, 0.03},
      {bench::Dut::Inductor(2.2e-3, 1.5), &TMainForm::LLabelClick, 2.2e-3, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(bench::DescribeDut(c.dut));
    VirtualBench().SetDut(c.dut);
    (form.*c.mode)();
    RunBuffers(6);  // the tone may have been retuned; settle on the new component
    const double v = NextReading();
    EXPECT_NEAR(v, c.expect, c.expect * c.tolerance)
        << "shows " << form.Controls().ResultLabel.Caption;
  }
  form.FormClose();

  // The file holds the four values in the general format.
  std::ifstream in("Zintra.cal", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  int lines = 0;
  for (std::size_t p = 0; (p = text.str().find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 4) << text.str();
  const double openCapacitance = form.State().OpenCapacitance;

  // A second start reads it: calibrated from the first buffer on.
  Install(bench::Dut::Capacitor(10e-9));
  TMainForm& second = Start();
  EXPECT_EQ(second.State().Calibrated, 1);
  // 15 significant digits: the value comes back to within the last of them.
  EXPECT_NEAR(second.State().OpenCapacitance, openCapacitance, openCapacitance * 1e-14);
  bool warned = false;
  RunUntil(
      [&] {
        warned = warned || Shows("not calibrated !");
        return false;
      },
      40);
  EXPECT_FALSE(warned);
  EXPECT_NEAR(NextReading(), 10e-9, 10e-9 * 0.01);
}

TEST_F(Bench, ACalibrationAbandonedAfterItsFirstStepIsNotSaved) {
  // Without a calibration file: nothing completed, nothing written.
  TMainForm& first = Start();
  RunBuffers(6);
  first.CalLabelClick();
  first.CalLabelClick();  // continue: the open leads are measured
  ASSERT_TRUE(RunUntil([&] { return Shows("calibration step 2 : shortcircuit"); }, 80));
  EXPECT_GT(first.State().OpenResistance, 1e6) << "step 1 has replaced the open-lead values";
  first.FormClose();
  EXPECT_FALSE(fs::exists("Zintra.cal"));

  // With one: the values read at the start are the last completed calibration,
  // and they are what the file still holds after the half calibration.
  const std::string old = "1234567\r\n0.5\r\n3.3E-11\r\n2E-6\r\n";
  std::ofstream("Zintra.cal", std::ios::binary) << old;
  Install(bench::Dut::Open());
  TMainForm& second = Start();
  ASSERT_EQ(second.State().Calibrated, 1);
  RunBuffers(6);
  second.CalLabelClick();
  second.CalLabelClick();
  ASSERT_TRUE(RunUntil([&] { return Shows("calibration step 2 : shortcircuit"); }, 80));
  EXPECT_NE(second.State().OpenResistance, 1234567);
  second.FormClose();
  std::ifstream in("Zintra.cal", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), old);
}

// A step whose leads are not as asked is refused: its values stay as they
// were, the reason shows, and continue is asked for again.
TEST_F(Bench, ACalibrationStepWithAPartBetweenTheLeadsIsRefusedAndStoresNothing) {
  struct Case {
    const char* name;
    bench::Dut atOpen, atShort;
    const char* refused;  // the first line of the window; null: the calibration completes
  };
  const Case cases[] = {
      {"100 nF left on at the open step", bench::Dut::Capacitor(100e-9), bench::Dut::Short(),
       "the leads are not open :"},
      {"4k7 left on at the open step", bench::Dut::Resistor(4700), bench::Dut::Short(),
       "the leads are not open :"},
      {"100 nF in place of the short", bench::Dut::Open(), bench::Dut::Capacitor(100e-9),
       "the leads are not shorted :"},
      {"4k7 in place of the short", bench::Dut::Open(), bench::Dut::Resistor(4700),
       "the leads are not shorted :"},
      {"the leads left open at the short step", bench::Dut::Open(), bench::Dut::Open(),
       "the leads are not shorted :"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = "1234567\r\n0.5\r\n3.3E-11\r\n2E-6\r\n";
    std::ofstream("Zintra.cal", std::ios::binary) << old;
    fs::remove("Zintra-precision.cal");
    Install(bench::Dut::Open());
    TMainForm& form = Start();
    form.BenchPrompts = true;
    RunBuffers(6);
    const precision::Calibration precisionBefore = form.Precision().calibration;
    Connect(c.atOpen);
    form.CalLabelClick();
    EXPECT_EQ(form.Controls().ExtraLabel.Caption, "bench panel: open, click continue");
    form.CalLabelClick();
    ASSERT_TRUE(RunUntil(
        [&] { return Shows("calibration step 2 : shortcircuit") || Shows(c.refused); }, 80));
    if (Shows("calibration step 2 : shortcircuit")) {
      EXPECT_EQ(form.Controls().ExtraLabel.Caption, "bench panel: short, click continue");
      Connect(c.atShort);
      form.CalLabelClick();
      ASSERT_TRUE(RunUntil([&] { return Shows("calibration done") || Shows(c.refused); }, 80));
    }
    ASSERT_TRUE(Shows(c.refused));
    EXPECT_EQ(form.Controls().CalLabel.Caption, "continue");
    EXPECT_TRUE(form.Controls().CalLabel.Visible);
    EXPECT_FALSE(form.Controls().ProgressBar.Visible);
    // The values of the refused step are the file's again, and so are the
    // precision reading's.
    const TMeasurementState& st = form.State();
    if (c.atOpen.kind != bench::DutKind::kOpen) {
      EXPECT_EQ(st.OpenResistance, 1234567);
      EXPECT_EQ(st.OpenCapacitance, 3.3e-11);
      EXPECT_EQ(form.Precision().calibration.hasOpen, precisionBefore.hasOpen);
    } else {
      EXPECT_EQ(st.ShortResistance, 0.5);
      EXPECT_EQ(st.ShortInductance, 2e-6);
      EXPECT_GT(st.OpenResistance, 1e6);  // the open step before it was accepted
    }
    EXPECT_EQ(form.Precision().calibration.hasShortLow, precisionBefore.hasShortLow);
    EXPECT_EQ(form.Precision().calibration.hasShortHigh, precisionBefore.hasShortHigh);
    // Nothing more happens until the user continues ...
    RunBuffers(20);
    EXPECT_TRUE(Shows(c.refused));
    // ... and with the leads as asked the calibration completes.
    const bool atOpen = c.atOpen.kind != bench::DutKind::kOpen;
    Connect(atOpen ? bench::Dut::Open() : bench::Dut::Short());
    form.CalLabelClick();
    if (atOpen) {
      ASSERT_TRUE(RunUntil([&] { return Shows("calibration step 2 : shortcircuit"); }, 80));
      Connect(bench::Dut::Short());
      form.CalLabelClick();
    }
    ASSERT_TRUE(RunUntil([&] { return Shows("calibration done"); }, 80));
    EXPECT_LT(form.State().ShortResistance, 1.0);
    EXPECT_GT(form.State().OpenResistance, 1e6);
    form.FormClose();
  }
}

TEST_F(Bench, AfterACalibrationInModeLTheToneStaysHigh) {
  TMainForm& form = Start();
  form.LLabelClick();
  RunBuffers(4);
  Calibrate();
  EXPECT_EQ(form.ToneGen().Frequency(), 11025);
  EXPECT_EQ(form.State().CalStep, 0);
  EXPECT_EQ(form.Controls().CalLabel.Caption, "calibrate");
}

// A script run by the headless loop: calibration, a reading, the log and quit.
TEST_F(Bench, HeadlessScriptCalibratesLogsAndQuits) {
  const char* text =
      "wait 6\n"
      "click calibrate\n"
      "click calibrate\n"
      "wait-for shortcircuit max 80\n"
      "dut short\n"
      "click continue\n"
      "wait-for \"calibration done\" max 80\n"
      "dut C=220n,esr=0.5\n"
      "wait 30\n"
      "quit\n";
  session::Config config;
  config.hasScript = true;
  std::string error;
  const script::DutCheck check = [](const std::string& spec, std::string& reason) {
    bench::Dut d;
    return bench::ParseDut(spec, d, reason);
  };
  ASSERT_TRUE(script::Parse(text, check, config.script, error)) << error;
  config.setDut = [this](const std::string& spec, std::string& reason) {
    bench::Dut d;
    if (!bench::ParseDut(spec, d, reason)) return false;
    VirtualBench().SetDut(d);
    return true;
  };
  resultlog::Log log;
  ASSERT_TRUE(log.Open("run.csv", true, error)) << error;
  config.log = &log;
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  config.console = console;

  form_ = std::make_unique<TMainForm>();
  {
    session::Session run(*form_, std::move(config));
    run.RunHeadless();
    EXPECT_EQ(run.ExitStatus(), 0);
  }
  EXPECT_TRUE(form_->Closed());
  log.Close(error);
  std::string lines;
  std::rewind(console);
  for (int c; (c = std::fgetc(console)) != EOF;) lines.push_back(static_cast<char>(c));
  std::fclose(console);

  EXPECT_NE(lines.find("info=\"calibration step 1 : leave\""), std::string::npos) << lines;
  EXPECT_NE(lines.find("progress="), std::string::npos);
  EXPECT_NE(lines.find("info=\"calibration done\""), std::string::npos);
  EXPECT_TRUE(fs::exists("Zintra.cal"));

  // The log's last rows carry the capacitor with its secondary parameters.
  std::ifstream in("run.csv");
  std::string header, row, last;
  std::getline(in, header);
  EXPECT_EQ(header,
            "time,seconds,mode,caption,rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,esr_ohm,d,q,"
            "phase_deg,peak_left,peak_right,zx_re,zx_im,precise_value,precise_unit,model,unix_time,"
            "uncertainty_percent");
  int rows = 0;
  while (std::getline(in, row)) {
    last = row;
    ++rows;
  }
  EXPECT_GT(rows, 10);
  std::vector<std::string> f;
  std::string field;
  bool quoted = false;
  for (char ch : last + ",") {
    if (ch == '"') quoted = !quoted;
    if (ch == ',' && !quoted) {
      f.push_back(field);
      field.clear();
    } else {
      field += ch;
    }
  }
  ASSERT_EQ(f.size(), 23u) << last;
  EXPECT_EQ(f[0].size(), std::string("2026-01-02T03:04:05.678").size()) << f[0];
  EXPECT_EQ(f[2], "C");
  EXPECT_EQ(f[3], "\"220 nF\"");
  EXPECT_NEAR(std::stod(f[8]), 220e-9, 2.2e-9);
  EXPECT_EQ(f[9], "");                      // no inductance in mode C
  EXPECT_NEAR(std::stod(f[10]), 0.5, 0.2);  // esr
  EXPECT_NEAR(std::stod(f[13]), -90, 1.0);  // phase of a good capacitor
  // The precision reading of the same buffer, compensated: 220 nF with 0.5 ohm.
  EXPECT_NEAR(std::stod(f[16]), 0.5, 0.05);  // zx_re
  EXPECT_NEAR(std::stod(f[17]), -1.0 / (2 * M_PI * 980 * 220e-9), 1.0);
  EXPECT_NEAR(std::stod(f[18]), 220e-9, 220e-9 * 1e-3);
  EXPECT_EQ(f[19], "F");
  EXPECT_EQ(f[20], "series");
  // Its uncertainty, after unix_time: at least the default reference
  // tolerance's 2 x 0.1 % / sqrt 3.
  EXPECT_GE(std::stod(f[22]), 0.2 / std::sqrt(3.0)) << last;
  EXPECT_LT(std::stod(f[22]), 1.0) << last;
}

TEST_F(Bench, ScriptWaitThatIsNotMetEndsWithStatus3) {
  session::Config config;
  config.hasScript = true;
  std::string error;
  ASSERT_TRUE(
      script::Parse("wait-for \"no such text\" max 12\nclick R\n", nullptr, config.script, error));
  form_ = std::make_unique<TMainForm>();
  session::Session run(*form_, std::move(config));
  run.RunHeadless();
  EXPECT_EQ(run.ExitStatus(), 3);
  EXPECT_EQ(form_->BuffersHandled(), 12);
  EXPECT_EQ(form_->State().Mode, 'C');  // the commands after it never ran
  EXPECT_TRUE(form_->Closed());
}

// ---- Impedance sweeps on the bench ------------------------------------------

// Runs buffers until the sweep is over.
void RunSweep(Bench& fixture, const std::function<bool(const std::function<bool()>&, int)>& run,
              sweepctl::Controller& sweeps) {
  (void)fixture;
  ASSERT_TRUE(run([&] { return !sweeps.Running(); }, 2000));
}

TEST_F(Bench, SweepCalibratedMeasuresANetworkAndGivesTheMeterBack) {
  TMainForm& form = Start();
  RunBuffers(30);  // past start-up and the level search
  const int16_t frequency = form.ToneGen().Frequency();
  const int16_t volume = form.ToneGen().LeftVolume();
  sweepctl::Controller sweeps(form);
  const auto until = [this](const std::function<bool()>& done, int max) {
    return RunUntil(done, max);
  };
  std::string error;
  std::vector<int> points;
  // Up to 15 kHz: the Windows build's bench resamples the tone with a filter of
  // its own that takes the drive below the band near 20 kHz (such a point is
  // rightly marked "low" there).
  ASSERT_TRUE(sweep::LogPoints(20, 15000, 13, points, error));

  Connect(bench::Dut::Open());
  ASSERT_TRUE(sweeps.Start(sweep::Run::kOpen, points, error)) << error;
  // Not twice at once, and not while a calibration step runs.
  EXPECT_FALSE(sweeps.Start(sweep::Run::kMeasure, points, error));
  RunSweep(*this, until, sweeps);
  Connect(bench::Dut::Short());
  ASSERT_TRUE(sweeps.Start(sweep::Run::kShort, points, error)) << error;
  RunSweep(*this, until, sweeps);
  EXPECT_TRUE(sweeps.Calibration().hasOpen && sweeps.Calibration().hasShort);

  bench::Dut network;
  ASSERT_TRUE(bench::ParseDut("(R=1k+L=10m)|C=1u", network, error)) << error;
  Connect(network);
  ASSERT_TRUE(sweeps.Start(sweep::Run::kMeasure, points, error)) << error;
  RunSweep(*this, until, sweeps);
  ASSERT_EQ(sweeps.Points().size(), points.size());
  for (const sweep::Point& p : sweeps.Points()) {
    SCOPED_TRACE(p.hz);
    const std::complex<double> truth = bench::ComponentImpedance(network, p.hz);
    EXPECT_NEAR(std::abs(p.z) / std::abs(truth), 1.0, 5e-3);
    EXPECT_NEAR(std::arg(p.z) * 180 / M_PI, std::arg(truth) * 180 / M_PI, 0.3);
    EXPECT_EQ(p.flags, 0u);
  }
  // The meter's tone and volume are back, and it measures again.
  EXPECT_EQ(form.ToneGen().Frequency(), frequency);
  EXPECT_EQ(form.ToneGen().LeftVolume(), volume);
  Connect(bench::Dut::Capacitor(100e-9));
  EXPECT_NEAR(NextReading(), 100e-9, 1e-9);

  ASSERT_TRUE(sweeps.Save("net.csv", error)) << error;
  std::ifstream in("net.csv");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<sweep::Point> back;
  ASSERT_TRUE(sweep::ParseTable(text.str(), back, error)) << error;
  EXPECT_EQ(back.size(), points.size());
}

TEST_F(Bench, SweepOfALoudspeakerGivesItsParameters) {
  TMainForm& form = Start();
  RunBuffers(30);
  sweepctl::Controller sweeps(form);
  const auto until = [this](const std::function<bool()>& done, int max) {
    return RunUntil(done, max);
  };
  std::string error;
  bench::Dut driver;
  ASSERT_TRUE(
      bench::ParseDut("speaker(re=5.6,le=0.25m,fs=62,qms=4.2,qes=0.6,mms=9g)", driver, error))
      << error;
  Connect(driver);
  sweeps.averages = 4;
  ASSERT_TRUE(sweeps.Start(sweep::Run::kMeasure, 20, 20000, 61, error)) << error;
  RunSweep(*this, until, sweeps);
  ASSERT_TRUE(sweeps.FitSpeaker(0.0, 0.0, error)) << error;
  const sweep::SpeakerParameters& p = *sweeps.Speaker();
  // The leads' 0.05 ohm are in series with the voice coil.
  EXPECT_NEAR(p.re / 5.65, 1.0, 0.01);
  EXPECT_NEAR(p.fs / 62.0, 1.0, 0.01);
  EXPECT_NEAR(p.qms / 4.2, 1.0, 0.03);
  EXPECT_NEAR(p.qes / (0.6 * 5.65 / 5.6), 1.0, 0.03);

  // With 4 g added the same driver resonates lower; the moving mass follows.
  ASSERT_TRUE(bench::ParseDut("speaker(re=5.6,le=0.25m,fs=62,qms=4.2,qes=0.6,mms=9g,mass=4g)",
                              driver, error))
      << error;
  Connect(driver);
  ASSERT_TRUE(sweeps.Start(sweep::Run::kMeasure, 20, 20000, 61, error)) << error;
  RunSweep(*this, until, sweeps);
  ASSERT_TRUE(sweeps.FitSpeaker(4.0, 100.0, error)) << error;
  ASSERT_TRUE(sweeps.Mass().has_value());
  EXPECT_NEAR(sweeps.Mass()->mms / 9e-3, 1.0, 0.03);
  EXPECT_GT(sweeps.Mass()->vas, 0.0);
}

// A real driver's measured curves (free air, two added masses) as the bench's
// component, swept and fitted with the model of real drivers: each mass adds
// to the mass line, and Mms and Bl follow.
TEST_F(Bench, SweepsOfAMeasuredDriverWithTwoMassesGiveItsParameters) {
  const testdriver::RealDriver woofer = testdriver::Drivers()[0];
  const double masses[] = {0.0, 13.0, 26.0};  // grams
  for (const double m : masses) {
    testdriver::CurveOptions o;
    o.addedKg = m * 1e-3;
    std::ofstream("m" + std::to_string(static_cast<int>(m)) + ".zma")
        << curvefile::FormatZma(testdriver::Curve(woofer, o), {});
  }
  TMainForm& form = Start();
  RunBuffers(30);
  sweepctl::Controller sweeps(form);
  const auto until = [this](const std::function<bool()>& done, int max) {
    return RunUntil(done, max);
  };
  std::string error;
  EXPECT_FALSE(sweeps.FitDriver(0.0, 0.0, error));
  EXPECT_EQ(error, "no sweep to fit: run a sweep of the loudspeaker first");
  sweeps.averages = 4;
  for (const double m : masses) {
    SCOPED_TRACE(m);
    bench::Dut curve;
    ASSERT_TRUE(
        bench::ParseDut("curve(m" + std::to_string(static_cast<int>(m)) + ".zma)", curve, error))
        << error;
    Connect(curve);
    ASSERT_TRUE(sweeps.Start(sweep::Run::kMeasure, 20, 20000, 61, error)) << error;
    RunSweep(*this, until, sweeps);
    if (m == 0.0) {
      // A mass before the free-air fit has nothing to go with.
      EXPECT_FALSE(sweeps.FitDriver(13.0, 0.0, error));
      EXPECT_EQ(error.rfind("an added-mass fit needs the free-air sweep's fit first", 0), 0u);
    }
    ASSERT_TRUE(sweeps.FitDriver(m, 220.0, error)) << error;
  }
  ASSERT_TRUE(sweeps.Driver().has_value());
  const sweep::DriverParameters& p = *sweeps.Driver();
  ASSERT_EQ(p.masses.size(), 3u);
  // Uncalibrated: the leads' 0.05 ohm are in series with the voice coil.
  const double re = woofer.re + 0.05;
  EXPECT_NEAR(p.freeAir.re / re, 1.0, 0.01);
  EXPECT_NEAR(p.freeAir.fs / woofer.Fs(), 1.0, 0.01);
  EXPECT_NEAR(p.freeAir.qms / woofer.Qms(), 1.0, 0.03);
  EXPECT_NEAR(p.freeAir.qes / (woofer.Qes() * re / woofer.re), 1.0, 0.03);
  EXPECT_NEAR(p.mms / woofer.mms, 1.0, 0.02);
  EXPECT_NEAR(p.bl / woofer.bl, 1.0, 0.02);
  EXPECT_GT(p.vas, 0.0);
  // The saved table's notes are this fit's.
  const auto notes = sweeps.Notes();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front(), (std::pair<std::string, std::string>{"model", "lossy"}));
  // The lumped fit after it is the one the notes show again.
  ASSERT_TRUE(sweeps.FitSpeaker(0.0, 0.0, error)) << error;
  EXPECT_FALSE(sweeps.Driver().has_value());
  EXPECT_EQ(sweeps.Notes().front().first, "method");
}

TEST_F(Bench, TheSweepCalibrationIsKeptInThePrecisionFileForTheNextStart) {
  session::Config config;
  config.hasScript = true;
  std::string error;
  ASSERT_TRUE(script::Parse("wait 12\nsweep-calibrate open 100 1000 3\nquit\n", nullptr,
                            config.script, error))
      << error;
  form_ = std::make_unique<TMainForm>();
  {
    session::Session run(*form_, std::move(config));
    run.RunHeadless();
    EXPECT_EQ(run.ExitStatus(), 0);
  }
  std::ifstream in("Zintra-precision.cal");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("sweep_calibration 3 1 0 0\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("sweep_point 316 "), std::string::npos) << text.str();

  // The next start finds it.
  form_ = std::make_unique<TMainForm>();
  form_->FormActivate();
  session::Session next(*form_, session::Config{});
  next.Begin();
  EXPECT_EQ(next.Sweeps().Calibration().points, (std::vector<int>{100, 316, 1000}));
  EXPECT_TRUE(next.Sweeps().Calibration().hasOpen);
  form_->FormClose();
}

}  // namespace
