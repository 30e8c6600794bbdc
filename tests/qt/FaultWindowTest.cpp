// Faults a user meets in the window itself: the real main window logic in its
// Qt window, on the scripted recording device. A gap in the recording shows in
// the diagnostics panel; a script waiting for buffers that never come closes
// the window with status 4; a calibration that cannot be saved is shown in a
// message box before the window goes; a mixer whose settings cannot be kept
// is left as it is, and a message box beside the window says why. Without a
// usable sound card the window says why below its message and offers the bench.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/MainUnit.h"
#include "app/Session.h"
#include "app/qt/FormWindow.h"
#include "tests/app/FormRig.h"

namespace {

namespace fs = std::filesystem;

QRgb Rgb(TColor c) {
  return qtwindow::ToQColor(c).rgb();
}

int CountColour(const QImage& image, QRect r, QRgb c) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixel(x, y) == c) ++n;
  return n;
}

bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Opens the window's menu and reads its entries, each with whether it can be
// chosen; `pick` (if named and enabled) is chosen.
std::map<QString, bool> MenuEntries(qtwindow::TFormWindow& window, const QString& pick = {}) {
  std::map<QString, bool> entries;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      entries[a->text()] = a->isEnabled();
      if (a->text() == pick && a->isEnabled()) chosen = a;
    }
    menu->close();
    if (chosen != nullptr) chosen->trigger();
  });
  window.ShowMenu(window.Widget().mapToGlobal(QPoint(10, 10)));
  return entries;
}

bool SessionAfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

class FaultWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    window.reset();
    run.reset();
  }

  void Show(qtwindow::AfterMessageFn after = nullptr, void* user = nullptr) {
    rig.Create();
    window = std::make_unique<qtwindow::TFormWindow>(*rig.form, after, user);
    window->Show();
    ASSERT_TRUE(rig.form->Activated());
  }
  // Lets the window deliver what the device posts until `n` more messages went through.
  bool Delivered(long n) {
    const long until = window->Delivered() + n;
    return PumpUntil([&] { return window->Delivered() >= until; });
  }
  // Records `n` buffers of silence, each delivered through the event loop.
  bool Buffers(int n) {
    for (int i = 0; i < n; ++i) {
      if (!rig.waveIn.FillNext(std::span<const int16_t>()) || !Delivered(1)) return false;
    }
    return true;
  }
  QImage Grab() { return window->Widget().grab().toImage().convertToFormat(QImage::Format_RGB32); }

  FormRig rig;
  std::unique_ptr<session::Session> run;
  std::unique_ptr<qtwindow::TFormWindow> window;
};

TEST_F(FaultWindow, AGapShowsInTheDiagnosticsPanelFromTheFirstOneOn) {
  Show();
  rig.form->DiaLabelClick();  // the panel open, as a click on "diagnostics" does
  ASSERT_TRUE(Buffers(8));
  const TMainControls& c = rig.form->Controls();
  const QRect heading(8, 92, 353, 13);
  const QImage before = Grab();
  ASSERT_EQ(before.height(), 176);
  EXPECT_EQ(c.DiagnosticsLabel.Caption, "diagnostics :");
  const int inkBefore = CountColour(before, heading, Rgb(kColorDarkRedText));
  ASSERT_GT(inkBefore, 20);

  ASSERT_TRUE(rig.waveIn.FillNextWithGap(4096));
  ASSERT_TRUE(Delivered(1));
  EXPECT_EQ(rig.form->Gaps(), 1);
  EXPECT_EQ(c.DiagnosticsLabel.Caption, "diagnostics : 1 gap in the recording");
  const QImage after = Grab();
  EXPECT_GT(CountColour(after, heading, Rgb(kColorDarkRedText)), inkBefore * 2)
      << "the count is drawn in the heading";
  // Nothing else of the panel moved.
  EXPECT_EQ(after.copy(0, 110, 377, 66), before.copy(0, 110, 377, 66));
  after.save(QString::fromStdString((rig.temp.path() / "gap.png").string()));

  ASSERT_TRUE(rig.waveIn.FillNextWithGap(0));
  ASSERT_TRUE(Delivered(1));
  EXPECT_EQ(c.DiagnosticsLabel.Caption, "diagnostics : 2 gaps in the recording");
  // Whole buffers after it leave the count alone; a script can wait for it.
  ASSERT_TRUE(Buffers(2));
  EXPECT_EQ(c.DiagnosticsLabel.Caption, "diagnostics : 2 gaps in the recording");
  EXPECT_TRUE(script::VisibleTextContains(c, "2 gaps"));
}

TEST_F(FaultWindow, AScriptWaitingForBuffersThatNeverComeClosesTheWindowWithStatus4) {
  session::Config config;
  config.hasScript = true;
  config.starvedAfter = std::chrono::milliseconds(400);
  std::string error;
  ASSERT_TRUE(script::Parse("wait 3\nquit\n", nullptr, config.script, error)) << error;
  rig.Create();
  run = std::make_unique<session::Session>(*rig.form, std::move(config));
  window = std::make_unique<qtwindow::TFormWindow>(*rig.form, &SessionAfterMessage, run.get());
  window->Show();
  // The scripted device records nothing by itself: no buffer ever comes, and
  // after the first messages of the start no message at all.
  ASSERT_TRUE(PumpUntil([&] { return !window->Widget().isVisible(); }, 10000))
      << "the window stayed open";
  EXPECT_EQ(run->ExitStatus(), session::kExitNoBuffers);
  EXPECT_TRUE(rig.form->Closed());
  EXPECT_EQ(rig.form->WaveIn(), nullptr);
}

TEST_F(FaultWindow, ACalibrationThatCannotBeSavedIsShownInAMessageBoxBeforeTheWindowGoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  // The calibration read at the start is the last completed one, written
  // back at close: through a link that belongs to someone else it is refused.
  const std::string theirs = "1234567\r\n0.5\r\n3.3E-11\r\n2E-6\r\n";
  const fs::path victim = rig.temp.path() / "victim";
  std::ofstream(victim, std::ios::binary) << theirs;
  fs::create_symlink(victim, rig.temp.path() / "Zintra.cal");
  ASSERT_EQ(::lchown((rig.temp.path() / "Zintra.cal").c_str(), 4321, 4321), 0);
  Show();
  ASSERT_TRUE(Buffers(2));

  QString text, informative, name;
  QSize shown;
  bool modal = false;
  QTimer finder;
  QObject::connect(&finder, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    text = box->text();
    informative = box->informativeText();
    name = box->objectName();
    shown = box->size();
    modal = box->isModal();
    box->grab().save(QString::fromStdString((rig.temp.path() / "box.png").string()));
    box->button(QMessageBox::Ok)->click();  // the user dismisses it
  });
  finder.start(50);
  window->Widget().close();  // the close button: the box is up before the window goes
  finder.stop();

  EXPECT_EQ(text, QStringLiteral("calibration not saved :"));
  EXPECT_TRUE(informative.contains(QStringLiteral("another user"))) << informative.toStdString();
  EXPECT_EQ(name, QStringLiteral("calibrationNotSaved"));
  EXPECT_TRUE(modal);
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_TRUE(rig.form->Closed());
  EXPECT_FALSE(window->Widget().isVisible());
  // What the program turns into exit status 5, and the other user's file untouched.
  EXPECT_NE(rig.form->SaveError().find("another user"), std::string::npos) << rig.form->SaveError();
  std::ifstream in(victim, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), theirs);
}

TEST_F(FaultWindow, AMixerWhoseStateCannotBeKeptIsNotPreparedAndTheWindowSaysWhy) {
  std::ofstream(rig.temp.path() / "state") << "a file where the state folder should be";
  rig.Create();
  rig.form->MixerStateFile = (rig.temp.path() / "state" / "zintra" / "mixer-x.state").string();
  window = std::make_unique<qtwindow::TFormWindow>(*rig.form, nullptr, nullptr);
  window->Show();
  ASSERT_TRUE(rig.form->Activated());
  QMessageBox* box = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QStringLiteral("mixerNotPrepared") && w->isVisible()) {
        box = qobject_cast<QMessageBox*>(w);
      }
    }
    return box != nullptr;
  }));
  EXPECT_EQ(box->text(), QStringLiteral("mixer not prepared :"));
  EXPECT_TRUE(box->informativeText().contains(QStringLiteral("could not be kept")))
      << box->informativeText().toStdString();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
  ASSERT_TRUE(Buffers(2));
  EXPECT_TRUE(window->Widget().isVisible());
  box->button(QMessageBox::Ok)->click();
}

TEST_F(FaultWindow, WithoutASoundCardTheWindowSaysWhyAndOffersTheBench) {
  rig.waveOut.devices = 0;  // no playback device: "no soundcard detected"
  rig.Create();
  window = std::make_unique<qtwindow::TFormWindow>(*rig.form, nullptr, nullptr);
  int asked = 0;
  window->OfferBench([&] { ++asked; });
  window->Show();
  const TMainControls& c = rig.form->Controls();
  qtwindow::TMainWindowWidget& w = window->Widget();
  // The two lines of the message as ever, the reason below them in the window.
  EXPECT_EQ(c.InfoLabel.Caption, "soundcard error :");
  EXPECT_EQ(c.ExtraLabel.Caption, "no soundcard detected");
  ASSERT_FALSE(c.DeviceErrorDetail.empty());
  EXPECT_EQ(w.ErrorReason().text(), QString::fromStdString(c.DeviceErrorDetail));
  EXPECT_TRUE(w.ErrorReason().isVisible());
  EXPECT_TRUE(w.BenchButton().isVisible());
  EXPECT_EQ(w.width(), c.ClientWidth);
  EXPECT_GE(w.ErrorReason().mapTo(&w, QPoint(0, 0)).y(), c.ClientHeight) << "below the face";
  const QRect button(w.BenchButton().mapTo(&w, QPoint(0, 0)), w.BenchButton().size());
  EXPECT_TRUE(w.rect().contains(button));
  EXPECT_GT(w.height(), c.ClientHeight);
  // The diagnostics panel opens between the face and the reason.
  rig.form->DiaLabelClick();
  w.Sync();
  EXPECT_EQ(c.ClientHeight, 176);
  EXPECT_GE(w.ErrorReason().mapTo(&w, QPoint(0, 0)).y(), 176);
  EXPECT_TRUE(
      w.rect().contains(QRect(w.BenchButton().mapTo(&w, QPoint(0, 0)), w.BenchButton().size())));

  // The menu's entry starts the bench as the button does; either closes the
  // window, and the close sequence runs.
  const std::map<QString, bool> entries = MenuEntries(*window);
  ASSERT_TRUE(entries.count(QStringLiteral("bench panel")));
  EXPECT_TRUE(entries.at(QStringLiteral("bench panel")));
  EXPECT_EQ(asked, 0);
  w.BenchButton().click();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(rig.form->Closed());
}

TEST_F(FaultWindow, OnAWorkingSoundCardTheBenchIsNotOffered) {
  Show();
  window->OfferBench([] { ADD_FAILURE() << "the bench was started"; });
  ASSERT_TRUE(Buffers(2));
  qtwindow::TMainWindowWidget& w = window->Widget();
  EXPECT_FALSE(w.BenchButton().isVisible());
  EXPECT_FALSE(w.ErrorReason().isVisible());
  EXPECT_EQ(w.size(), QSize(rig.form->Controls().ClientWidth, rig.form->Controls().ClientHeight));
  const std::map<QString, bool> entries = MenuEntries(*window, QStringLiteral("bench panel"));
  ASSERT_TRUE(entries.count(QStringLiteral("bench panel")));
  EXPECT_FALSE(entries.at(QStringLiteral("bench panel")));
  EXPECT_TRUE(w.isVisible());
}

}  // namespace
