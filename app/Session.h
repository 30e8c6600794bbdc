#pragma once
// One run of the meter beyond the window's own events: the console view of
// the headless meter, the result log and the script, listening to the main
// window's buffer and capture events; and the plain loop of the headless meter.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConsoleView.h"
#include "app/FormEvents.h"
#include "app/ResultLog.h"
#include "app/Script.h"
#include "app/SweepController.h"
#include "cmdline/ExitStatus.h"

class TMainForm;
struct ImpedanceResult;

namespace precision {
class Meter;
}

namespace session {

// The precision reading's fields at the end of a console line:
//   precise="4.7002 kΩ" uncertainty="± 0.008 %" d=0.00012 q=8333.3 model=parallel
// (empty before the first precision reading; uncertainty="± -----" until the
// meter can tell it).
std::string PreciseFields(const precision::Meter& meter);

struct Config {
  std::FILE* console = nullptr;   // the console view's lines go here; null: none
  resultlog::Log* log = nullptr;  // open log, or null
  bool hasScript = false;
  std::vector<script::Command> script;
  script::Runner::DutSetter setDut;       // bench only
  std::function<void()> afterActivation;  // called once, when Begin runs
  char startMode = 0;                     // 'R', 'C', 'L' or 'A' (auto): clicked after activation
  // A script command that waits for buffers which do not come for this long
  // (wall time: the sound card has stopped and does not come back) ends the
  // program with exit status 4.
  std::chrono::milliseconds starvedAfter{10000};
};

// Exit status of a run whose script waited in vain for buffers.
inline constexpr int kExitNoBuffers = exitstatus::kNoSoundcard;

class Session : private mainwindow::TFormListener {
 public:
  Session(TMainForm& form, Config config);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // After activation: the panel as it stands and the script's first commands.
  // AfterMessage calls it when it has not run yet.
  void Begin();
  // After each dispatched message, and from the window between messages (the
  // form's keep-running question, with a script); false when the program
  // should close now.
  bool AfterMessage();
  // The headless meter: activation, messages until the program should close,
  // then the close sequence.
  void RunHeadless();

  // 0; 1 when a script command or the log failed, or the script quit before
  // any reading was shown; 3 when a script wait was not met; 4 when the sound
  // card could not be used, or a script waited for buffers that stopped
  // coming. A line saying why has gone to standard error then.
  int ExitStatus() const { return exitStatus_; }
  // Measured buffers that reached the display.
  int64_t Readings() const { return readings_; }

  // Impedance sweeps on this run's window (the script's sweep commands and
  // the sweep window act on it).
  sweepctl::Controller& Sweeps() { return sweeps_; }

 private:
  // What the session hears from the form.
  void OnBufferHandled() override;
  void OnDisplayed(const ImpedanceResult& result) override;
  void OnCaptureEvent(const std::string& event) override;
  void LogRow(const std::string& row);
  // True while a script runs (its commands may wait for buffers).
  bool ScriptRunning() const;
  // True (once the exit status is set) when the script waits for buffers and
  // none has come for config_.starvedAfter.
  bool Starved();
  void AdvanceScript();
  void PrintPanelIfChanged();
  void NoteDeviceError();
  bool ShouldClose() const;

  void PrintLine(const std::string& line);

  TMainForm& form_;
  Config config_;
  sweepctl::Controller sweeps_;
  std::unique_ptr<script::Runner> runner_;
  console::View view_;
  bool begun_ = false;
  bool consoleBroken_ = false;
  int64_t readings_ = 0;
  bool headless_ = false;
  int exitStatus_ = 0;
  bool starved_ = false;  // a script waited for buffers that stopped coming
  std::chrono::steady_clock::time_point lastBuffer_ = std::chrono::steady_clock::now();
  // Last, so they go first: nothing above is used by the form once they are gone.
  mainwindow::TFormSubscription listening_;
  mainwindow::TFormSubscription keepRunning_;
};

}  // namespace session
