// The script runner against a started window on scripted devices, and the
// signal watcher that ends a run through the close sequence.
#include <gtest/gtest.h>

#include <csignal>

#include "FormRig.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Signals.h"

namespace {

// Parses with no device check, so scripts passed here cannot contain dut lines. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<script::Command> Parsed(const char* text) {
  std::vector<script::Command> commands;
  std::string error;
  EXPECT_TRUE(script::Parse(text, nullptr, commands, error)) << error;
  return commands;
}

using Status = script::Runner::Status;

TEST(ScriptRun, CommandsRunBetweenBuffersAndWaitsCountThem) {
  FormRig rig;
  TMainForm& form = rig.Start();
  script::Runner runner(form,
                        Parsed("click L\nwait 2\nclick diagnostics\n"
                               "wait-for adjusting\nclick level\nwait 1\nquit\n"),
                        nullptr);
  // One call runs commands until it meets a wait that is not yet over: "click L" takes effect,
  // then "wait 2" holds the rest back.
  EXPECT_EQ(runner.Advance(), Status::Running);
  EXPECT_EQ(form.State().Mode, 'L');
  EXPECT_EQ(form.State().DiagnosticsShown, 0);
  rig.Buffer();
  EXPECT_EQ(runner.Advance(), Status::Running);
  EXPECT_EQ(form.State().DiagnosticsShown, 0);
  rig.Buffer();
  // Two buffers passed; the text is already on show, so the run goes on to the next wait.
  EXPECT_EQ(runner.Advance(), Status::Running);
  EXPECT_EQ(form.State().DiagnosticsShown, 1);
  EXPECT_EQ(form.State().FixedLevel, 1);
  rig.Buffer();
  EXPECT_EQ(runner.Advance(), Status::Quit);
  // Quit is final: a further call gives the same status.
  EXPECT_EQ(runner.Advance(), Status::Quit);
}

TEST(ScriptRun, RunsOutWithoutQuitAndTheProgramGoesOn) {
  FormRig rig;
  TMainForm& form = rig.Start();
  script::Runner runner(form, Parsed("click R\n"), nullptr);
  // Running out of commands is reported apart from Quit, so the caller can keep the window open.
  EXPECT_EQ(runner.Advance(), Status::Finished);
  EXPECT_EQ(form.State().Mode, 'R');
}

TEST(ScriptRun, WaitForWithAMaximumTimesOut) {
  FormRig rig;
  TMainForm& form = rig.Start();
  script::Runner runner(form, Parsed("\n\nwait-for \"never\" max 2\nclick R\n"), nullptr);
  EXPECT_EQ(runner.Advance(), Status::Running);
  rig.Buffer();
  EXPECT_EQ(runner.Advance(), Status::Running);
  rig.Buffer();
  // The first call starts the wait, the first buffer leaves it running, and the second uses up the
  // maximum of 2.
  EXPECT_EQ(runner.Advance(), Status::TimedOut);
  EXPECT_EQ(runner.Message(), "line 3: wait-for \"never\": not seen in 2 buffers");
  // The mode is still the starting 'C', so "click R" after the timed-out wait did not run.
  EXPECT_EQ(form.State().Mode, 'C');
}

TEST(ScriptRun, WaitingWhileTheCardDoesNotRecordEndsAtOnce) {
  FormRig rig(
      bench::BenchMixerConfig::Typical().Without(platform::MIXERLINE_COMPONENTTYPE_SRC_LINE));
  TMainForm& form = rig.Start();  // device error: capture released
  script::Runner runner(form, Parsed("wait-for continue\n"), nullptr);
  // This wait has no maximum and counts buffers that no longer arrive, so without the early end it
  // would go on forever.
  EXPECT_EQ(runner.Advance(), Status::TimedOut);
  EXPECT_NE(runner.Message().find("not recording"), std::string::npos) << runner.Message();
}

TEST(ScriptRun, DutGoesToTheSetter) {
  FormRig rig;
  TMainForm& form = rig.Start();
  std::vector<script::Command> commands;
  std::string error;
  // The check accepts every spec, which leaves the refusal to the setter at run time.
  ASSERT_TRUE(script::Parse(
      "dut short\ndut R=1k\n", [](const std::string&, std::string&) { return true; }, commands,
      error));
  std::vector<std::string> seen;
  script::Runner runner(form, commands, [&](const std::string& spec, std::string& reason) {
    seen.push_back(spec);
    reason = "the bench refused it";
    // True for the first spec, when one has been seen, and false for the second; the reason is
    // filled in both times but matters only on failure.
    return seen.size() < 2;
  });
  EXPECT_EQ(runner.Advance(), Status::Running);
  EXPECT_EQ(seen, (std::vector<std::string>{"short"}));
  // The buffers recorded before the change pass before the next command runs.
  for (int i = 0; i < script::kBuffersAfterDutChange; ++i) {
    // Checked before each buffer, so the second spec may reach the setter no earlier than the
    // Advance after the last buffer of the pause.
    EXPECT_EQ(seen.size(), 1u);
    rig.Buffer();
    runner.Advance();
  }
  EXPECT_EQ(runner.status(), Status::Failed);
  EXPECT_EQ(seen, (std::vector<std::string>{"short", "R=1k"}));
  EXPECT_EQ(runner.Message(), "line 2: dut: the bench refused it");
}

TEST(SignalWatcher, ASignalBecomesACloseMessage) {
#ifdef SIGHUP
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
#else
  const int signals[] = {SIGTERM, SIGINT, SIGBREAK};
#endif
  for (int signo : signals) {
    SCOPED_TRACE(::testing::Message() << "signal " << signo);
    platform::MessageQueue queue;
    appsignals::Watcher watcher(queue);
    // The watcher has to be in place before the raise below, because the default action of these
    // signals would end the test process.
    ASSERT_TRUE(watcher.ok());
    std::raise(signo);
    platform::Message m;
    // The time limit turns a lost signal into a failed test instead of a hang.
    ASSERT_TRUE(queue.WaitGet(m, std::chrono::seconds(5)));
    EXPECT_EQ(m.message, WM_CLOSE);
    EXPECT_EQ(watcher.Received(), signo);
  }
}

TEST(SignalWatcher, ClosesTheWindowWithTheMixerGivenBack) {
  FormRig rig;
  TMainForm& form = rig.Start();
  appsignals::Watcher watcher(form.Queue());
  rig.Buffer();
  std::raise(SIGTERM);
  platform::Message m;
  // Messages from the delivered buffer may come before the close message, so the loop dispatches
  // until the form asks to close or nothing arrives for five seconds.
  while (!form.CloseRequested() && form.Queue().WaitGet(m, std::chrono::seconds(5))) {
    form.Dispatch(m);
  }
  ASSERT_TRUE(form.CloseRequested());
  // Dispatching the message only sets the close request; the test calls FormClose itself, and the
  // mixer is compared after that.
  form.FormClose();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
}

// A sound card the meter cannot use leaves the window open with the reason
// (the user reads it, then closes the window: status 4), however many
// messages still come; a script, which has nothing to run on, ends the run.
TEST(SessionRun, ADeviceErrorKeepsTheWindowButEndsAScript) {
  for (const bool withScript : {false, true}) {
    SCOPED_TRACE(withScript ? "with a script" : "without a script");
    FormRig rig(
        bench::BenchMixerConfig::Typical().Without(platform::MIXERLINE_COMPONENTTYPE_SRC_LINE));
    rig.Create();
    session::Config config;
    if (withScript) {
      config.hasScript = true;
      config.script = Parsed("wait 3\nquit\n");
    }
    session::Session run(*rig.form, std::move(config));
    rig.form->FormActivate();  // the missing line input is a device error
    ASSERT_EQ(rig.form->State().SoundcardOk, 0);
    bool keepsRunning = true;
    for (int message = 0; message < 5 && keepsRunning; ++message) {
      rig.form->Queue().Post(0x0400 + 40, 0, 0);  // a message the form has no use for
      rig.Deliver();
      keepsRunning = run.AfterMessage();
    }
    EXPECT_EQ(keepsRunning, !withScript);
    EXPECT_EQ(run.ExitStatus(), session::kExitNoBuffers);
  }
}

}  // namespace
