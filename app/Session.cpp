#include "app/Session.h"

#include "app/MainUnit.h"
#include "engine/Impedance.h"
#include "engine/ResultDisplay.h"

namespace session {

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
      line += " f=" + std::to_string(p->hz) + " z_abs=" + sweep::FormatNumber(d.abs) +
              " theta_deg=" + sweep::FormatNumber(d.thetaDegrees) +
              " flag=" + sweep::FlagText(p->flags);
    }
    PrintLine(line);
  };
  form_.OnBufferHandled = [this] { OnBuffer(); };
  if (config_.log != nullptr) {
    form_.OnDisplayed = [this](const ImpedanceResult& r) { OnDisplayed(r); };
  }
}

Session::~Session() {
  form_.OnBufferHandled = nullptr;
  form_.OnDisplayed = nullptr;
}

void Session::PrintPanelIfChanged() {
  if (config_.console == nullptr || consoleBroken_) return;
  if (!view_.Changed(form_.Controls())) return;
  const std::string line = console::PanelLine(form_.BuffersHandled(), form_.Controls()) + "\n";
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
  }
}

void Session::Begin() {
  if (begun_) return;
  begun_ = true;
  if (config_.afterActivation) config_.afterActivation();
  PrintPanelIfChanged();
  AdvanceScript();
  PrintPanelIfChanged();
}

void Session::OnBuffer() {
  PrintPanelIfChanged();  // what the buffer showed
  AdvanceScript();
  PrintPanelIfChanged();  // what the script's commands changed
}

void Session::OnDisplayed(const ImpedanceResult& r) {
  if (config_.log == nullptr || !config_.log->IsOpen()) return;
  const TMeasurementState& s = form_.State();
  const TCalibrationValues k = CalibrationOf(s);
  const resultlog::Reading reading{r.SeriesResistance,  r.SeriesReactance, r.ParallelResistance,
                                   r.ParallelReactance, r.Capacitance,     r.Inductance};
  // The hook runs inside the buffer, before it is counted.
  const double seconds = static_cast<double>(form_.BuffersHandled() + 1) * 16384.0 / 44100.0;
  const std::string row = resultlog::Row(seconds, s.Mode, ResultCaption(s.Mode, r, k), reading,
                                         {k.ShortResistance, k.OpenCapacitance, k.ShortInductance},
                                         s.PeakLeft, s.PeakRight);
  std::string error;
  if (!config_.log->Append(row, error)) {
    std::fprintf(stderr, "zintra: %s; no more rows are logged\n", error.c_str());
    config_.log->Close(error);
    exitStatus_ = 1;
  }
}

bool Session::ShouldClose() const {
  if (form_.CloseRequested() || consoleBroken_) return true;
  if (!runner_) return false;
  const script::Runner::Status st = runner_->status();
  return st == script::Runner::Status::Quit || st == script::Runner::Status::TimedOut ||
         st == script::Runner::Status::Failed;
}

bool Session::AfterMessage() {
  Begin();
  return !ShouldClose();
}

void Session::RunHeadless() {
  form_.FormActivate();
  Begin();
  if (form_.WaveIn() == nullptr && !runner_ && config_.console != nullptr) {
    std::fprintf(stderr, "zintra: the sound card is not recording; end with Ctrl-C\n");
  }
  // Everything that can end the run arrives as a message (a buffer, the
  // close that a signal posts), so the loop sleeps until the next one.
  while (!ShouldClose()) {
    platform::Message m;
    form_.Queue().WaitGet(m);
    form_.Dispatch(m);
  }
  form_.FormClose();
}

}  // namespace session
