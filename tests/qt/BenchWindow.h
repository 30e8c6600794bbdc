#pragma once
// The window of the real main window logic on the virtual bench, in a working
// directory of the test's own, with the event loop pumped until a condition.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QToolTip>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BenchControls.h"
#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "app/qt/FormWindow.h"
#include "bench/BenchMixer.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "platform/Services.h"
#include "tests/app/ScopedTempDir.h"

namespace benchwindow {

namespace fs = std::filesystem;

inline QRgb Rgb(TColor c) {
  return qtwindow::ToQColor(c).rgb();
}

inline int CountColour(const QImage& image, QRect r, QRgb c) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixel(x, y) == c) ++n;
  return n;
}

class BenchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    temp_.Enter();  // the calibration file is the test's own
  }
  void TearDown() override {
    window_.reset();
    form_.reset();
    bench_ = nullptr;
    card_.reset();
  }

  // The window with its bench panel, wired to this test's bench as the program wires it.
  void StartWithPanel(const bench::Dut& dut) {
    Start(dut, nullptr, nullptr, bench::Clock::kFast, true);
  }

  void Start(const bench::Dut& dut, qtwindow::AfterMessageFn after = nullptr, void* user = nullptr,
             bench::Clock clock = bench::Clock::kFast, bool withPanel = false) {
    bench::BenchConfig config;
    config.clock = clock;
    config.dut = dut;
    card_.emplace(config);
    bench_ = card_->Bench();
    mixerBefore_ = Mixer().Snapshot();
    form_ = std::make_unique<TMainForm>();
    window_ = std::make_unique<qtwindow::TFormWindow>(*form_, after, user);
    if (withPanel) {
      qtwindow::TBenchControls c = *card_->BenchWiring();
      scriptDut_ = card_->DutSetter();  // what the program gives a script's dut command
      c.dut = bench::DescribeDut(dut);
      window_->AddBenchPanel(std::move(c));
    }
    window_->Show();
    // The panel comes once the main window is on the screen (the tests check that it does).
    if (withPanel) PumpUntil([&] { return window_->BenchPanel()->isVisible(); });
  }

  // Runs the event loop until `done` holds; false after 60 s without.
  static bool PumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60000);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  bool WaitForResult() {
    return PumpUntil([&] { return form_->Controls().ResultLabel.Visible; });
  }

  qtwindow::TMainWindowWidget& Widget() { return window_->Widget(); }
  QImage Grab() { return Widget().grab().toImage().convertToFormat(QImage::Format_RGB32); }
  void MoveTo(QPoint p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(Widget().mapToGlobal(p)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&Widget(), &move);
  }
  void Click(QPoint p) {
    const QPointF global(Widget().mapToGlobal(p));
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(p), global, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&Widget(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(p), global, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&Widget(), &up);
  }

  bench::BenchMixer& Mixer() { return *card_->BenchMixer(); }

  ScopedTempDir temp_{"zintra-qt"};  // goes last, after the window and the bench
  const fs::path& dir_ = temp_.path();
  std::vector<bench::BenchLineState> mixerBefore_;
  std::optional<soundcard::SoundCard> card_;
  bench::VirtualBench* bench_ = nullptr;  // the card's
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<qtwindow::TFormWindow> window_;
  qtwindow::TBenchControls::Setter scriptDut_;
};

}  // namespace benchwindow
