// The window of the real main window logic on the virtual bench (fast clock):
// device messages reach BufferFull through the Qt event loop, and the hover,
// click and close paths run the form's own handlers.
#include "tests/qt/BenchWindow.h"

namespace {

using benchwindow::CountColour;
using benchwindow::Rgb;
namespace fs = std::filesystem;

using FormWindowTest = benchwindow::BenchWindowTest;

TEST_F(FormWindowTest, MeasuresThroughTheEventLoopAndPaintsTheValue) {
  Start(bench::Dut::Capacitor(100e-9));
  EXPECT_TRUE(form_->Activated());  // on first show
  EXPECT_EQ(form_->Controls().InfoLabel.Caption, "initialisation");
  // The first face: an empty calibrate button, no progress bar, no frequency button.
  const QImage first = Grab();
  EXPECT_EQ(CountColour(first, {8, 56, 88, 20}, Rgb(kColorButtonCaption)), 0);
  EXPECT_EQ(first.pixel(11, 66), Rgb(kColorButtonNormal));
  EXPECT_EQ(first.pixel(120, 35), Rgb(kColorResultPanel));
  EXPECT_GE(CountColour(first, {8, 10, 280, 13}, Rgb(kColorDarkRedText)), 5);
  ASSERT_TRUE(WaitForResult());
  EXPECT_GT(window_->Delivered(), 5);
  const std::string caption = form_->Controls().ResultLabel.Caption;
  EXPECT_NE(caption.find(" nF"), std::string::npos) << caption;
  EXPECT_NEAR(std::stod(caption), 100.0, 5.0) << caption;
  // What is on screen is the model: the value in large dark red digits.
  PumpUntil([] { return true; });
  EXPECT_GE(CountColour(Grab(), {8, 6, 280, 40}, Rgb(kColorDarkRedText)), 100);
}

TEST_F(FormWindowTest, PointerMovesLightUpThroughTheFormsHoverRules) {
  Start(bench::Dut::Capacitor(100e-9));
  ASSERT_TRUE(WaitForResult());
  ASSERT_TRUE(form_->State().ResultShown);

  MoveTo({11, 66});  // calibrate, while a result is on show
  EXPECT_EQ(Grab().pixel(11, 66), Rgb(kColorButtonLit));
  MoveTo({358, 62});  // the letter L: lit, and the calibrate button reset
  QImage image = Grab();
  EXPECT_GE(CountColour(image, {356, 54, 13, 20}, Rgb(kColorRed)), 5);
  EXPECT_EQ(image.pixel(11, 66), Rgb(kColorButtonNormal));
  MoveTo({316, 42});  // the knob counts as background: the letter goes back to blue
  image = Grab();
  EXPECT_EQ(CountColour(image, {356, 54, 13, 20}, Rgb(kColorRed)), 0);
  MoveTo({107, 66});
  EXPECT_EQ(Grab().pixel(107, 66), Rgb(kColorButtonLit));
}

TEST_F(FormWindowTest, ClicksRunTheFormsCommands) {
  Start(bench::Dut::Capacitor(100e-9));
  ASSERT_TRUE(WaitForResult());

  Click({107, 66});  // diagnostics
  EXPECT_EQ(Widget().size(), QSize(377, 176));
  EXPECT_EQ(Widget().HintAt({107, 66}), QStringLiteral("hide diagnostic screen"));
  ASSERT_TRUE(PumpUntil([&] { return !form_->Controls().SpeakerLabel.Caption.empty(); }));
  EXPECT_GE(CountColour(Grab(), {160, 113, 100, 13}, Rgb(kColorWindowText)), 5);

  Click({360, 15});  // R: same test frequency, so only the dot moves
  EXPECT_EQ(form_->State().Mode, 'R');
  const QImage image = Grab();
  EXPECT_EQ(image.pixel(339, 31), Rgb(kColorNavy));
  EXPECT_EQ(image.pixel(345, 42), Rgb(kColorKnob));

  Click({316, 42});  // the knob itself does nothing
  EXPECT_EQ(form_->State().Mode, 'R');

  Click({203, 66});  // help: the manual in a window the main window owns
  EXPECT_TRUE(window_->Help().isVisible());
  EXPECT_EQ(window_->Help().parentWidget(), &Widget());
  EXPECT_FALSE(window_->Help().ManualPath().isEmpty());
}

TEST_F(FormWindowTest, ClosingTheWindowRunsTheCloseSequenceOnce) {
  Start(bench::Dut::Capacitor(100e-9));
  const auto& before = mixerBefore_;
  ASSERT_TRUE(PumpUntil([&] { return window_->Delivered() >= 3; }));
  EXPECT_TRUE(form_->MixerChanged());
  Widget().close();  // as the window system's close button does
  EXPECT_TRUE(form_->Closed());
  EXPECT_EQ(form_->WaveIn(), nullptr);
  const long delivered = window_->Delivered();
  PumpUntil([] { return true; });
  EXPECT_EQ(window_->Delivered(), delivered);  // nothing reaches the closed form
  const auto after = Mixer().Snapshot();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].muted, before[i].muted) << after[i].name;
    EXPECT_EQ(after[i].volumeLeft, before[i].volumeLeft) << after[i].name;
  }
}

TEST_F(FormWindowTest, AfterMessageHookClosesTheWindowWhenItSaysSo) {
  struct Counter {
    int left = 4;
    static bool After(void* user) { return --static_cast<Counter*>(user)->left > 0; }
  } counter;
  Start(bench::Dut::Resistor(4700), &Counter::After, &counter);
  ASSERT_TRUE(PumpUntil([&] { return !Widget().isVisible(); }));
  EXPECT_EQ(window_->Delivered(), 4);
  EXPECT_TRUE(form_->Closed());
}

TEST_F(FormWindowTest, TheScreenshotIsTakenAsTheWindowCloses) {
  const fs::path shot = dir_ / "shot.png";
  qputenv("ZINTRA_SCREENSHOT", QByteArray::fromStdString(shot.string()));
  Start(bench::Dut::Capacitor(100e-9));
  qunsetenv("ZINTRA_SCREENSHOT");
  ASSERT_TRUE(WaitForResult());
  Widget().close();
  const QImage image(QString::fromStdString(shot.string()));
  ASSERT_EQ(image.size(), QSize(377, 84));
  EXPECT_EQ(image.pixel(2, 2), Rgb(kColorWindowBackground));
  EXPECT_GE(CountColour(image.convertToFormat(QImage::Format_RGB32), {8, 6, 280, 40},
                        Rgb(kColorDarkRedText)),
            100);
}

}  // namespace
