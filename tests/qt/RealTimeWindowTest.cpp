// The bench on its real-time clock posts every buffer from its own audio
// thread: the wakeup crosses to the GUI thread, and closing the window while
// the thread still records must leave nothing behind that calls back.
#include "tests/qt/BenchWindow.h"

namespace {

using RealTimeWindowTest = benchwindow::BenchWindowTest;

TEST_F(RealTimeWindowTest, BuffersFromTheAudioThreadReachTheFormOnTheGuiThread) {
  Start(bench::Dut::Capacitor(100e-9), nullptr, nullptr, bench::Clock::kRealTime);
  ASSERT_TRUE(PumpUntil([&] { return window_->Delivered() >= 3; }));
  EXPECT_EQ(form_->BuffersHandled(), window_->Delivered());
  Widget().close();
  EXPECT_TRUE(form_->Closed());
  window_.reset();  // unhooks the wakeup while the bench may still be running
  form_.reset();
}

}  // namespace
