#pragma once
// One run of the meter beyond the window's own events: the console view of
// the headless meter, the result log and the script, hung on the main
// window's buffer hooks; and the plain loop of the headless meter.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConsoleView.h"
#include "app/ResultLog.h"
#include "app/Script.h"
#include "app/SweepController.h"

class TMainForm;
struct ImpedanceResult;

namespace session {

struct Config {
  std::FILE* console = nullptr;   // the console view's lines go here; null: none
  resultlog::Log* log = nullptr;  // open log, or null
  bool hasScript = false;
  std::vector<script::Command> script;
  script::Runner::DutSetter setDut;       // bench only
  std::function<void()> afterActivation;  // called once, when Begin runs
};

class Session {
 public:
  Session(TMainForm& form, Config config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // After activation: the panel as it stands and the script's first commands.
  // AfterMessage calls it when it has not run yet.
  void Begin();
  // After each dispatched message; false when the program should close now.
  bool AfterMessage();
  // The headless meter: activation, messages until the program should close,
  // then the close sequence.
  void RunHeadless();

  // 0, or 1 when a script command or the log failed, 3 when a script wait was
  // not met. A line saying why has gone to standard error then.
  int ExitStatus() const { return exitStatus_; }

  // Impedance sweeps on this run's window (the script's sweep commands and
  // the sweep window act on it).
  sweepctl::Controller& Sweeps() { return sweeps_; }

 private:
  void OnBuffer();
  void OnDisplayed(const ImpedanceResult& result);
  void AdvanceScript();
  void PrintPanelIfChanged();
  bool ShouldClose() const;

  void PrintLine(const std::string& line);

  TMainForm& form_;
  Config config_;
  sweepctl::Controller sweeps_;
  std::unique_ptr<script::Runner> runner_;
  console::View view_;
  bool begun_ = false;
  bool consoleBroken_ = false;
  int exitStatus_ = 0;
};

}  // namespace session
