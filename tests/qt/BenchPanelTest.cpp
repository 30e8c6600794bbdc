// The window on the virtual bench as a user drives it: the bench panel to
// connect components, the keyboard, and a calibration done entirely from the
// window before a resistor is read.
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <cmath>

#include "tests/qt/BenchWindow.h"

namespace {

using BenchPanelTest = benchwindow::BenchWindowTest;

void Key(QWidget& target, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(&target, &up);
}

void Key(QWidget& target, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(&target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(&target, &up);
}

// The entries of the menu that `open` brings up, after `pick` (if any) was chosen.
QStringList MenuOpenedBy(const std::function<void()>& open, const QString& pick = {}) {
  QStringList entries;
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    seen = true;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) entries << a->text();
    for (QAction* a : menu->actions())
      if (a->text() == pick) a->trigger();
    menu->close();
  });
  open();
  EXPECT_TRUE(seen) << "no menu came up";
  return entries;
}

TEST_F(BenchPanelTest, CalibratedFromTheWindowThenAResistorIsRead) {
  StartWithPanel(bench::Dut::Open());
  qtwindow::TBenchPanel* panel = window_->BenchPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());  // shown at start
  EXPECT_EQ(Widget().windowTitle(), QStringLiteral("Zintra v1.10 \u2014 virtual bench"));
  ASSERT_TRUE(WaitForResult());

  Key(Widget(), Qt::Key_R);
  EXPECT_EQ(form_->State().Mode, 'R');

  // calibrate, then continue with the leads open (Space), then shorted (Enter).
  Click({11, 66});
  ASSERT_EQ(form_->Controls().CalLabel.Caption, "continue");
  Key(Widget(), Qt::Key_Space);
  ASSERT_TRUE(PumpUntil(
      [&] { return form_->Controls().InfoLabel.Caption == "calibration step 2 : shortcircuit"; }));
  panel->Preset(QStringLiteral("short"))->click();
  EXPECT_EQ(bench_->CurrentDut(), bench::Dut::Short());
  Key(Widget(), Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return form_->Controls().InfoLabel.Caption == "calibration done"; }));

  panel->Preset(QStringLiteral("4.7 k\u03A9"))->click();
  EXPECT_EQ(bench_->CurrentDut(), bench::Dut::Resistor(4700));
  ASSERT_TRUE(PumpUntil([&] {
    const TLabel& result = form_->Controls().ResultLabel;
    return result.Visible && result.Caption == "4.70 kOhm";
  })) << form_->Controls().ResultLabel.Caption;
}

TEST_F(BenchPanelTest, FieldsApplyTheirTextOrSayWhyNot) {
  StartWithPanel(bench::Dut::Open());
  qtwindow::TBenchPanel& panel = *window_->BenchPanel();

  // Written as an electronics person writes it, applied with Enter.
  panel.DutField().setText(QStringLiteral("C=2n2,esr=0R5"));
  Key(panel.DutField(), Qt::Key_Return);
  const auto isTheCapacitor = [&] {
    const bench::Dut d = bench_->CurrentDut();
    return d.kind == bench::DutKind::kCapacitor && std::abs(d.value - 2.2e-9) < 1e-21 &&
           d.series == 0.5;
  };
  EXPECT_TRUE(isTheCapacitor());

  // A bad text leaves the bench as it was, and the panel says why.
  EXPECT_FALSE(panel.ApplyDut(QStringLiteral("Q=5")));
  EXPECT_TRUE(isTheCapacitor());
  EXPECT_TRUE(panel.StatusText().contains(QStringLiteral("Q=5")))
      << panel.StatusText().toStdString();

  EXPECT_TRUE(panel.ApplyLeads(QStringLiteral("r=0R2,c=10p")));
  EXPECT_EQ(bench_->CurrentLeads().resistance, 0.2);
  EXPECT_EQ(bench_->CurrentLeads().capacitance, 10e-12);
  EXPECT_FALSE(panel.ApplyLeads(QStringLiteral("x=1")));
  EXPECT_EQ(bench_->CurrentLeads().resistance, 0.2);

  EXPECT_TRUE(panel.ApplyNoise(QStringLiteral("off")));
  EXPECT_FALSE(panel.ApplyNoise(QStringLiteral("loud")));
}

TEST_F(BenchPanelTest, ComponentFieldFollowsWhatAScriptConnects) {
  StartWithPanel(bench::Dut::Open());
  qtwindow::TBenchPanel& panel = *window_->BenchPanel();
  std::string error;
  ASSERT_TRUE(scriptDut_("L=10m,r=1", error)) << error;
  EXPECT_EQ(bench_->CurrentDut(), bench::Dut::Inductor(10e-3, 1.0));
  EXPECT_EQ(panel.DutField().text(), QStringLiteral("L=10m,r=1"));
  EXPECT_EQ(panel.StatusText(), QStringLiteral("connected: L=10m,r=1"));

  // A red text of the user's is replaced by what the script connected.
  EXPECT_FALSE(panel.ApplyDut(QStringLiteral("R=")));
  ASSERT_TRUE(scriptDut_("short", error)) << error;
  EXPECT_EQ(panel.DutField().text(), QStringLiteral("short"));
  EXPECT_TRUE(panel.DutField().styleSheet().isEmpty());
  // What the bench refuses changes nothing on it or in the panel.
  EXPECT_FALSE(scriptDut_("R=-1", error));
  EXPECT_EQ(panel.DutField().text(), QStringLiteral("short"));
  EXPECT_EQ(bench_->CurrentDut(), bench::Dut::Short());

  // Once the window is gone, the script's setter still works and tells no one.
  window_.reset();
  EXPECT_TRUE(scriptDut_("C=100n", error)) << error;
  EXPECT_EQ(bench_->CurrentDut().kind, bench::DutKind::kCapacitor);
}

TEST_F(BenchPanelTest, CardProfileAppliesAtOnce) {
  StartWithPanel(bench::Dut::Resistor(4700));
  qtwindow::TBenchPanel& panel = *window_->BenchPanel();
  EXPECT_EQ(panel.CardField().text(), QStringLiteral("ideal"));
  ASSERT_NE(panel.Preset(QStringLiteral("typical")), nullptr);
  panel.Preset(QStringLiteral("typical"))->click();
  EXPECT_EQ(panel.CardField().text(), QStringLiteral("typical"));
  EXPECT_EQ(bench_->ReferenceOhms(), 9950.0);
  EXPECT_NE(bench_->CardChannelRatio(980), std::complex<double>(1.0, 0.0));

  // One part changed, written as a resistor code; a bad text changes nothing.
  panel.CardField().setText(QStringLiteral("typical,ref=9k9"));
  Key(panel.CardField(), Qt::Key_Return);
  EXPECT_EQ(bench_->ReferenceOhms(), 9900.0);
  EXPECT_FALSE(panel.ApplyCard(QStringLiteral("gain=-99dB")));
  EXPECT_EQ(bench_->ReferenceOhms(), 9900.0);
  EXPECT_TRUE(panel.StatusText().contains(QStringLiteral("gain=-99dB")))
      << panel.StatusText().toStdString();

  panel.Preset(QStringLiteral("ideal"))->click();
  EXPECT_EQ(bench_->ReferenceOhms(), 10000.0);
  EXPECT_EQ(bench_->CardChannelRatio(980), std::complex<double>(1.0, 0.0));
  EXPECT_EQ(panel.StatusText(), QStringLiteral("card: ideal"));
}

TEST_F(BenchPanelTest, KeyboardDoesWhatAClickOnAVisibleControlDoes) {
  StartWithPanel(bench::Dut::Inductor(10e-3));
  ASSERT_TRUE(WaitForResult());

  Key(Widget(), Qt::Key_L);  // another test frequency: the tone restarts
  EXPECT_EQ(form_->State().Mode, 'L');
  EXPECT_EQ(form_->Controls().InfoLabel.Caption, "adjusting frequency");
  Key(Widget(), Qt::Key_C);
  EXPECT_EQ(form_->State().Mode, 'C');
  ASSERT_TRUE(WaitForResult());

  Key(Widget(), Qt::Key_D);
  EXPECT_EQ(Widget().size(), QSize(377, 176));
  Key(Widget(), Qt::Key_D);
  EXPECT_EQ(Widget().size(), QSize(377, 84));

  // Space continues only a calibration prompt; it starts none.
  Key(Widget(), Qt::Key_Space);
  EXPECT_EQ(form_->State().CalStep, 0);

  Key(Widget(), Qt::Key_F1);
  ASSERT_TRUE(window_->Help().isVisible());
  Key(window_->Help(), Qt::Key_Escape);
  EXPECT_FALSE(window_->Help().isVisible());

  // With the mode letters hidden (the calibration prompt hides nothing, a
  // running calibration step hides the caption), keys follow the controls.
  Click({11, 66});
  Key(Widget(), Qt::Key_Return);
  EXPECT_EQ(form_->State().CalStep, 2);
  EXPECT_FALSE(form_->Controls().CalLabel.Visible);
  Key(Widget(), Qt::Key_Return);  // nothing to continue while the step runs
  EXPECT_EQ(form_->State().CalStep, 2);
  Key(Widget(), Qt::Key_R);  // the letters do nothing during a calibration
  EXPECT_EQ(form_->State().Mode, 'C');
}

TEST_F(BenchPanelTest, MeterKeysReachTheMeterFromEveryToolWindow) {
  StartWithPanel(bench::Dut::Capacitor(100e-9));
  ASSERT_TRUE(WaitForResult());
  qtwindow::TBenchPanel& panel = *window_->BenchPanel();
  // Where a user's last click leaves the keyboard: a preset of the bench
  // panel, the readout, the manual's text (read only: its letters are no text).
  QWidget* targets[] = {panel.Preset(QStringLiteral("short")), &window_->OpenReadout(),
                        &window_->Help().Browser()};
  for (QWidget* target : targets) {
    ASSERT_NE(target, nullptr);
    SCOPED_TRACE(target->metaObject()->className());
    Key(*target, Qt::Key_L);
    EXPECT_EQ(form_->State().Mode, 'L');
    Key(*target, Qt::Key_A);
    EXPECT_TRUE(form_->AutoMode());
    Key(*target, Qt::Key_C);
    EXPECT_EQ(form_->State().Mode, 'C');
    EXPECT_FALSE(form_->AutoMode());
    ASSERT_TRUE(WaitForResult());
  }
  EXPECT_EQ(bench_->CurrentDut(), bench::Dut::Capacitor(100e-9));  // no preset was pressed
  Key(*targets[0], Qt::Key_D);
  EXPECT_EQ(Widget().size(), QSize(377, 176));
  Key(*targets[1], Qt::Key_D);
  EXPECT_EQ(Widget().size(), QSize(377, 84));

  // A text field keeps its letters, and so does a letter with a modifier.
  panel.DutField().clear();
  Key(panel.DutField(), Qt::Key_R, Qt::NoModifier, QStringLiteral("R"));
  EXPECT_EQ(panel.DutField().text(), QStringLiteral("R"));
  Key(*targets[0], Qt::Key_R, Qt::ShiftModifier, QStringLiteral("R"));
  EXPECT_EQ(form_->State().Mode, 'C');
}

TEST_F(BenchPanelTest, CtrlWClosesAToolWindowAndCtrlQEndsTheRun) {
  StartWithPanel(bench::Dut::Open());
  qtwindow::TBenchPanel& panel = *window_->BenchPanel();
  QWidget& readout = window_->OpenReadout();
  ASSERT_TRUE(readout.isVisible());
  Key(Widget(), Qt::Key_W, Qt::ControlModifier);  // the main window is not a tool window
  EXPECT_TRUE(Widget().isVisible());
  Key(readout, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(readout.isVisible());
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(form_->Closed());

  Key(*panel.Preset(QStringLiteral("short")), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(form_->Closed());  // the close sequence ran
  EXPECT_FALSE(Widget().isVisible());
}

TEST_F(BenchPanelTest, F10OpensTheMenuFromAnyWindowAndItHasTheAboutBox) {
  StartWithPanel(bench::Dut::Open());
  const QStringList entries = MenuOpenedBy([&] { Key(Widget(), Qt::Key_F10); });
  EXPECT_EQ(entries,
            (QStringList{QStringLiteral("precision readout"), QStringLiteral("bench panel"),
                         QStringLiteral("about Zintra"), QStringLiteral("quit")}));
  EXPECT_EQ(Widget().findChild<QMessageBox*>(QStringLiteral("about")), nullptr);

  QWidget* preset = window_->BenchPanel()->Preset(QStringLiteral("short"));
  MenuOpenedBy([&] { Key(*preset, Qt::Key_F10); }, QStringLiteral("about Zintra"));
  auto* about = Widget().findChild<QMessageBox*>(QStringLiteral("about"));
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_FALSE(about->isModal());  // the meter goes on measuring
  const QString text = about->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Zintra 1.10\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("licence: "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString((dir_ / "Zintra.cal").string())))
      << text.toStdString();
  // A tool window like the others: the meter's keys pass, Ctrl+W closes it.
  Key(*about, Qt::Key_R);
  EXPECT_EQ(form_->State().Mode, 'R');
  Key(*about, Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(PumpUntil([&] { return Widget().findChild<QMessageBox*>("about") == nullptr; }));
}

TEST_F(BenchPanelTest, ToolWindowsOpenOnTheScreenBesideTheMainWindow) {
  StartWithPanel(bench::Dut::Open());
  QWidget& readout = window_->OpenReadout();
  ASSERT_NE(Widget().screen(), nullptr);
  const QRect area = Widget().screen()->availableGeometry();
  const QRect frames[] = {Widget().frameGeometry(), window_->BenchPanel()->frameGeometry(),
                          readout.frameGeometry()};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(area.contains(frames[i])) << "window " << i;
    for (int j = 0; j < i; ++j) EXPECT_FALSE(frames[i].intersects(frames[j])) << i << " over " << j;
  }
}

}  // namespace
