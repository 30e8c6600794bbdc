// The precision reading through the real main window on a bench with a real
// card's flaws: calibrated as the manual says (open, short, channels, the
// measured reference), it reads the true components; its calibration file is
// written beside "Zintra.cal" and read at the next start.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/MainUnit.h"
#include "app/ReadoutText.h"
#include "app/Session.h"
#include "app/SoundCard.h"
#include "bench/BenchMixer.h"
#include "bench/Card.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "engine/precision/PrecisionFile.h"
#include "platform/Services.h"
#include "tests/TempDir.h"

namespace {

namespace fs = std::filesystem;
using bench::Dut;

class PrecisionOnBench : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("zintra-precision-");
    ASSERT_FALSE(dir_.empty());
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    form_.reset();
    card_.reset();
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Install(const char* card) {
    form_.reset();
    card_.reset();
    bench::BenchConfig config;
    config.clock = bench::Clock::kFast;
    std::string error;
    ASSERT_TRUE(bench::ParseCard(card, config.card, error)) << error;
    card_.emplace(config);
  }
  bench::VirtualBench& Bench() { return *card_->Bench(); }

  // As the program starts the meter: the bench fits the reference it is set to.
  TMainForm& Start(double referenceOhms = 0.0) {
    form_ = std::make_unique<TMainForm>();
    fitting_ = std::make_unique<soundcard::TReferenceFollower>(*card_);
    fitted_ = form_->Subscribe(*fitting_);
    if (referenceOhms > 0.0) form_->SetReferenceOhms(referenceOhms);
    form_->FormActivate();
    return *form_;
  }

  bool RunUntil(const std::function<bool()>& done, int max) {
    const int64_t start = form_->BuffersHandled();
    while (!done()) {
      if (form_->BuffersHandled() - start >= max) return false;
      platform::Message m;
      if (!form_->Queue().TryGet(m)) return false;
      form_->Dispatch(m);
    }
    return true;
  }
  void RunBuffers(int n) {
    const int64_t end = form_->BuffersHandled() + n;
    ASSERT_TRUE(RunUntil([&] { return form_->BuffersHandled() >= end; }, n));
  }
  bool Shows(const std::string& text) {
    const TMainControls& c = form_->Controls();
    for (const TLabel* l : {&c.InfoLabel, &c.ExtraLabel}) {
      if (l->Visible && l->Caption.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void Connect(const Dut& dut) {
    Bench().SetDut(dut);
    RunBuffers(2);
  }

  void Calibrate() {
    RunBuffers(6);
    Connect(Dut::Open());
    form_->CalLabelClick();
    form_->CalLabelClick();
    ASSERT_TRUE(RunUntil([&] { return Shows("calibration step 2 : shortcircuit"); }, 80))
        << form_->Controls().InfoLabel.Caption << " | " << form_->Controls().ExtraLabel.Caption;
    Connect(Dut::Short());
    form_->CalLabelClick();
    ASSERT_TRUE(RunUntil([&] { return Shows("calibration done"); }, 80))
        << form_->Controls().InfoLabel.Caption << " | " << form_->Controls().ExtraLabel.Caption;
  }

  // The precision reading's own open and short runs (the remote interface's
  // corrections): with a low reference the main sequence refuses the short,
  // its display's circuit being the 10 kOhm one.
  void CalibrateOwnRuns() {
    for (const auto& [dut, kind] : {std::pair{Dut::Open(), precision::RunKind::kOpen},
                                    std::pair{Dut::Short(), precision::RunKind::kShort}}) {
      Connect(dut);
      form_->PrecisionCorrectionClick(kind);
      ASSERT_NE(form_->Precision().ChannelState(), precision::ChannelRun::kIdle);
      // Each frequency as many buffers as the noise needs, at most kLongRunMax.
      ASSERT_TRUE(RunUntil(
          [&] { return form_->Precision().ChannelState() == precision::ChannelRun::kIdle; },
          2 * precision::kLongRunMax + 40));
    }
  }

  void CalibrateChannels() {
    Bench().SetReferenceBridged(true);
    RunBuffers(2);
    form_->ChannelsClick();
    ASSERT_NE(form_->Precision().ChannelState(), precision::ChannelRun::kIdle);
    ASSERT_TRUE(RunUntil(
        [&] { return form_->Precision().ChannelState() == precision::ChannelRun::kIdle; }, 80));
    Bench().SetReferenceBridged(false);
  }

  // The mean of `n` precision readings of the component now on the bench in `mode`.
  precision::Reading Measure(const Dut& dut, char mode, int n = 8) {
    if (mode == 'R') form_->RLabelClick();
    if (mode == 'C') form_->CLabelClick();
    if (mode == 'L') form_->LLabelClick();
    Connect(dut);
    RunBuffers(22);  // settled, past any level search
    precision::Reading mean;
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i) {
      RunBuffers(1);
      sum += form_->Precision().Last().z;
    }
    mean = form_->Precision().Last();
    return precision::Describe(sum / static_cast<double>(n), mean.frequency, mean.quantity,
                               precision::Model::kSeries);
  }

  fs::path dir_, previous_;
  std::optional<soundcard::SoundCard> card_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<soundcard::TReferenceFollower> fitting_;
  mainwindow::TFormSubscription fitted_;  // before fitting_ goes
};

TEST_F(PrecisionOnBench, CalibratedOnATypicalCardItReadsTheTrueComponents) {
  Install("typical");
  Start(9950.0);
  Calibrate();
  // Before the channel calibration the card's mismatch is in every reading.
  const precision::Reading before = Measure(Dut::Inductor(100e-6, 0.5), 'L');
  EXPECT_GT(std::abs(before.ls / 100e-6 - 1.0), 0.01) << before.ls;
  CalibrateChannels();
  EXPECT_EQ(form_->ToneGen().Frequency(), 11025);  // back to the mode's tone
  struct Case {
    const char* name;
    Dut dut;
    char mode;
    double precision::Reading::*field;
    double want;
    double tolerance;
  };
  // Parts whose left-input signal stands well above the card's noise: at -85
  // dBFS one buffer's reading scatters by about 0.013 ohm rms, which is 0.1 %
  // of an impedance of 13 ohm.
  const Case cases[] = {
      {"100 uH", Dut::Inductor(100e-6, 0.5), 'L', &precision::Reading::ls, 100e-6, 0.003},
      {"22 mH", Dut::Inductor(22e-3, 20.0), 'L', &precision::Reading::ls, 22e-3, 0.003},
      {"1 uF esr 1", Dut::Capacitor(1e-6, 1.0), 'C', &precision::Reading::cs, 1e-6, 0.001},
      {"10 nF", Dut::Capacitor(10e-9), 'C', &precision::Reading::cs, 10e-9, 0.001},
      {"47 ohm", Dut::Resistor(47), 'R', &precision::Reading::rs, 47, 0.001},
      {"100 kohm", Dut::Resistor(100e3), 'R', &precision::Reading::rs, 100e3, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const precision::Reading r = Measure(c.dut, c.mode);
    EXPECT_NEAR(r.*c.field, c.want, c.tolerance * c.want);
  }
  // The specified display reads on as it always did (its own method): the
  // inductor's caption is still there, the precision reading only beside it.
  EXPECT_TRUE(form_->Controls().ResultLabel.Visible || form_->Controls().InfoLabel.Visible);
}

TEST_F(PrecisionOnBench, AUsbCardsOwnInputAndClockOffsetLeaveTheReadingsTrue) {
  // The usb card's inputs are 20 kOhm in parallel with 100 pF across the
  // part, its output 100 ohm, its capture clock off the playback's.
  struct Card {
    const char* card;
    bool ownRuns;  // the readout's own open and short runs after the main sequence
    double dTolerance;
  };
  const Card cards[] = {
      // The bench's leads lose a constant angle, which a G constant from 980 Hz
      // misses by about 0.002 in D at 11025 Hz.
      {"usb", false, 3e-3},
      {"usb,clock=100", true, 2e-3},
      {"usb,clock=-100", true, 2e-3},
  };
  struct Case {
    const char* name;
    Dut dut;
    char mode;
    double precision::Reading::*field;
    double want;
    double tolerance;
  };
  const double wh = 2 * std::numbers::pi * 11025.0;
  const Case cases[] = {
      {"1 Mohm", Dut::Resistor(1e6), 'R', &precision::Reading::rs, 1e6, 1e-3},
      {"82 mH", Dut::Inductor(82e-3, 30.0), 'L', &precision::Reading::ls, 82e-3, 1e-3},
      {"2.2 H", Dut::Inductor(2.2, 500.0), 'L', &precision::Reading::ls, 2.2, 1e-3},
      {"1 nF", Dut::Capacitor(1e-9), 'C', &precision::Reading::cs, 1e-9, 1e-3},
  };
  for (const Card& card : cards) {
    SCOPED_TRACE(card.card);
    Install(card.card);
    Start(9990.0);
    Calibrate();
    Connect(Dut::Open());  // the channels need the drive: not with the leads shorted too
    CalibrateChannels();
    if (card.ownRuns) {
      CalibrateOwnRuns();
      const precision::Calibration& cal = form_->Precision().calibration;
      EXPECT_TRUE(cal.hasOpenHigh);
      EXPECT_GE(cal.openCount, precision::kLongRunMin);
      EXPECT_GE(cal.shortHighCount, precision::kLongRunMin);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const precision::Reading r = Measure(c.dut, c.mode);
      EXPECT_NEAR(r.*c.field, c.want, c.tolerance * c.want);
      if (c.mode == 'L') {
        // D of the winding's resistance, the card's crosstalk (about -0.0012
        // at 11025 Hz) left in it; a lost input impedance gives D below -2.
        const double d = c.dut.series / (wh * c.want);
        EXPECT_NEAR(r.d, d, card.dTolerance);
      }
    }
  }
}

TEST_F(PrecisionOnBench, ItsCalibrationIsKeptBesideZintraCalAndReadAtTheNextStart) {
  Install("typical");
  Start(9950.0);
  Calibrate();
  CalibrateChannels();
  form_->FormClose();
  precision::Calibration saved;
  std::string error;
  ASSERT_EQ(precision::ReadCalibration(".", saved, error), precision::FileOutcome::kRead) << error;
  EXPECT_EQ(saved.referenceOhms, 9950.0);
  EXPECT_TRUE(saved.hasOpen && saved.hasShortLow && saved.hasShortHigh && saved.hasChannels);
  // The left input is 0.25 dB low and late.
  EXPECT_NEAR(std::abs(saved.channelLow), std::pow(10.0, -0.25 / 20), 1e-3);
  EXPECT_LT(std::arg(saved.channelHigh), -0.1);
  std::ifstream main("Zintra.cal");
  int lines = 0;
  for (std::string line; std::getline(main, line);) ++lines;
  EXPECT_EQ(lines, 4);

  // The next start reads it: no calibration needed for a true reading.
  Install("typical");
  Start();
  EXPECT_EQ(form_->Precision().calibration.referenceOhms, 9950.0);
  const precision::Reading r = Measure(Dut::Resistor(1000), 'R');
  EXPECT_NEAR(r.rs, 1000, 1.0);
}

// A low reference for a low impedance: each reference keeps its own
// calibration (the bench fitting the resistor the meter is set to), a part
// far from the reference in use gets the hint, and the file keeps both.
TEST_F(PrecisionOnBench, EachReferenceHasItsOwnCalibrationAndTheReadingSaysWhichSuits) {
  Install("typical");
  Start(9.95);
  EXPECT_DOUBLE_EQ(Bench().ReferenceOhms(), 9.95);
  RunBuffers(6);
  CalibrateChannels();
  CalibrateOwnRuns();
  const precision::Reading low = Measure(Dut::Resistor(1.0), 'R', 16);
  EXPECT_NEAR(low.rs, 1.0, 0.001);
  EXPECT_EQ(readout::HintText(form_->Precision()), "");

  // The 10 kOhm resistor: nothing of the 10 ohm's calibration is used, and
  // the 1 ohm part is better read with 10 ohm.
  form_->SetReference(9950.0);
  EXPECT_EQ(Bench().ReferenceOhms(), 9950.0);
  EXPECT_EQ(readout::StatusText(form_->Precision()),
            "reference 9950.00 Ω, open: not done, short: not done, channels: not done");
  Measure(Dut::Resistor(1.0), 'R', 1);
  const std::string hint = "use a 10 Ω reference for this part";
  EXPECT_EQ(readout::HintText(form_->Precision()), hint);
  const std::string fields = session::PreciseFields(form_->Precision());
  EXPECT_NE(fields.find(" hint=\"" + hint + "\""), std::string::npos) << fields;
  Calibrate();
  CalibrateChannels();
  const precision::Reading high = Measure(Dut::Resistor(4700.0), 'R');
  EXPECT_NEAR(high.rs, 4700.0, 4.7);

  // Back to 10 ohm: its own calibration again.
  form_->SetReference(9.95);
  EXPECT_DOUBLE_EQ(Bench().ReferenceOhms(), 9.95);
  EXPECT_NE(readout::StatusText(form_->Precision()).find("channels: done"), std::string::npos);
  EXPECT_NEAR(Measure(Dut::Resistor(1.0), 'R', 16).rs, 1.0, 0.001);
  form_->FormClose();

  precision::Calibration inUse;
  std::vector<precision::Calibration> others;
  std::string error;
  ASSERT_EQ(precision::ReadCalibrations(".", inUse, others, error), precision::FileOutcome::kRead)
      << error;
  EXPECT_EQ(inUse.referenceOhms, 9.95);
  EXPECT_TRUE(inUse.hasChannels);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].referenceOhms, 9950.0);
  EXPECT_TRUE(others[0].hasOpen && others[0].hasShortHigh && others[0].hasChannels);
  // Each its own: the two channel calibrations are two runs' averages.
  EXPECT_NE(others[0].channelLow, inUse.channelLow);

  // The next start with the 10 kOhm reference takes up its calibration.
  Install("typical");
  Start(9950.0);
  EXPECT_EQ(Bench().ReferenceOhms(), 9950.0);
  EXPECT_EQ(form_->Precision().calibration.channelLow, others[0].channelLow);
  EXPECT_NEAR(Measure(Dut::Resistor(4700.0), 'R').rs, 4700.0, 4.7);
}

TEST_F(PrecisionOnBench, ConsoleLineAndLogCarryThePreciseFields) {
  Install("ideal");
  Start();
  Connect(Dut::Resistor(4700));
  form_->RLabelClick();
  RunBuffers(20);
  const std::string fields = session::PreciseFields(form_->Precision());
  // Uncalibrated: the leads' 0.05 ohm and 20 pF are in it (4700.05 ohm).
  EXPECT_EQ(fields.rfind(" precise=\"4.700", 0), 0u) << fields;  // five digits
  EXPECT_EQ(fields.find(" k\u03A9\" uncertainty=\"\u00B1 0."), 16u) << fields;
  EXPECT_NE(fields.find(" %\" d="), std::string::npos) << fields;
  EXPECT_NE(fields.find(" q="), std::string::npos) << fields;
  EXPECT_NE(fields.find(" model=parallel"), std::string::npos) << fields;
}

}  // namespace

// The card's tuned stages on a low reference, the 1 and 100 ohm parts put on
// the bench after runs that end at the high frequency: the anti-alias
// mismatch is the channel calibration's exactly, and a crosstalk x = j f /
// 1 kHz 10^(-85/20) leaves, after the short, the reactance 2 x R of a
// resistor R and its resistance as it is (to first order in x).
TEST_F(PrecisionOnBench, CrosstalkAndAntiAliasLeaveTheResistanceOfALowPartAlone) {
  const auto read = [&](const char* card) {
    Install(card);
    Start(10.0);
    RunBuffers(6);
    CalibrateChannels();
    CalibrateOwnRuns();
    return std::pair{Measure(Dut::Resistor(1.0), 'R', 16), Measure(Dut::Resistor(100.0), 'R', 16)};
  };
  const auto [ideal1, ideal100] = read("ideal");
  ASSERT_EQ(ideal1.frequency, 980.0);
  const double x = std::pow(10.0, -85.0 / 20.0) * 980.0 / 1000.0;
  struct Case {
    const char* card;
    double leak;  // |x|: the reactance it leaves per ohm is 2 |x|
  };
  for (const Case& c : {Case{"xtalk=-85dB", x}, Case{"aa=100k/95k", 0.0}}) {
    SCOPED_TRACE(c.card);
    const auto [r1, r100] = read(c.card);
    EXPECT_NEAR(r1.rs, ideal1.rs, 1e-4 * 1.0);
    EXPECT_NEAR(r100.rs, ideal100.rs, 1e-4 * 100.0);
    EXPECT_NEAR(r1.xs - ideal1.xs, 2.0 * c.leak * 1.0, 1e-5);
    EXPECT_NEAR(r100.xs - ideal100.xs, 2.0 * c.leak * 100.0, 1e-3);
  }
}
