// The window over a control model of its own: what is drawn where, and which
// handler a pointer move or a click reaches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QToolTip>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/MainDesign.h"
#include "app/qt/HelpWindow.h"
#include "app/qt/MainWindowWidget.h"

using qtwindow::TMainWindowWidget;

namespace {

// Records which handlers the window called, in order.
class RecordingEvents final : public qtwindow::TFormEvents {
 public:
  // Filled by the handlers below. Tests either compare the whole list, which also proves that
  // nothing else was called, or take the latest entry with TakeLast.
  std::vector<std::string> calls;

// Each use defines one override that appends its own name as text, so the strings in the test
// tables must match the method names letter for letter. Because of override, a name that the base
// class lacks does not compile.
#define RECORD(name)           \
  void name() override {       \
    calls.emplace_back(#name); \
  }
  RECORD(FormActivate)
  RECORD(FormClose)
  RECORD(RLabelClick)
  RECORD(CLabelClick)
  RECORD(LLabelClick)
  RECORD(AutoModeClick)
  RECORD(CalLabelClick)
  RECORD(LevelLabelClick)
  RECORD(FreqLabelClick)
  RECORD(DiaLabelClick)
  RECORD(HelpLabelClick)
  RECORD(FormMouseMove)
  RECORD(CalLabelMouseMove)
  RECORD(DiaLabelMouseMove)
  RECORD(HelpLabelMouseMove)
  RECORD(RLabelMouseMove)
  RECORD(LLabelMouseMove)
  RECORD(CLabelMouseMove)
  RECORD(LevelLabelMouseMove)
  RECORD(FreqLabelMouseMove)
#undef RECORD

  std::string TakeLast() {
    // Returns only the latest call but drops the whole list, so the next probe in a loop starts
    // empty. "(none)" then means that no handler ran since the previous take, not that an old
    // result was left over.
    std::string last = calls.empty() ? std::string("(none)") : calls.back();
    calls.clear();
    return last;
  }
};

// The result has full alpha, as has every pixel read from a Format_RGB32 image, so the two can be
// compared as plain numbers.
QRgb Rgb(TColor c) {
  return qtwindow::ToQColor(c).rgb();
}

// Pixels inside `r` whose colour is exactly `c`.
int CountColour(const QImage& image, QRect r, QRgb c) {
  // QRect's bottom() and right() are the last row and column inside it, hence the <= in both
  // loops: {8, 10, 280, 13} covers rows 10 to 22 and columns 8 to 287.
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixel(x, y) == c) ++n;
  return n;
}

// A test changes `controls`, calls Sync (or Grab, which does it) so that the widget takes the
// change over, then sends pointer or key events and reads `events`. MoveTo and Click do not sync
// first, so a test that edits the model before them calls Sync itself when the new state has to be
// in place.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    // The model gets its design values before the widget is built on it; tests then change only
    // what they are about.
    LoadDesignControls(controls);
    // A measuring face: every button caption shown, the progress bar hidden.
    controls.ProgressBar.Visible = false;
    widget = std::make_unique<TMainWindowWidget>(controls, events);
  }

  // Syncs first, so the picture shows the latest edits of the model. The conversion gives every
  // grab the same pixel format, which the exact colour comparisons rely on.
  QImage Grab() {
    widget->Sync();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // sendEvent delivers directly and returns after the widget has handled the event, so the
  // recorded calls can be read at once. No real pointer is involved, and the widget need not be
  // shown.
  void MoveTo(QPoint p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(widget->mapToGlobal(p)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &move);
  }

  // Press and release take separate points so that a test can drag from one control to another. As
  // in real Qt events, the pressed button is among the held buttons on the way down, while none is
  // held any more on release.
  void Click(QPoint press, QPoint release, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(press), QPointF(widget->mapToGlobal(press)),
                     button, button, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(release),
                   QPointF(widget->mapToGlobal(release)), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &up);
  }

  // Opens the diagnostics part by growing the client area from 84 to 176 rows; the controls at y
  // 92 and below can only be seen or hit after this.
  void Expand() {
    controls.ClientHeight = 176;
    widget->Sync();
  }

  // The widget works on this model and this recorder, not on copies. Members are destroyed in
  // reverse order, so the widget, declared last, goes before the objects it uses.
  TMainControls controls;
  RecordingEvents events;
  std::unique_ptr<TMainWindowWidget> widget;
};

TEST_F(WindowTest, ClientAreaFollowsTheModelAndCannotBeResized) {
  EXPECT_EQ(widget->size(), QSize(377, 84));
  // Equal minimum and maximum sizes are what keeps the user from resizing the window. Both must
  // move along with the model's height, which the checks after Expand confirm.
  EXPECT_EQ(widget->minimumSize(), widget->maximumSize());
  EXPECT_EQ(Grab().size(), QSize(377, 84));
  Expand();
  EXPECT_EQ(widget->size(), QSize(377, 176));
  EXPECT_EQ(widget->minimumSize(), QSize(377, 176));
  EXPECT_EQ(widget->maximumSize(), QSize(377, 176));
  EXPECT_EQ(Grab().size(), QSize(377, 176));

  const Qt::WindowFlags flags = widget->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));

  controls.Caption = "Zintra v1.10";
  widget->Sync();
  EXPECT_EQ(widget->windowTitle(), QStringLiteral("Zintra v1.10"));
}

TEST_F(WindowTest, EveryElementIsDrawnInItsColour) {
  Expand();
  // Made visible for the frequency button probe below; hidden, that point would show the window
  // background.
  controls.FreqShape.Visible = true;
  const QImage image = Grab();
  struct Probe {
    const char* what;
    QPoint at;
    TColor colour;
  };
  // One point for each element, chosen away from text so that the fill or the outline alone
  // decides the colour. The dot is probed on top of the knob, so this also checks their drawing
  // order.
  const Probe probes[] = {
      {"window background", {2, 2}, kColorWindowBackground},
      {"background below the buttons", {150, 80}, kColorWindowBackground},
      {"result panel", {12, 26}, kColorResultPanel},
      {"calibrate button", {11, 66}, kColorButtonNormal},
      {"diagnostics button", {107, 66}, kColorButtonNormal},
      {"help button", {203, 66}, kColorButtonNormal},
      {"level button", {284, 123}, kColorButtonNormal},
      {"frequency button", {284, 158}, kColorButtonNormal},
      {"knob", {316, 42}, kColorKnob},
      {"dot at the C position", {345, 42}, kColorNavy},
      {"outline of the calibrate button", {52, 56}, 0x00000000},
      {"outline of the knob", {328, 18}, 0x00000000},
      {"rounded corner of the result panel", {8, 8}, kColorWindowBackground},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << p.what << " at " << p.at.x() << "," << p.at.y());
    EXPECT_EQ(image.pixel(p.at), Rgb(p.colour));
  }
}

TEST_F(WindowTest, TextsAreDrawnInTheirColoursInsideTheirBounds) {
  Expand();
  controls.InfoLabel.Caption = "initialisation";
  controls.SpeakerLabel.Caption = "64 %";
  const QImage image = Grab();
  struct Ink {
    const char* label;
    QRect bounds;
    TColor colour;
  };
  // Only pixels of exactly the text colour count. Smoothed glyph edges are blended with the
  // background and do not match, so the minimum of 5 asks for some solid ink without depending on
  // the font's exact shapes.
  const Ink inks[] = {
      {"RLabel", {356, 10, 13, 20}, kColorBlue},
      {"CLabel", {356, 32, 13, 20}, kColorBlue},
      {"LLabel", {356, 54, 13, 20}, kColorBlue},
      {"InfoLabel", {8, 10, 280, 13}, kColorDarkRedText},
      {"CalLabel", {8, 56, 88, 20}, kColorButtonCaption},
      {"DiaLabel", {104, 56, 88, 20}, kColorButtonCaption},
      {"HelpLabel", {200, 56, 88, 20}, kColorButtonCaption},
      {"LevelLabel", {281, 113, 88, 20}, kColorButtonCaption},
      {"DiagnosticsLabel", {8, 92, 353, 13}, kColorDarkRedText},
      {"Label1", {8, 113, 129, 13}, kColorWindowText},
      {"SpeakerLabel", {160, 113, 100, 13}, kColorWindowText},
  };
  for (const Ink& ink : inks) {
    SCOPED_TRACE(ink.label);
    EXPECT_GE(CountColour(image, ink.bounds, Rgb(ink.colour)), 5);
  }
  // Nothing in dark red outside the first message line of the result panel.
  EXPECT_EQ(CountColour(image, {8, 24, 280, 24}, Rgb(kColorDarkRedText)), 0);
}

TEST_F(WindowTest, ButtonsAndLettersShowTheirLitColours) {
  controls.CalShape.BrushColor = kColorButtonLit;
  controls.HelpShape.BrushColor = kColorButtonLit;
  controls.CLabel.FontColor = kColorRed;
  const QImage image = Grab();
  EXPECT_EQ(image.pixel(11, 66), Rgb(kColorButtonLit));
  EXPECT_EQ(image.pixel(203, 66), Rgb(kColorButtonLit));
  EXPECT_EQ(image.pixel(107, 66), Rgb(kColorButtonNormal));
  EXPECT_GE(CountColour(image, {356, 32, 13, 20}, Rgb(kColorRed)), 5);
  // No blue may remain, which shows that the letter was drawn once in the new colour and not over
  // the old one. R next to it must stay blue.
  EXPECT_EQ(CountColour(image, {356, 32, 13, 20}, Rgb(kColorBlue)), 0);
  EXPECT_GE(CountColour(image, {356, 10, 13, 20}, Rgb(kColorBlue)), 5);
}

TEST_F(WindowTest, DotFollowsItsBounds) {
  // The dot's top left corner becomes (334, 26), so the probe at (339, 31) lies 5 pixels inside
  // it. The point (345, 42), where the dot sits by design, must show the knob again.
  controls.SelectShape.Bounds.Left = 304 + 30;  // the R position
  controls.SelectShape.Bounds.Top = 18 + 8;
  const QImage image = Grab();
  EXPECT_EQ(image.pixel(339, 31), Rgb(kColorNavy));
  EXPECT_EQ(image.pixel(345, 42), Rgb(kColorKnob));
}

TEST_F(WindowTest, ResultValueIsLargeDarkRedAndReplacesTheMessages) {
  // The messages share the panel with the result and the same dark red, so they are hidden first;
  // otherwise their ink would be counted as digits.
  controls.InfoLabel.Visible = false;
  controls.ExtraLabel.Visible = false;
  controls.ResultLabel.Visible = true;
  controls.ResultLabel.Caption = "100 nF";
  const QImage image = Grab();
  const int ink = CountColour(image, {8, 6, 280, 40}, Rgb(kColorDarkRedText));
  EXPECT_GE(ink, 100);  // 27-pixel digits, far more ink than an 11-pixel line
  // Transparent: the panel shows through beside the text.
  EXPECT_EQ(image.pixel(12, 26), Rgb(kColorResultPanel));
}

TEST_F(WindowTest, ProgressBarIsOneContinuousChunkAboveTheMessageLine) {
  controls.ProgressBar.Visible = true;
  controls.ProgressBar.Position = 50;
  // If this text were drawn over the bar it would break up the chunk on row 35, and the exact
  // count of 61 below would fail.
  controls.ExtraLabel.Caption = "hidden under the bar";
  const QImage image = Grab();
  // The bar takes its colours from the widget's palette, so the test asks the same palette and
  // holds under any theme.
  const QRgb chunk = widget->palette().color(QPalette::Highlight).rgb();
  const QRgb trough = widget->palette().color(QPalette::Button).rgb();
  // Inner width 122: half is 61 pixels of chunk, without gaps.
  EXPECT_EQ(CountColour(image, {87, 35, 122, 1}, chunk), 61);
  // Half of the bar fills columns 87 to 147: 120 lies in the chunk and 200 in the empty rest, so
  // the bar grows from the left.
  EXPECT_EQ(image.pixel(120, 35), chunk);
  EXPECT_EQ(image.pixel(200, 35), trough);
  controls.ProgressBar.Position = 150;  // beyond the range: a full bar
  // 150 stays in the model; the drawing limits it, so the chunk ends at the inner width of 122
  // instead of running over the frame.
  EXPECT_EQ(CountColour(Grab(), {87, 35, 122, 1}, chunk), 122);
}

TEST_F(WindowTest, PointerMovesReachTheTopmostControlsHandler) {
  Expand();
  controls.FreqShape.Visible = true;
  controls.FreqLabel.Visible = true;
  controls.ProgressBar.Visible = true;
  widget->Sync();
  struct Case {
    QPoint at;
    const char* handler;
  };
  // Two outcomes without a button differ here. Background, knob and dot report to the form, which
  // is how lit buttons get reset, while the result panel, the messages and the bar swallow the
  // move and call nothing.
  const Case cases[] = {
      {{2, 2}, "FormMouseMove"},        // background
      {{316, 42}, "FormMouseMove"},     // knob
      {{345, 42}, "FormMouseMove"},     // dot on top of the knob
      {{11, 66}, "CalLabelMouseMove"},  // the label on top of its shape
      {{107, 66}, "DiaLabelMouseMove"},
      {{203, 66}, "HelpLabelMouseMove"},
      {{360, 15}, "RLabelMouseMove"},
      {{358, 40}, "CLabelMouseMove"},
      {{358, 62}, "LLabelMouseMove"},
      {{284, 123}, "LevelLabelMouseMove"},
      {{284, 158}, "FreqLabelMouseMove"},
      {{12, 26}, "(none)"},   // result panel
      {{100, 15}, "(none)"},  // first message line
      {{100, 35}, "(none)"},  // progress bar
      {{20, 120}, "(none)"},  // diagnostics caption
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pointer at " << c.at.x() << "," << c.at.y());
    MoveTo(c.at);
    EXPECT_EQ(events.TakeLast(), c.handler);
  }
}

TEST_F(WindowTest, HiddenControlsDoNotTakeThePointer) {
  Expand();
  // Hiding only the label leaves its shape visible, and the shape still takes the pointer although
  // it has no handler. The frequency button and the letter R leave nothing behind, so the pointer
  // falls through to the form.
  controls.CalLabel.Visible = false;  // the empty calibrate button
  controls.FreqLabel.Visible = false;
  controls.FreqShape.Visible = false;
  controls.RLabel.Visible = false;
  widget->Sync();
  MoveTo({11, 66});  // over the bare shape: it has no handler
  EXPECT_EQ(events.TakeLast(), "(none)");
  MoveTo({284, 158});  // where the hidden frequency button is: background
  EXPECT_EQ(events.TakeLast(), "FormMouseMove");
  MoveTo({360, 15});
  EXPECT_EQ(events.TakeLast(), "FormMouseMove");
}

TEST_F(WindowTest, CompactWindowHasNoDiagnosticsControls) {
  // Row 123 is below the compact height of 84. The event is sent straight to the widget and
  // arrives all the same, yet it counts neither as the level button nor as background.
  MoveTo({284, 123});
  EXPECT_EQ(events.TakeLast(), "(none)");
  Click({284, 123}, {284, 123});
  EXPECT_EQ(events.TakeLast(), "(none)");
}

TEST_F(WindowTest, ClicksGoToTheLabelUnderThePointer) {
  Expand();
  controls.FreqShape.Visible = true;
  controls.FreqLabel.Visible = true;
  widget->Sync();
  struct Case {
    QPoint at;
    const char* handler;
  };
  // The points are those of the pointer test, but the form has no click handler: knob, dot and
  // background give "(none)" here where a move gives FormMouseMove.
  const Case cases[] = {
      {{11, 66}, "CalLabelClick"},
      {{107, 66}, "DiaLabelClick"},
      {{203, 66}, "HelpLabelClick"},
      {{360, 15}, "RLabelClick"},
      {{358, 40}, "CLabelClick"},
      {{358, 62}, "LLabelClick"},
      {{284, 123}, "LevelLabelClick"},
      {{284, 158}, "FreqLabelClick"},
      {{316, 42}, "(none)"},
      {{345, 42}, "(none)"},
      {{2, 2}, "(none)"},
      {{12, 26}, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "click at " << c.at.x() << "," << c.at.y());
    Click(c.at, c.at);
    EXPECT_EQ(events.TakeLast(), c.handler);
  }
}

TEST_F(WindowTest, KeysClickTheirControlsAndATurnsOnTheAutomaticMode) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* handler;
  };
  // Ctrl+A must do nothing: the letters work only without that modifier. The other keys reach the
  // same handlers as a click on their labels.
  const Case cases[] = {
      {Qt::Key_R, Qt::NoModifier, "RLabelClick"},   {Qt::Key_L, Qt::NoModifier, "LLabelClick"},
      {Qt::Key_A, Qt::NoModifier, "AutoModeClick"}, {Qt::Key_A, Qt::ControlModifier, "(none)"},
      {Qt::Key_D, Qt::NoModifier, "DiaLabelClick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << QKeySequence(c.key).toString().toStdString());
    // Sent to the widget itself, so the test needs neither a shown window nor keyboard focus.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(widget.get(), &press);
    EXPECT_EQ(events.TakeLast(), c.handler);
  }
}

TEST_F(WindowTest, AClickNeedsPressAndReleaseOnTheSameLabelWithTheLeftButton) {
  // Pressed on calibrate and released on help: neither of the two commands may run, so a user can
  // still back out of a click by dragging away.
  Click({11, 66}, {203, 66});
  EXPECT_EQ(events.TakeLast(), "(none)");
  Click({11, 66}, {11, 66}, Qt::RightButton);
  EXPECT_EQ(events.TakeLast(), "(none)");
  // With the label hidden the point still lies on the calibrate shape, but clicks belong to labels
  // only, so the command cannot be started while the button is empty.
  controls.CalLabel.Visible = false;
  widget->Sync();
  Click({11, 66}, {11, 66});
  EXPECT_EQ(events.TakeLast(), "(none)");
}

TEST_F(WindowTest, HintsOnlyOnTheSixLabels) {
  Expand();
  controls.FreqShape.Visible = true;
  controls.FreqLabel.Visible = true;
  controls.ProgressBar.Visible = true;
  widget->Sync();
  struct Case {
    QPoint at;
    const char* hint;
  };
  // The level and frequency buttons can be clicked but have no hint, so an empty string is
  // expected there just as on the background.
  const Case cases[] = {
      {{11, 66}, "calibrate Zintra"},
      {{107, 66}, "show diagnostic screen"},
      {{203, 66}, "show help"},
      {{360, 15}, "select resistance measurement mode"},
      {{358, 40}, "select capacitance measurement mode"},
      {{358, 62}, "select inductance measurement mode"},
      {{284, 123}, ""},
      {{284, 158}, ""},
      {{316, 42}, ""},
      {{2, 2}, ""},
      {{100, 35}, ""},
      {{20, 120}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hint at " << c.at.x() << "," << c.at.y());
    EXPECT_EQ(widget->HintAt(c.at), QString(c.hint));
  }

  // The tooltip itself, through the window's help event, follows the model.
  controls.DiaLabel.Hint = "hide diagnostic screen";
  widget->show();
  QHelpEvent over(QEvent::ToolTip, QPoint(107, 66), widget->mapToGlobal(QPoint(107, 66)));
  QApplication::sendEvent(widget.get(), &over);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("hide diagnostic screen"));
  // The level button has no hint: the window must leave this event unaccepted and take away the
  // tip shown before.
  QHelpEvent off(QEvent::ToolTip, QPoint(284, 123), widget->mapToGlobal(QPoint(284, 123)));
  QApplication::sendEvent(widget.get(), &off);
  EXPECT_FALSE(off.isAccepted());
  // The tip's timer only runs while events are processed, hence the loop. The deadline turns a tip
  // that never goes away into a failed check after 5 seconds instead of a hanging test.
  QDeadlineTimer deadline(5000);  // the tip fades out on a timer
  while (QToolTip::isVisible() && !deadline.hasExpired()) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(WindowTest, DeviceErrorMessageShowsItsReasonAsTooltip) {
  controls.InfoLabel.Caption = "soundcard error :";
  controls.ExtraLabel.Caption = "failed to open soundcard";
  controls.ExtraLabel.Visible = true;
  widget->Sync();
  // A null QString equals an empty one, so this accepts either form of "no hint".
  EXPECT_EQ(widget->HintAt({100, 15}), QString());  // no reason known: no tooltip
  // Both message lines give the same detail, so the user finds the reason on whichever of them the
  // pointer rests.
  controls.DeviceErrorDetail = "capture hw:1,0: cannot record at 44100 frames per second";
  widget->Sync();
  const QString detail = QString::fromStdString(controls.DeviceErrorDetail);
  EXPECT_EQ(widget->HintAt({100, 15}), detail);  // InfoLabel
  EXPECT_EQ(widget->HintAt({100, 35}), detail);  // ExtraLabel
  EXPECT_EQ(widget->HintAt({20, 120}), QString());
}

TEST_F(WindowTest, RepaintsOnlyWhenTheFaceChanges) {
  widget->show();
  QApplication::processEvents();
  // Showing the window may paint more than once, so the count is taken as a base after the pending
  // events and later compared with itself, not with a fixed number.
  const int before = widget->PaintCount();
  ASSERT_GT(before, 0);
  // The moves cover x 11 to 30, all on the calibrate label, so its handler is called 20 times. The
  // recorder leaves the model alone, and without a change no repaint may be queued.
  for (int i = 0; i < 20; ++i) MoveTo({11 + i, 66});
  QApplication::processEvents();
  EXPECT_EQ(widget->PaintCount(), before);  // the handlers changed nothing
  // There is no Sync here on purpose of the check: the pointer move itself must make the window
  // notice that the model has changed and repaint.
  controls.CalShape.BrushColor = kColorButtonLit;
  MoveTo({40, 66});
  QApplication::processEvents();
  EXPECT_GT(widget->PaintCount(), before);
}

// A repaint of only the changed region leaves the same pixels as drawing the
// new face whole: the old place of a moved, hidden or narrowed control is
// drawn again too, and the controls around it in their order.
TEST_F(WindowTest, RepaintOfTheChangedRegionGivesTheWholeNewFace) {
  Expand();
  controls.InfoLabel.Visible = true;
  controls.InfoLabel.Caption = "adjusting level ...";
  widget->Sync();
  QImage partial(widget->size(), QImage::Format_RGB32);
  widget->render(&partial);
  // Copied after the first render, so it describes exactly what `partial` shows. Changed compares
  // this copy with the edited model.
  const TMainControls before = controls;

  controls.ResultLabel.Caption = "47.0 nF";
  controls.CalShape.BrushColor = kColorButtonLit;
  // The dot's old place has to be filled with the knob again, so the region must include both the
  // old and the new bounds.
  controls.SelectShape.Bounds.Left += 9;  // the knob's dot moves
  controls.SelectShape.Bounds.Top -= 4;
  controls.InfoLabel.Visible = false;
  controls.CLabel.Caption = "";  // a fitted label loses its width
  controls.LineLeftLabel.Caption = "12.5 %";
  const QRegion dirty = TMainWindowWidget::Changed(before, controls);
  ASSERT_FALSE(dirty.isEmpty());
  const QRegion client(QRect(QPoint(0, 0), widget->size()));
  // Without this check a region that covers everything would pass the pixel comparison and prove
  // nothing about partial repainting.
  EXPECT_NE(dirty.intersected(client), client);  // not the whole window
  // (render places the region's top left corner at the offset given)
  widget->render(&partial, dirty.boundingRect().topLeft(), dirty);

  QImage whole(widget->size(), QImage::Format_RGB32);
  widget->render(&whole);
  EXPECT_TRUE(partial == whole);
}

TEST_F(WindowTest, ChangedRegionCoversWhatLooksDifferentAndNothingElse) {
  Expand();
  const QRegion client(QRect(0, 0, 377, 176));
  // The model keeps left, top, width and height, the same order that QRect's constructor takes.
  auto rect = [](const TBounds& b) { return QRect(b.Left, b.Top, b.Width, b.Height); };
  const QRect result = rect(controls.ResultLabel.Bounds);
  const QRect r = rect(controls.RLabel.Bounds);
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so each case carries its
    // own edit of the model.
    void (*change)(TMainControls&);
    // Expected of the region: that it is empty, that it covers the whole client area, and that it
    // covers all of the result label. An empty region is never whole, so the flags are checked
    // independently.
    bool empty, whole, coversResult;
  };
  const Case cases[] = {
      {"result caption", [](TMainControls& c) { c.ResultLabel.Caption = "1.000 kOhm"; }, false,
       false, true},
      {"hidden label's caption",
       [](TMainControls& c) {
         c.ExtraLabel.Visible = false;
         c.ExtraLabel.Caption = "x";
       },
       true, false, false},
      {"progress beyond full",
       [](TMainControls& c) {
         // The base already stands at 120, so both 120 and 150 draw a full bar: the number changes
         // but the picture does not, and nothing needs painting.
         c.ProgressBar.Visible = true;
         c.ProgressBar.Position = 150;
       },
       true, false, false},
      {"window colour", [](TMainControls& c) { c.Color ^= 0x010101; }, false, true, true},
      {"window caption", [](TMainControls& c) { c.Caption = "other"; }, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts from a fresh copy with these visibilities fixed, so the edits of one case
    // cannot reach the next and the only difference between `before` and `after` is the one under
    // test.
    TMainControls before = controls;
    before.ExtraLabel.Visible = false;
    before.ResultLabel.Visible = true;
    before.ProgressBar.Visible = true;
    before.ProgressBar.Position = 120;
    TMainControls after = before;
    k.change(after);
    const QRegion dirty = TMainWindowWidget::Changed(before, after);
    EXPECT_EQ(dirty.isEmpty(), k.empty);
    EXPECT_EQ(dirty.intersected(client) == client, k.whole);
    EXPECT_EQ(dirty.intersected(result) == QRegion(result), k.coversResult);
    if (!k.whole) {
      // The letter R is changed by none of the cases, so a partial region must stay clear of it. A
      // change of the window colour repaints everything and is left out.
      EXPECT_FALSE(dirty.intersects(r)) << "an unchanged control";
    }
  }
}

TEST_F(WindowTest, ActivatesOnFirstShowAndClosesOnce) {
  widget->show();
  widget->hide();
  widget->show();
  // The second show adds no call: activation belongs to the first show only. Comparing the whole
  // list also rules out a FormClose on hide.
  EXPECT_EQ(events.calls, std::vector<std::string>{"FormActivate"});
  events.calls.clear();
  int beforeClose = 0;
  widget->BeforeClose = [&] { ++beforeClose; };
  widget->close();
  // The window is closed already, so this must do nothing; a second run would show up in both the
  // handler list and the hook's counter.
  widget->EnsureClosed();
  EXPECT_EQ(events.calls, std::vector<std::string>{"FormClose"});
  EXPECT_EQ(beforeClose, 1);
}

TEST(Fonts, VerdanaWhereInstalledElseDejaVuSans) {
  const QString family = qtwindow::FontFamily();
  EXPECT_TRUE(family == "Verdana" || family == "DejaVu Sans") << family.toStdString();
  const QFont font = qtwindow::ControlFont(27, false);
  // QFontInfo reports the font actually used, whereas QFont only repeats what was asked for; a
  // silent substitute for the family or size is caught this way.
  EXPECT_EQ(QFontInfo(font).family(), family);
  EXPECT_EQ(QFontInfo(font).pixelSize(), 27);
  EXPECT_FALSE(QFontInfo(font).bold());
  EXPECT_TRUE(QFontInfo(qtwindow::ControlFont(11, true)).bold());
}

TEST(Icon, YellowWithRedDrawingAndTheInstalledPictureMatches) {
  const QImage icon = qtwindow::ZintraIcon().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon.pixel(0, 0), qRgb(255, 255, 0));
  // The 32-pixel icon is split into two halves, columns 0 to 15 and 16 to 31, so that each drawing
  // has to be present on its own side.
  EXPECT_GT(CountColour(icon, {0, 0, 16, 32}, qRgb(255, 0, 0)), 40);   // the capacitor
  EXPECT_GT(CountColour(icon, {16, 0, 16, 32}, qRgb(255, 0, 0)), 30);  // the question mark
  // The root is a string literal joined to the path when compiling. Converting the file to the
  // same format as the drawn icon makes the comparison one of pixels, not of storage formats.
  const QImage installed = QImage(QStringLiteral(ZINTRA_SOURCE_ROOT "/app/qt/zintra.png"))
                               .convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(installed, icon);
}

TEST(HelpWindow, ShowsTheManualOrSaysWhereItLooked) {
  // Declared before the help windows, so it is destroyed after them. They leave their parent as
  // they go, and the owner does not delete them a second time.
  QWidget owner;
  const QString manual = QStringLiteral(ZINTRA_SOURCE_ROOT "/docs/manual.md");
  // The paths are tried in order: the first does not exist, so the second is opened and reported
  // by ManualPath.
  qtwindow::THelpWindow help(&owner, {QStringLiteral("/nonexistent/manual.md"), manual});
  help.ShowManual();
  EXPECT_EQ(help.ManualPath(), manual);
  EXPECT_TRUE(help.Browser().toPlainText().contains(QStringLiteral("calibrat")));
  EXPECT_EQ(help.parentWidget(), &owner);

  qtwindow::THelpWindow missing(&owner, {QStringLiteral("/nonexistent/manual.md")});
  missing.ShowManual();
  EXPECT_TRUE(missing.ManualPath().isEmpty());
  // With no manual found the path stays empty, and the window names the place it tried, so the
  // user can see where the file is expected.
  EXPECT_TRUE(missing.Browser().toPlainText().contains(QStringLiteral("/nonexistent/manual.md")));
}

}  // namespace
