// The Windows window on the virtual bench, under wine: its client area, the
// colours of its elements as the Linux window paints them, hover and clicks.

#include "app/win32/Win32Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "bench/BenchMixer.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "platform/Services.h"
#include "tests/app/ScopedTempDir.h"

#include "app/win32/WideText.h"

// After our own headers, as in the window's own files.
#include <windows.h>
// The rich-text view's messages need the types of <windows.h> first.
#include <richedit.h>

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    temp_.Enter();
    bench::BenchConfig config;
    config.clock = bench::Clock::kFast;
    config.dut = bench::Dut::Capacitor(100e-9);
    card_.emplace(config);
    form_ = std::make_unique<TMainForm>();
    window_ = std::make_unique<win32window::TWin32Window>(*form_, nullptr, nullptr);
    window_->Show();
  }
  void TearDown() override {
    window_.reset();
    if (form_) form_->FormClose();
    form_.reset();
    card_.reset();
  }

  // Runs the window's loop until `done` holds, for at most 20 s.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the first pump, so one that already holds returns true
    // without handling any message.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      window_->Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  TMainControls& Model() { return form_->Controls(); }
  // Whether some pixel inside the bounds has the colour.
  bool Shows(const TBounds& b, uint32_t color) {
    // The right and bottom edges are excluded, and the match is exact: blended pixels at the edge
    // of a letter do not count, but one pixel of the pure colour is enough.
    for (int y = b.Top; y < b.Top + b.Height; ++y)
      for (int x = b.Left; x < b.Left + b.Width; ++x)
        if (window_->PixelAt(x, y) == color) return true;
    return false;
  }

  ScopedTempDir temp_{"zintra-win32"};
  std::optional<soundcard::SoundCard> card_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<win32window::TWin32Window> window_;
};

TEST_F(Window, FaceAndColoursOfTheCompactWindow) {
  EXPECT_EQ(window_->ClientWidth(), 377);
  EXPECT_EQ(window_->ClientHeight(), 84);
  // The first reading (or warning) on the bench: the calibrate button gets its caption.
  ASSERT_TRUE(PumpUntil([&] { return Model().CalLabel.Visible; }));
  // PumpUntil returns as soon as the label is visible; one more pass lets pending painting happen
  // before pixels are read.
  window_->Pump();
  struct Point {
    const char* what;
    int x, y;
    uint32_t color;
  };
  const Point points[] = {
      {"window background", 2, 2, kColorWindowBackground},
      {"result panel", 14, 44, kColorResultPanel},
      {"result panel outline", 8, 28, 0x000000},
      {"calibrate button", 12, 60, kColorButtonNormal},
      {"diagnostics button", 108, 60, kColorButtonNormal},
      {"help button", 204, 60, kColorButtonNormal},
      {"knob", 312, 42, kColorKnob},
      {"knob dot", 345, 42, kColorNavy},
      {"below the buttons", 150, 80, kColorWindowBackground},
  };
  for (const Point& p : points) {
    EXPECT_EQ(window_->PixelAt(p.x, p.y), p.color) << p.what << " at " << p.x << "," << p.y;
  }
  // The bench may have produced a reading or a warning by now, so the text is looked for in
  // whichever label is showing.
  const TLabel& panel = Model().ResultLabel.Visible ? Model().ResultLabel : Model().InfoLabel;
  EXPECT_TRUE(Shows(panel.Bounds, kColorDarkRedText)) << "the panel's text: " << panel.Caption;
  EXPECT_TRUE(Shows(Model().RLabel.Bounds, kColorBlue)) << "the letter R";
  EXPECT_TRUE(Shows(Model().DiaLabel.Bounds, kColorButtonCaption)) << "a button caption";
  EXPECT_EQ(win32window::ControlNameAt(Model(), 148, 66), std::string("DiaLabel"));
  EXPECT_EQ(win32window::ControlNameAt(Model(), 320, 30), std::string("KnobShape"));
  EXPECT_EQ(win32window::ControlNameAt(Model(), 150, 80), nullptr);  // the background
}

TEST_F(Window, HoverLightsTheButtonAndTheLetter) {
  ASSERT_TRUE(PumpUntil([&] { return Model().CalLabel.Visible; }));
  window_->PostMouseMove(50, 66);  // over the calibrate button
  ASSERT_TRUE(PumpUntil([&] { return Model().CalShape.BrushColor == kColorButtonLit; }));
  EXPECT_EQ(window_->PixelAt(12, 60), kColorButtonLit);
  window_->PostMouseMove(360, 20);  // over R
  ASSERT_TRUE(PumpUntil([&] { return Model().RLabel.FontColor == kColorRed; }));
  EXPECT_TRUE(Shows(Model().RLabel.Bounds, kColorRed));
  // Moving on to the letter must also put the button left behind back to its normal colour.
  EXPECT_EQ(window_->PixelAt(12, 60), kColorButtonNormal);
}

// Moved to a monitor of 144 DPI and back: the window takes the size for it,
// draws the same face half as large again, and the pointer still finds the
// controls at the scaled places.
TEST_F(Window, FollowsTheMonitorsDpi) {
  ASSERT_TRUE(PumpUntil([&] { return Model().CalLabel.Visible; }));
  const auto changeDpi = [&](int dpi) {
    const HWND h = reinterpret_cast<HWND>(window_->Handle());
    RECT suggested{};
    GetWindowRect(h, &suggested);
    SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    window_->Pump();
  };
  const auto scaled = [](int v) { return (v * 3 + 1) / 2; };  // 144 / 96, rounded
  changeDpi(144);
  EXPECT_EQ(window_->ClientWidth(), scaled(377));
  EXPECT_EQ(window_->ClientHeight(), scaled(84));
  EXPECT_EQ(window_->PixelAt(scaled(312), scaled(42)), kColorKnob);
  EXPECT_EQ(window_->PixelAt(scaled(14), scaled(44)), kColorResultPanel);
  EXPECT_EQ(window_->PixelAt(scaled(12), scaled(60)), kColorButtonNormal);
  EXPECT_EQ(window_->PixelAt(scaled(345), scaled(42)), kColorNavy) << "the knob's dot";
  window_->PostMouseMove(scaled(50), scaled(66));  // over the calibrate button
  ASSERT_TRUE(PumpUntil([&] { return Model().CalShape.BrushColor == kColorButtonLit; }));
  EXPECT_EQ(window_->PixelAt(scaled(12), scaled(60)), kColorButtonLit);

  changeDpi(96);
  EXPECT_EQ(window_->ClientWidth(), 377);
  EXPECT_EQ(window_->ClientHeight(), 84);
  EXPECT_EQ(window_->PixelAt(12, 60), kColorButtonLit);
  EXPECT_EQ(window_->PixelAt(345, 42), kColorNavy);
}

TEST_F(Window, ClickOnDiagnosticsOpensThePanel) {
  window_->PostClick(148, 66);
  ASSERT_TRUE(PumpUntil([&] { return window_->ClientHeight() == 176; }));
  EXPECT_EQ(window_->ClientWidth(), 377);
  EXPECT_EQ(Model().DiaLabel.Hint, "hide diagnostic screen");
  // The panel's height can change before its texts are filled in, so the speaker caption needs a
  // wait of its own.
  ASSERT_TRUE(PumpUntil([&] { return !Model().SpeakerLabel.Caption.empty(); }));
  window_->Pump();
  EXPECT_EQ(window_->PixelAt(285, 117), kColorButtonNormal) << "the level button";
  EXPECT_TRUE(Shows(Model().DiagnosticsLabel.Bounds, kColorDarkRedText));
  EXPECT_TRUE(Shows(Model().SpeakerLabel.Bounds, kColorWindowText));
  // A second click closes it again.
  window_->PostClick(148, 66);
  ASSERT_TRUE(PumpUntil([&] { return window_->ClientHeight() == 84; }));
}

TEST_F(Window, HelpOpensTheManualWindow) {
  window_->PostClick(244, 66);
  ASSERT_TRUE(PumpUntil([&] { return window_->HelpShown(); }));
}

// The manual (copied beside the test program) as formatted text: no markup
// left, the letters beyond ASCII as they are, headings large and bold, code
// and the wiring picture in the monospace font.
TEST_F(Window, HelpShowsTheManualAsFormattedText) {
  window_->PostClick(244, 66);
  ASSERT_TRUE(PumpUntil([&] { return window_->HelpShown(); }));
  const HWND view = reinterpret_cast<HWND>(window_->HelpView());
  ASSERT_NE(view, nullptr);
  std::wstring wide(static_cast<size_t>(GetWindowTextLengthW(view)) + 1, L'\0');
  wide.resize(
      static_cast<size_t>(GetWindowTextW(view, wide.data(), static_cast<int>(wide.size()))));
  const std::string text = win32window::Narrow(wide);
  ASSERT_NE(text.find("Wiring the circuit"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("One 10 k\xCE\xA9 resistor as the reference"), std::string::npos);
  for (const char* markup : {"**", "```", "## ", "]("})
    EXPECT_EQ(text.find(markup), std::string::npos) << markup;

  struct Format {
    bool found = false;
    bool bold = false;
    LONG twips = 0;
    std::wstring face;
  };
  const auto formatAt = [&](const wchar_t* what) {
    FINDTEXTEXW find{};
    find.chrg = CHARRANGE{0, -1};
    find.lpstrText = what;
    Format format;
    if (SendMessageW(view, EM_FINDTEXTEXW, FR_DOWN, reinterpret_cast<LPARAM>(&find)) < 0)
      return format;
    SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&find.chrgText));
    CHARFORMAT2W f{};
    f.cbSize = sizeof(f);
    SendMessageW(view, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
    format.found = true;
    format.bold = (f.dwEffects & CFE_BOLD) != 0;
    format.twips = f.yHeight;
    format.face = f.szFaceName;
    return format;
  };
  const Format heading = formatAt(L"Wiring the circuit");
  const Format body = formatAt(L"Zintra turns the sound card");  // right after a heading
  const Format code = formatAt(L"zintra --help");
  const Format wiring = formatAt(L"left output \u2500\u2500\u25CF");
  ASSERT_TRUE(heading.found && body.found && code.found && wiring.found);
  EXPECT_TRUE(heading.bold);
  EXPECT_FALSE(body.bold);
  EXPECT_EQ(heading.twips, 280);  // 14 points
  EXPECT_EQ(body.twips, 200);     // 10 points
  EXPECT_EQ(code.face, L"Courier New");
  EXPECT_EQ(wiring.face, L"Courier New");
  EXPECT_NE(body.face, L"Courier New");
}

TEST_F(Window, SavesItsFaceAsABitmap) {
  ASSERT_TRUE(PumpUntil([&] { return form_->BuffersHandled() > 6; }));
  const std::string shot = (temp_.path() / "shot.bmp").string();
  window_->SaveBitmap(shot);
  // At three bytes a pixel, 377 by 84 is 94996 bytes; the file must be larger, as headers come on
  // top of the pixels.
  EXPECT_GT(std::filesystem::file_size(shot), 377u * 84u * 3u);
}

}  // namespace
