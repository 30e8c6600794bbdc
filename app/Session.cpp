#include "app/Session.h"

#include "app/MainUnit.h"
#include "app/ReadoutText.h"
#include "engine/Impedance.h"
#include "engine/ResultDisplay.h"

namespace session {

namespace {

const char* UnitWord(precision::Quantity q) {
  switch (q) {
    case precision::Quantity::kCapacitance:
      return "F";
    case precision::Quantity::kInductance:
      return "H";
    default:
      return "ohm";
  }
}

resultlog::Precise PreciseOf(const precision::Meter& m) {
  resultlog::Precise p;
  if (!m.HasReading()) return p;
  const precision::Reading& r = m.Last();
  p.valid = true;
  p.zxRe = r.z.real();
  p.zxIm = r.z.imag();
  p.value = r.primary;
  p.unit = UnitWord(r.quantity);
  p.model = precision::ModelName(r.series);
  p.uncertaintyPercent = m.LastUncertaintyPercent();
  return p;
}

// Another reference would read the part better: said after the reading.
std::string HintField(const precision::Meter& m) {
  const std::string hint = readout::HintText(m);
  return hint.empty() ? std::string() : " hint=\"" + hint + "\"";
}

}  // namespace

std::string PreciseFields(const precision::Meter& m) {
  if (!m.HasReading()) return {};
  const precision::Reading& r = m.Last();
  return " precise=\"" + precision::FormatSi(r.primary, r.unit) + "\" uncertainty=\"" +
         readout::UncertaintyText(m.LastUncertaintyPercent()) +
         "\" d=" + precision::FormatPlain(r.d) + " q=" + precision::FormatPlain(r.q) +
         " model=" + precision::ModelName(r.series) + HintField(m);
}

Session::Session(TMainForm& form, Config config)
    : form_(form), config_(std::move(config)), sweeps_(form) {
  if (config_.hasScript) {
    runner_ = std::make_unique<script::Runner>(form_, config_.script, config_.setDut);
    runner_->AfterCommand = [this] { PrintPanelIfChanged(); };
    runner_->Sweep = &sweeps_;
    runner_->Say = [this](const std::string& line) { PrintLine(line); };
  }
  sweeps_.OnPoint = [this](const sweep::Point* p) {
    std::string line = "sweep " + std::string(sweep::RunName(sweeps_.Kind())) +
                       " point=" + std::to_string(sweeps_.PointsDone()) + "/" +
                       std::to_string(sweeps_.PointsTotal());
    if (p != nullptr) {
      const sweep::Derived d = sweep::Describe(*p);
      line += " f=" + sweep::FormatHz(p->hz) + " z_abs=" + sweep::FormatNumber(d.abs) +
              " theta_deg=" + sweep::FormatNumber(d.thetaDegrees) +
              " flag=" + sweep::FlagText(p->flags);
    }
    PrintLine(line);
  };
  listening_ = form_.Subscribe(*this);
  // With a script, the window asks between messages too: a sound card that
  // stops without a word sends none, and the script's wait must still end.
  // Without one nothing needs asking, and nothing wakes the window between
  // buffers.
  if (runner_) keepRunning_ = form_.ProvideKeepRunning([this] { return AfterMessage(); });
}

Session::~Session() = default;

void Session::PrintPanelIfChanged() {
  if (config_.console == nullptr || consoleBroken_) return;
  if (!view_.Changed(form_.Controls())) return;
  const std::string line = console::PanelLine(form_.BuffersHandled(), form_.Controls()) +
                           PreciseFields(form_.Precision()) + "\n";
  if (std::fputs(line.c_str(), config_.console) < 0 || std::fflush(config_.console) != 0) {
    // Nobody reads the panel any more (a closed pipe): end the run properly.
    consoleBroken_ = true;
  }
}

void Session::PrintLine(const std::string& line) {
  if (config_.console == nullptr || consoleBroken_) return;
  if (std::fputs((line + "\n").c_str(), config_.console) < 0 || std::fflush(config_.console) != 0) {
    consoleBroken_ = true;
  }
}

void Session::AdvanceScript() {
  if (!runner_) return;
  const script::Runner::Status before = runner_->status();
  const script::Runner::Status now = runner_->Advance();
  if (now == before) return;
  if (now == script::Runner::Status::TimedOut || now == script::Runner::Status::Failed) {
    std::fprintf(stderr, "zintra: script %s\n", runner_->Message().c_str());
    exitStatus_ = now == script::Runner::Status::TimedOut ? 3 : 1;
  } else if (now == script::Runner::Status::Quit && readings_ == 0 && exitStatus_ == 0) {
    std::fprintf(stderr, "zintra: the script quit before any reading was shown\n");
    exitStatus_ = 1;
  }
}

void Session::Begin() {
  if (begun_) return;
  begun_ = true;
  // The sweep calibration kept in the precision calibration file (read on activation).
  sweep::Calibration kept;
  std::string why;
  if (sweep::ParseCalibration(form_.Precision().calibration.sweepTable, kept, why)) {
    sweeps_.SetCalibration(kept);
  } else {
    std::fprintf(stderr, "zintra: the sweep calibration is not used: %s\n", why.c_str());
  }
  sweep::FastCalibration keptFast;
  if (sweep::ParseFastCalibration(form_.Precision().calibration.sweepTable, keptFast, why)) {
    sweeps_.SetFastCalibration(keptFast);
  } else {
    std::fprintf(stderr, "zintra: the multitone's calibration is not used: %s\n", why.c_str());
  }
  sweeps_.OnCalibrated = [this](const sweep::Calibration& c) {
    form_.Precision().calibration.sweepTable =
        sweep::FormatCalibration(c) + sweep::FormatFastCalibration(sweeps_.FastCalibrationTable());
    form_.SavePrecision();
  };
  if (config_.afterActivation) config_.afterActivation();
  // --mode: the letter is clicked, as the user would.
  if (form_.Activated() && form_.State().SoundcardOk != 0) {
    switch (config_.startMode) {
      case 'R':
        form_.RLabelClick();
        break;
      case 'C':
        form_.CLabelClick();
        break;
      case 'L':
        form_.LLabelClick();
        break;
      case 'A':
        form_.AutoModeClick();
        break;
      default:
        break;
    }
  }
  NoteDeviceError();
  PrintPanelIfChanged();
  if (exitStatus_ == 4) return;  // nothing to script on a sound card that cannot be used
  AdvanceScript();
  PrintPanelIfChanged();
}

void Session::OnBufferHandled() {
  NoteDeviceError();
  lastBuffer_ = std::chrono::steady_clock::now();
  PrintPanelIfChanged();  // what the buffer showed
  AdvanceScript();
  PrintPanelIfChanged();  // what the script's commands changed
}

void Session::NoteDeviceError() {
  // Capture lost under the running meter is not the end: the form tries the
  // card again every second and measures on when it is back.
  if (form_.State().SoundcardOk == 0 && !form_.CaptureLost() && exitStatus_ == 0) {
    exitStatus_ = 4;
  }
}

void Session::OnDisplayed(const ImpedanceResult& r) {
  ++readings_;
  if (config_.log == nullptr || !config_.log->IsOpen()) return;
  const TMeasurementState& s = form_.State();
  const TCalibrationValues k = CalibrationOf(s);
  const resultlog::Reading reading{r.SeriesResistance,  r.SeriesReactance, r.ParallelResistance,
                                   r.ParallelReactance, r.Capacitance,     r.Inductance};
  // Heard inside the buffer, before it is counted.
  const double seconds = static_cast<double>(form_.BuffersHandled() + 1) * 16384.0 / 44100.0;
  // The caption is what the display shows: the value, or the warning shown instead.
  const TMainControls& c = form_.Controls();
  const std::string& caption = c.ResultLabel.Visible ? c.ResultLabel.Caption
                               : c.InfoLabel.Visible ? c.InfoLabel.Caption
                                                     : ResultCaption(s.Mode, r, k);
  const auto now = std::chrono::system_clock::now();
  std::string row = resultlog::Row(
      resultlog::LocalTimestamp(now), seconds, s.Mode, caption, reading,
      {k.ShortResistance, k.OpenCapacitance, k.ShortInductance}, s.PeakLeft, s.PeakRight);
  const resultlog::Precise precise = PreciseOf(form_.Precision());
  resultlog::AppendPrecise(row, precise);
  resultlog::AppendUnixTime(row, now);
  resultlog::AppendUncertainty(row, precise);
  LogRow(row);
}

void Session::LogRow(const std::string& row) {
  std::string error;
  if (!config_.log->Append(row, error)) {
    std::fprintf(stderr, "zintra: %s; no more rows are logged\n", error.c_str());
    config_.log->Close(error);
    exitStatus_ = 1;
  }
}

void Session::OnCaptureEvent(const std::string& event) {
  // The device errors reach the terminal through the program's own listener;
  // the gaps are news of their own for the headless meter.
  if (config_.console != nullptr && event.rfind("gap", 0) == 0) {
    std::fprintf(stderr, "zintra: %s\n", event.c_str());
  }
  // No buffer comes to print the panel while capture is down: the panel
  // that says so is printed now.
  PrintPanelIfChanged();
  if (config_.log == nullptr || !config_.log->IsOpen()) return;
  const double seconds = static_cast<double>(form_.BuffersHandled()) * 16384.0 / 44100.0;
  const auto now = std::chrono::system_clock::now();
  std::string row =
      resultlog::EventRow(resultlog::LocalTimestamp(now), seconds, form_.State().Mode, event);
  resultlog::AppendUnixTime(row, now);
  resultlog::AppendUncertainty(row, {});
  LogRow(row);
}

bool Session::ScriptRunning() const {
  return runner_ && runner_->status() == script::Runner::Status::Running;
}

bool Session::Starved() {
  if (!ScriptRunning()) return false;
  if (starved_) return true;
  if (std::chrono::steady_clock::now() - lastBuffer_ < config_.starvedAfter) return false;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(config_.starvedAfter);
  std::fprintf(stderr,
               "zintra: script: no buffer for %.1f s while a command waits for buffers; the "
               "sound card has stopped recording\n",
               static_cast<double>(ms.count()) / 1000.0);
  exitStatus_ = kExitNoBuffers;
  starved_ = true;
  return true;
}

bool Session::ShouldClose() const {
  if (form_.CloseRequested() || consoleBroken_ || starved_) return true;
  // Headless, a device error ends the run once the panel with the reason is
  // out; except a capture that stopped while measuring, which is tried again.
  // So does a script's, which has no sound card to go on with. The window
  // without one stays, showing the reason, until the user closes it.
  const bool deviceError = form_.State().SoundcardOk == 0 && !form_.CaptureLost();
  if (deviceError && (headless_ || ScriptRunning())) return true;
  if (!runner_) return false;
  const script::Runner::Status st = runner_->status();
  return st == script::Runner::Status::Quit || st == script::Runner::Status::TimedOut ||
         st == script::Runner::Status::Failed;
}

bool Session::AfterMessage() {
  Begin();
  Starved();
  return !ShouldClose();
}

void Session::RunHeadless() {
  headless_ = true;
  form_.FormActivate();
  Begin();
  // Everything that can end the run arrives as a message (a buffer, the
  // close that a signal posts), so the loop sleeps until the next one.
  lastBuffer_ = std::chrono::steady_clock::now();
  while (!ShouldClose()) {
    platform::Message m;
    if (ScriptRunning()) {
      // Waits in steps, so that a script waiting for buffers that never come
      // is noticed even when no message arrives at all.
      if (form_.Queue().WaitGet(m, std::chrono::milliseconds(250))) form_.Dispatch(m);
      Starved();
    } else {
      // Everything else that can end the run is a message: sleep until it comes.
      form_.Queue().WaitGet(m);
      form_.Dispatch(m);
    }
  }
  form_.FormClose();
}

}  // namespace session
