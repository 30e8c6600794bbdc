// The click handlers and the pointer-move handlers of the main window, on a
// started window (scripted devices, bench mixer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FormRig.h"
#include "tests/app/HeardEvents.h"

namespace {

// One row of the table: the state before the click, the handler as a pointer to member, and the
// state expected after it. restarted stands for the whole set of restart effects, so a row cannot
// ask for a new tone without the cleared result that goes with it.
struct ModeCase {
  const char* name;
  char fromMode;
  int toneFrequency;  // what the tone plays before the click
  int calStep;
  void (TMainForm::*click)();
  char expectMode;
  int dotLeft, dotTop;
  int expectFrequency;
  bool restarted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase. Failures then show the row's name and not a dump of its bytes.
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class ModeSelection : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeSelection, MovesTheDotAndRetunesOnlyWhenNeeded) {
  const ModeCase& p = GetParam();
  FormRig rig;
  TMainForm& form = rig.Start();
  TMeasurementState& s = form.State();
  TMainControls& c = form.Controls();
  s.Mode = p.fromMode;
  s.CalStep = static_cast<uint8_t>(p.calStep);
  form.ToneGen().SetFrequency(static_cast<int16_t>(p.toneFrequency));
  // These start values are the opposite of what a restart leaves (SkipBuffers 3, ResultShown 0,
  // both labels hidden), so a click that restarts and one that does not can be told apart in each
  // check.
  s.SkipBuffers = 0;
  s.ResultShown = 1;
  c.ResultLabel.Visible = true;
  c.CalLabel.Visible = true;
  c.InfoLabel.Visible = false;
  c.InfoLabel.Caption = "before";
  // Counted after the setup, because starting the form may already have played the tone. Only the
  // difference made by the click is compared.
  const std::size_t plays = rig.player.PlayCount();

  (form.*p.click)();

  EXPECT_EQ(s.Mode, p.expectMode);
  EXPECT_EQ(c.SelectShape.Bounds.Left, p.dotLeft);
  EXPECT_EQ(c.SelectShape.Bounds.Top, p.dotTop);
  EXPECT_EQ(form.ToneGen().Frequency(), p.expectFrequency);
  EXPECT_EQ(rig.player.PlayCount(), plays + (p.restarted ? 1 : 0));
  EXPECT_EQ(s.SkipBuffers, p.restarted ? 3 : 0);
  EXPECT_EQ(s.ResultShown, p.restarted ? 0 : 1);
  EXPECT_EQ(c.ResultLabel.Visible, !p.restarted);
  EXPECT_EQ(c.CalLabel.Visible, !p.restarted);
  EXPECT_EQ(c.InfoLabel.Visible, p.restarted);
  EXPECT_EQ(c.InfoLabel.Caption, p.restarted ? "adjusting frequency" : "before");
}

// Modes R and C measure at 980 Hz and L at 11025 Hz, and what decides is the frequency now
// playing, not the change of letter. CtoR at 980 only moves the dot, while CtoRAtHigh makes the
// same change from 11025 and restarts. With a nonzero CalStep the click is ignored: the mode stays
// C and the dot stays at 340, 37, where the started form has it.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeSelection,
    ::testing::Values(
        ModeCase{"CtoR", 'C', 980, 0, &TMainForm::RLabelClick, 'R', 334, 26, 980, false},
        ModeCase{"RtoC", 'R', 980, 0, &TMainForm::CLabelClick, 'C', 340, 37, 980, false},
        ModeCase{"CtoC", 'C', 980, 0, &TMainForm::CLabelClick, 'C', 340, 37, 980, false},
        ModeCase{"CtoL", 'C', 980, 0, &TMainForm::LLabelClick, 'L', 334, 48, 11025, true},
        ModeCase{"LtoR", 'L', 11025, 0, &TMainForm::RLabelClick, 'R', 334, 26, 980, true},
        // A fixed-level tone at the high frequency is retuned for R as well.
        ModeCase{"CtoRAtHigh", 'C', 11025, 0, &TMainForm::RLabelClick, 'R', 334, 26, 980, true},
        ModeCase{"DuringCalibration", 'C', 980, 1, &TMainForm::LLabelClick, 'C', 340, 37, 980,
                 false},
        ModeCase{"DuringCalibrationStep4", 'C', 980, 4, &TMainForm::RLabelClick, 'C', 340, 37, 980,
                 false}),
    [](const auto& p) { return std::string(p.param.name); });

// Steps 1 and 3 wait for the user with SampleCounter at -1, and a click there sets it to 0. Steps
// 2 and 4 are running and ignore the click. The test moves CalStep to 3 and 4 by hand, as no
// buffers are processed here.
TEST(Commands, CalibrateAndContinueWalkTheSteps) {
  FormRig rig;
  TMainForm& form = rig.Start();
  TMeasurementState& s = form.State();
  TMainControls& c = form.Controls();
  c.CalLabel.Visible = true;
  s.ResultShown = 1;

  form.CalLabelClick();  // step 0: ask for open leads
  EXPECT_EQ(s.CalStep, 1);
  EXPECT_EQ(s.SampleCounter, -1);
  EXPECT_EQ(s.ResultShown, 0);
  EXPECT_FALSE(c.ResultLabel.Visible);
  EXPECT_EQ(c.InfoLabel.Caption, "calibration step 1 : leave");
  EXPECT_EQ(c.ExtraLabel.Caption, "connections open, click continue");
  EXPECT_TRUE(c.ExtraLabel.Visible);
  EXPECT_EQ(c.CalLabel.Caption, "continue");
  EXPECT_TRUE(c.CalLabel.Visible);

  c.CalShape.BrushColor = kColorButtonLit;  // the pointer is over it
  const std::size_t plays = rig.player.PlayCount();
  form.CalLabelClick();  // continue: calibration step 1 runs
  EXPECT_EQ(s.CalStep, 2);
  EXPECT_EQ(rig.player.PlayCount(), plays + 1);
  EXPECT_EQ(form.ToneGen().Frequency(), 980);
  // Five buffers are skipped here, against three after a retune by a mode click.
  EXPECT_EQ(s.SkipBuffers, 5);
  EXPECT_EQ(s.SampleCounter, 0);
  EXPECT_EQ(s.AdjustingLevel, 1);
  EXPECT_EQ(s.LevelStep, 0);
  EXPECT_EQ(c.InfoLabel.Caption, "calibration step 1 ...");
  EXPECT_FALSE(c.ExtraLabel.Visible);
  EXPECT_FALSE(c.CalLabel.Visible);
  EXPECT_EQ(c.CalShape.BrushColor, kColorButtonNormal);
  EXPECT_EQ(s.ProgressCount, 0);
  // The scale belongs to the stage: 100/24 is about 4.17 for this one, and the stage started from
  // step 3 expects 100/34, about 2.94.
  EXPECT_DOUBLE_EQ(s.ProgressScale, 100.0 / 24.0);
  EXPECT_TRUE(c.ProgressBar.Visible);
  EXPECT_EQ(c.ProgressBar.Position, 0);

  form.CalLabelClick();  // running: no effect
  EXPECT_EQ(s.CalStep, 2);
  EXPECT_EQ(s.SampleCounter, 0);

  s.CalStep = 3;  // the buffer cycle asks for shorted leads
  s.SampleCounter = -1;
  s.SkipBuffers = 0;
  // Zero here and in SkipBuffers shows that the second stage does not repeat the level adjustment
  // or the settling time of the first. The 17 below is there to prove that the progress count is
  // reset.
  s.AdjustingLevel = 0;
  s.ProgressCount = 17;
  form.CalLabelClick();
  EXPECT_EQ(s.CalStep, 3);
  EXPECT_EQ(s.SampleCounter, 0);
  EXPECT_EQ(s.SkipBuffers, 0);
  EXPECT_EQ(s.AdjustingLevel, 0);
  EXPECT_EQ(rig.player.PlayCount(), plays + 1);  // the tone is not restarted
  EXPECT_EQ(c.InfoLabel.Caption, "calibration step 2 ...");
  EXPECT_EQ(s.ProgressCount, 0);
  EXPECT_DOUBLE_EQ(s.ProgressScale, 100.0 / 34.0);

  s.CalStep = 4;
  form.CalLabelClick();
  EXPECT_EQ(s.CalStep, 4);
}

// Starting from mode L matters: its 11025 Hz differs from the 980 Hz that fixed level begins with,
// so both the switch on entry and the return on leaving can be seen.
TEST(Commands, FixedLevelOnFrequencySwitchAndOff) {
  FormRig rig;
  TMainForm& form = rig.Start();
  TMeasurementState& s = form.State();
  TMainControls& c = form.Controls();
  form.LLabelClick();  // mode L at 11025 Hz
  // The click on L has restarted the tone and left 3 and 0 in these two. They are overwritten so
  // that the checks after entering fixed level can show that entering does not touch them.
  s.SkipBuffers = 0;
  s.ResultShown = 1;
  c.CalLabel.Visible = true;

  form.LevelLabelClick();
  EXPECT_EQ(s.FixedLevel, 1);
  EXPECT_EQ(form.ToneGen().Frequency(), 980);  // whatever the mode
  EXPECT_EQ(form.ToneGen().LeftVolume(), 80);
  EXPECT_EQ(c.LevelLabel.Caption, "stop");
  EXPECT_TRUE(c.FreqLabel.Visible);
  EXPECT_TRUE(c.FreqShape.Visible);
  // The caption names the frequency the next click will select, not the one playing: "high freq."
  // at 980 Hz, "low freq." at 11025 Hz.
  EXPECT_EQ(c.FreqLabel.Caption, "high freq.");
  EXPECT_EQ(c.InfoLabel.Caption, "fixed output level @ 980Hz");
  EXPECT_EQ(c.ExtraLabel.Caption, "click on stop to measure");
  EXPECT_TRUE(c.ExtraLabel.Visible);
  EXPECT_FALSE(c.CalLabel.Visible);
  EXPECT_EQ(s.SkipBuffers, 0);
  EXPECT_EQ(s.ResultShown, 1);  // not touched

  form.FreqLabelClick();
  EXPECT_EQ(form.ToneGen().Frequency(), 11025);
  EXPECT_EQ(c.FreqLabel.Caption, "low freq.");
  EXPECT_EQ(c.InfoLabel.Caption, "fixed output level @ 11025Hz");
  form.FreqLabelClick();
  EXPECT_EQ(form.ToneGen().Frequency(), 980);
  EXPECT_EQ(c.FreqLabel.Caption, "high freq.");
  EXPECT_EQ(form.ToneGen().LeftVolume(), 80);

  form.LevelLabelClick();
  EXPECT_EQ(s.FixedLevel, 0);
  EXPECT_EQ(form.ToneGen().Frequency(), 11025);  // back to the mode's frequency
  // Measuring runs at volume 64 and fixed level at 80, so leaving must restore the volume as well
  // as the frequency.
  EXPECT_EQ(form.ToneGen().LeftVolume(), 64);
  EXPECT_EQ(c.LevelLabel.Caption, "level 80 %");
  EXPECT_FALSE(c.FreqLabel.Visible);
  EXPECT_FALSE(c.FreqShape.Visible);
  EXPECT_EQ(c.InfoLabel.Caption, "adjusting frequency");
  EXPECT_FALSE(c.ExtraLabel.Visible);
  EXPECT_EQ(s.SkipBuffers, 3);
  EXPECT_EQ(s.ResultShown, 0);
  // The button hidden on entry comes back, although leaving restarts the measurement. A restart by
  // a mode click hides it instead.
  EXPECT_TRUE(c.CalLabel.Visible);
}

TEST(Commands, FixedLevelDuringCalibrationLeavesTheStepAlone) {
  FormRig rig;
  TMainForm& form = rig.Start();
  TMeasurementState& s = form.State();
  // The first click asks for open leads and the second starts the run, which gives step 2 with its
  // progress bar showing. Fixed level then hides the bar but keeps the step and the sample count.
  form.CalLabelClick();
  form.CalLabelClick();
  ASSERT_EQ(s.CalStep, 2);
  form.LevelLabelClick();
  EXPECT_EQ(s.CalStep, 2);
  EXPECT_EQ(s.SampleCounter, 0);
  EXPECT_FALSE(form.Controls().ProgressBar.Visible);
  EXPECT_FALSE(form.Controls().CalLabel.Visible);
}

// A letter still changes the mode and retunes the tone in fixed-level mode, but it does not leave
// that mode: the volume stays at 80 and the frequency button keeps its caption.
TEST(Commands, LettersInFixedLevelModeKeepItsVolumeAndFrequencyButton) {
  FormRig rig;
  TMainForm& form = rig.Start();
  form.LevelLabelClick();
  form.LLabelClick();
  EXPECT_EQ(form.State().Mode, 'L');
  EXPECT_EQ(form.ToneGen().Frequency(), 11025);
  EXPECT_EQ(form.ToneGen().LeftVolume(), 80);
  EXPECT_EQ(form.State().FixedLevel, 1);
  EXPECT_EQ(form.Controls().FreqLabel.Caption, "high freq.");
  EXPECT_EQ(form.Controls().InfoLabel.Caption, "adjusting frequency");
}

TEST(Commands, DiagnosticsToggleInEveryStateAndHelpAsksForTheHelpFile) {
  FormRig rig;
  // The device count has to be zero before Create, so that the form meets the error while it is
  // being set up.
  rig.waveOut.devices = 0;  // device error: the diagnostics button still works
  TMainForm& form = rig.Create();
  TMainControls& c = form.Controls();
  form.DiaLabelClick();
  EXPECT_EQ(c.ClientHeight, 176);
  EXPECT_EQ(form.State().DiagnosticsShown, 1);
  // Like the frequency caption, the hint tells what the next click will do, so it changes with
  // each toggle.
  EXPECT_EQ(c.DiaLabel.Hint, "hide diagnostic screen");
  form.DiaLabelClick();
  EXPECT_EQ(c.ClientHeight, 84);
  EXPECT_EQ(form.State().DiagnosticsShown, 0);
  EXPECT_EQ(c.DiaLabel.Hint, "show diagnostic screen");

  // Declared before the subscription, so it is destroyed after it and the form cannot report to a
  // listener that is gone.
  HeardEvents heard;
  mainwindow::TFormSubscription listening = form.Subscribe(heard);
  form.HelpLabelClick();
  EXPECT_EQ(heard.help, std::vector<std::string>{"ZINTRA.hlp"});
  listening.Cancel();
  form.HelpLabelClick();  // no help window: nothing happens
  EXPECT_EQ(heard.help.size(), 1u);
}

// ---- Hover highlighting -----------------------------------------------------
//
// Colours as a string: the fills of Cal, Dia, Help, Level, Freq ('n' normal,
// 'L' lit, 'x' some other colour), a blank, then the letters R, L, C ('b' blue,
// 'R' red).

std::string Colours(const TMainControls& c) {
  // The order of both lists fixes the positions in the string: 0 to 4 are the fills, 5 is the
  // blank, 6 to 8 the letters. SetColours and the strings of the table must follow the same order,
  // in which L comes before C.
  std::string out;
  for (const TShape* s : {&c.CalShape, &c.DiaShape, &c.HelpShape, &c.LevelShape, &c.FreqShape}) {
    out += s->BrushColor == kColorButtonNormal ? 'n' : s->BrushColor == kColorButtonLit ? 'L' : 'x';
  }
  out += ' ';
  for (const TLabel* l : {&c.RLabel, &c.LLabel, &c.CLabel}) {
    out += l->FontColor == kColorBlue ? 'b' : l->FontColor == kColorRed ? 'R' : 'x';
  }
  return out;
}

// The reverse of Colours, for strings of nine characters. Index 6 + i steps over the blank. A fill
// that is neither 'n' nor 'L' gets a third colour, which must differ from both button colours for
// Colours to read it back as 'x'.
void SetColours(TMainControls& c, const std::string& colours) {
  TShape* shapes[] = {&c.CalShape, &c.DiaShape, &c.HelpShape, &c.LevelShape, &c.FreqShape};
  for (int i = 0; i < 5; ++i) {
    shapes[i]->BrushColor = colours[i] == 'n'   ? kColorButtonNormal
                            : colours[i] == 'L' ? kColorButtonLit
                                                : 0x00123456;
  }
  TLabel* letters[] = {&c.RLabel, &c.LLabel, &c.CLabel};
  for (int i = 0; i < 3; ++i)
    letters[i]->FontColor = colours[6 + i] == 'b' ? kColorBlue : kColorRed;
}

// The three numbers are the state on which the handlers for Cal and the letters depend. before and
// after are colour strings as Colours writes them.
struct HoverCase {
  const char* name;
  void (TMainForm::*handler)();
  int fixedLevel, resultShown, calStep;
  const char* before;
  const char* after;
};

void PrintTo(const HoverCase& c, std::ostream* os) {
  *os << c.name;
}

class Hover : public ::testing::TestWithParam<HoverCase> {};

TEST_P(Hover, LightsItsOwnAndResetsItsRow) {
  const HoverCase& p = GetParam();
  FormRig rig;
  TMainForm& form = rig.Start();
  form.State().FixedLevel = static_cast<uint8_t>(p.fixedLevel);
  form.State().ResultShown = static_cast<uint8_t>(p.resultShown);
  form.State().CalStep = static_cast<uint8_t>(p.calStep);
  // Set after Start, so that the colours under test do not depend on what the form painted while
  // starting.
  SetColours(form.Controls(), p.before);
  (form.*p.handler)();
  EXPECT_EQ(Colours(form.Controls()), p.after);
}

using F = TMainForm;
// Cal lights with a result shown at step 0, or at the waiting steps 1 and 3, but not in
// fixed-level mode. When Cal or a letter may not light, nothing changes at all, not even the
// neighbours. Some handlers leave one fill as it was: Level, Freq and the letters leave Dia, and
// the background leaves Freq. Thus "LLLnL RRR" becomes "nLnLn bbb" under Level, with Dia still
// lit.
INSTANTIATE_TEST_SUITE_P(
    Table, Hover,
    ::testing::Values(
        //       handler                     fix res cal  before        after
        HoverCase{"Cal", &F::CalLabelMouseMove, 0, 1, 0, "nLLLL RRR", "Lnnnn bbb"},
        HoverCase{"CalAtContinue", &F::CalLabelMouseMove, 0, 0, 1, "nLLLL RRR", "Lnnnn bbb"},
        HoverCase{"CalAtStep3", &F::CalLabelMouseMove, 0, 0, 3, "nnnnn bbb", "Lnnnn bbb"},
        HoverCase{"CalNoResult", &F::CalLabelMouseMove, 0, 0, 0, "nLLLL RRR", "nLLLL RRR"},
        HoverCase{"CalFixedLevel", &F::CalLabelMouseMove, 1, 1, 1, "nLLLL RRR", "nLLLL RRR"},
        HoverCase{"Help", &F::HelpLabelMouseMove, 0, 0, 0, "LLnLL RRR", "nnLnn bbb"},
        HoverCase{"Dia", &F::DiaLabelMouseMove, 0, 0, 0, "LnLLL RRR", "nLnnn bbb"},
        HoverCase{"LevelLeavesDia", &F::LevelLabelMouseMove, 0, 0, 0, "LLLnL RRR", "nLnLn bbb"},
        HoverCase{"FreqLeavesDia", &F::FreqLabelMouseMove, 0, 0, 0, "LLLLn RRR", "nLnnL bbb"},
        HoverCase{"BackgroundLeavesFreq", &F::FormMouseMove, 0, 0, 0, "LLLLL RRR", "nnnnL bbb"},
        HoverCase{"R", &F::RLabelMouseMove, 0, 1, 0, "LLLLL bRR", "nLnnn Rbb"},
        HoverCase{"L", &F::LLabelMouseMove, 0, 1, 0, "LLLLL RbR", "nLnnn bRb"},
        HoverCase{"C", &F::CLabelMouseMove, 0, 1, 0, "LLLLL RRb", "nLnnn bbR"},
        HoverCase{"LetterNoResult", &F::RLabelMouseMove, 0, 0, 0, "LLLLL bRR", "LLLLL bRR"},
        // A fill of another colour is not lit, but it is reset.
        HoverCase{"OtherColour", &F::HelpLabelMouseMove, 0, 0, 0, "xnxnn bbb", "nnxnn bbb"},
        HoverCase{"AlreadyLit", &F::DiaLabelMouseMove, 0, 0, 0, "nLnnn bbb", "nLnnn bbb"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
