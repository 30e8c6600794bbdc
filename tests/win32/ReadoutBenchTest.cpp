// The Windows window's precision readout and bench panel on the virtual bench,
// under wine, driven as a user drives them: the keyboard through the input
// queue, the context menu by its keys, clicks on the buttons, Enter in a field.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/BenchControls.h"
#include "app/MainUnit.h"
#include "app/Options.h"
#include "app/SoundCard.h"
#include "app/SweepController.h"
#include "app/win32/BenchPanel.h"
#include "app/win32/ReadoutWindow.h"
#include "app/win32/SweepWindow.h"
#include "app/win32/WideText.h"
#include "app/win32/Win32Window.h"
#include "bench/BenchMixer.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "tests/app/ScopedTempDir.h"

#include <windows.h>

namespace {

constexpr unsigned char kF1 = 0x70;
constexpr unsigned char kEscape = 0x1B;
const std::string kOhm = "\u03A9";

class ReadoutAndBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    temp_.Enter();
  }
  void Start(const bench::Dut& dut, bool panelAtStart = true) {
    bench::BenchConfig config;
    config.clock = bench::Clock::kFast;
    config.dut = dut;
    card_.emplace(config);
    bench_ = card_->Bench();
    form_ = std::make_unique<TMainForm>();
    options::Options opt;
    opt.benchDut = "C=47n";
    win32window::TWindowOptions options;
    options.bench = card_->BenchControls(opt);
    scriptDut_ = card_->DutSetter();
    options.bench->showAtStart = panelAtStart;
    sweeps_.emplace(*form_);
    options.sweeps = &*sweeps_;
    window_ = std::make_unique<win32window::TWin32Window>(*form_, &ReadoutAndBench::After, this,
                                                          std::move(options));
    window_->Show();
  }
  void TearDown() override {
    window_.reset();
    sweeps_.reset();
    if (form_) form_->FormClose();
    form_.reset();
    bench_ = nullptr;
    card_.reset();
  }

  // Runs the window's loop until `done` holds, for at most 30 s.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      window_->Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The result panel shows a reading in 10 of every 16 buffers (the warning
  // in the others), and a pump hands many buffers on: the last reading shown
  // is noted after each one.
  static bool After(void* user) {
    auto* self = static_cast<ReadoutAndBench*>(user);
    const TLabel& r = self->form_->Controls().ResultLabel;
    if (r.Visible) self->lastResult_ = r.Caption;
    return true;
  }
  bool ResultShows(const std::string& text) {
    return PumpUntil([&] { return lastResult_ == text; });
  }
  bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  win32window::TReadoutWindow& Readout() { return *window_->Readout(); }

  ScopedTempDir temp_{"zintra-win32-readout"};
  std::optional<soundcard::SoundCard> card_;
  bench::VirtualBench* bench_ = nullptr;  // the card's
  std::unique_ptr<TMainForm> form_;
  std::optional<sweepctl::Controller> sweeps_;
  std::unique_ptr<win32window::TWin32Window> window_;
  std::string lastResult_;
  benchpanel::TBenchControls::Setter scriptDut_;  // what a script's dut command is given
};

TEST_F(ReadoutAndBench, CtrlPOpensTheReadoutWithTheBenchComponent) {
  Start(bench::Dut::Capacitor(47e-9));
  ASSERT_EQ(window_->Readout(), nullptr);
  window_->TypeKey('P', true);
  ASSERT_TRUE(PumpUntil([&] { return window_->Readout() && Readout().Visible(); }));
  // Mode C, |Z| above 1 kΩ: the parallel model, five digits.
  ASSERT_TRUE(PumpUntil([&] { return Contains(Readout().Text("primary"), "47.0"); }))
      << Readout().Text("primary");
  EXPECT_EQ(Readout().Text("primary").rfind("Cp  47.0", 0), 0u) << Readout().Text("primary");
  EXPECT_TRUE(Contains(Readout().Text("primary"), " nF"));
  const std::string secondary = Readout().Text("secondary");
  for (const char* part : {"Rs  ", "Cs  ", "|Z|  ", "\u03B8  ", "D  ", "ESR  "})
    EXPECT_TRUE(Contains(secondary, part)) << part << " in " << secondary;
  EXPECT_TRUE(Contains(Readout().Text("frequency"), " Hz, parallel"))
      << Readout().Text("frequency");
  EXPECT_TRUE(Contains(Readout().Text("status"), "reference 10000.00 " + kOhm + ", open: not done"))
      << Readout().Text("status");
  // Measuring, not calibrating: both calibration buttons can be pressed.
  EXPECT_EQ(Readout().Text("calibrate"), "open / short");
  EXPECT_TRUE(Readout().Enabled("calibrate"));
  EXPECT_TRUE(Readout().Enabled("channels"));
}

TEST_F(ReadoutAndBench, ContextMenuOpensTheReadoutAndTheBenchPanel) {
  Start(bench::Dut::Capacitor(47e-9), false);
  EXPECT_FALSE(window_->Bench()->Visible());
  EXPECT_EQ(window_->ContextMenuEntries(),
            (std::vector<std::string>{"precision readout\tCtrl+P", "impedance sweep\tCtrl+I",
                                      "bench panel", "about Zintra", "quit\tCtrl+Q"}));
  window_->ChooseFromContextMenu(150, 40, "bench panel");
  ASSERT_TRUE(PumpUntil([&] { return window_->Bench()->Visible(); }));
  EXPECT_EQ(window_->Readout(), nullptr);
  window_->ChooseFromContextMenu(150, 40, "precision readout");
  ASSERT_TRUE(PumpUntil([&] { return window_->Readout() && Readout().Visible(); }));
}

TEST_F(ReadoutAndBench, HoldKeepsTheValueAndCopyPutsItOnTheClipboard) {
  Start(bench::Dut::Capacitor(47e-9));
  window_->OpenReadout();
  ASSERT_TRUE(PumpUntil([&] { return Contains(Readout().Text("primary"), "47.0"); }));
  Readout().PostClick("hold");
  ASSERT_TRUE(PumpUntil([&] { return Readout().Checked("hold"); }));
  const std::string held = Readout().Text("primary");

  // Another component: the main window follows, the held readout does not.
  window_->Bench()->PostPreset("100 nF");
  ASSERT_TRUE(PumpUntil([&] {
    const precision::Meter& m = form_->Precision();
    return m.HasReading() && std::abs(m.Last().primary - 100e-9) < 1e-9 &&
           Contains(lastResult_, "nF");
  })) << lastResult_;
  EXPECT_EQ(Readout().Text("primary"), held);

  Readout().PostClick("hold");
  ASSERT_TRUE(PumpUntil([&] { return Contains(Readout().Text("primary"), "100.0"); }))
      << Readout().Text("primary");

  Readout().PostClick("copy");
  std::string copied;
  ASSERT_TRUE(PumpUntil([&] {
    copied = win32window::ClipboardText();
    return !copied.empty();
  }));
  std::string lf;  // the clipboard keeps CR LF
  for (char c : copied)
    if (c != '\r') lf += c;
  EXPECT_EQ(lf.rfind(Readout().Text("primary") + "\n", 0), 0u) << lf;
  EXPECT_TRUE(Contains(lf, "|Z|  ")) << lf;
  EXPECT_TRUE(Contains(lf, " Hz, parallel\n")) << lf;
}

TEST_F(ReadoutAndBench, PanelAppliesItsFieldsOrNamesTheBadText) {
  Start(bench::Dut::Capacitor(47e-9));
  win32window::TBenchPanel& panel = *window_->Bench();
  EXPECT_TRUE(panel.Visible());  // shown at start on the bench
  EXPECT_EQ(window_->Title(), "Zintra v1.10 \u2014 virtual bench");
  EXPECT_EQ(panel.Text("component"), "C=47n");
  EXPECT_EQ(panel.Text("status"), "connected: C=47n");
  EXPECT_EQ(panel.Text("card"), "ideal");

  struct Case {
    const char* field;
    const char* text;
    bool taken;
    const char* status;  // what the line under the fields begins with
  };
  const Case cases[] = {
      {"component", "C=2n2,esr=0R5", true, "connected: C=2n2,esr=0R5"},
      {"component", "Q=5", false, ""},
      {"leads", "r=0R2,c=10p", true, "leads: r=0R2,c=10p"},
      {"leads", "x=1", false, ""},
      {"noise", "off", true, "noise: off"},
      {"noise", "loud", false, ""},
      {"card", "typical,ref=9k95", true, "card: typical,ref=9k95"},
      {"card", "cheap", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    const std::string before = panel.Text("status");
    panel.PostEnter(c.field, c.text);
    ASSERT_TRUE(PumpUntil([&] { return panel.Text("status") != before; }));
    EXPECT_EQ(panel.ShowsRefusal(), !c.taken);
    if (c.taken) {
      EXPECT_EQ(panel.Text("status"), c.status);
    } else {
      EXPECT_FALSE(Contains(panel.Text("status"), ":  ")) << panel.Text("status");
      EXPECT_NE(panel.Text("status").rfind("connected", 0), 0u) << panel.Text("status");
    }
  }
  // What was refused left the bench as the last taken text made it.
  const bench::Dut dut = bench_->CurrentDut();
  EXPECT_EQ(dut.kind, bench::DutKind::kCapacitor);
  EXPECT_NEAR(dut.value, 2.2e-9, 1e-21);
  EXPECT_EQ(dut.series, 0.5);
  EXPECT_EQ(bench_->CurrentLeads().resistance, 0.2);
  EXPECT_EQ(bench_->CurrentLeads().capacitance, 10e-12);

  // A script connects a part: the field and the status follow, the red goes.
  std::string reason;
  ASSERT_TRUE(scriptDut_("L=10m,r=1", reason)) << reason;
  EXPECT_EQ(panel.Text("component"), "L=10m,r=1");
  EXPECT_EQ(panel.Text("status"), "connected: L=10m,r=1");
  EXPECT_FALSE(panel.ShowsRefusal());
  ASSERT_TRUE(scriptDut_("ref-short", reason));  // the reference bridged, the part stays
  EXPECT_EQ(panel.Text("component"), "L=10m,r=1");
  // The card's profiles are presets too.
  ASSERT_TRUE(panel.PostPreset("ideal"));
  ASSERT_TRUE(PumpUntil([&] { return panel.Text("status") == "card: ideal"; }))
      << panel.Text("status");
  EXPECT_EQ(panel.Text("card"), "ideal");
}

TEST_F(ReadoutAndBench, CalibratedFromTheWindowThenAResistorIsRead) {
  Start(bench::Dut::Open());
  win32window::TBenchPanel& panel = *window_->Bench();
  ASSERT_TRUE(PumpUntil([&] { return !lastResult_.empty(); }));
  window_->TypeKey('R', false);
  ASSERT_TRUE(PumpUntil([&] { return form_->State().Mode == 'R'; }));

  // calibrate (a click), continue with the leads open (Space), shorted (Enter).
  window_->PostClick(11, 66);
  ASSERT_TRUE(PumpUntil([&] { return form_->Controls().CalLabel.Caption == "continue"; }));
  window_->TypeKey(' ', false);
  ASSERT_TRUE(PumpUntil(
      [&] { return form_->Controls().InfoLabel.Caption == "calibration step 2 : shortcircuit"; }));
  ASSERT_TRUE(panel.PostPreset("short"));
  ASSERT_TRUE(PumpUntil([&] { return bench_->CurrentDut() == bench::Dut::Short(); }));
  window_->TypeKey(0x0D, false);
  ASSERT_TRUE(PumpUntil([&] { return form_->Controls().InfoLabel.Caption == "calibration done"; }));

  ASSERT_TRUE(panel.PostPreset("4.7 k" + kOhm));
  ASSERT_TRUE(ResultShows("4.70 kOhm")) << lastResult_;
  EXPECT_EQ(panel.Text("component"), "R=4k7");

  // D opens the diagnostics, F1 the manual, Esc in the manual closes it.
  window_->TypeKey('D', false);
  ASSERT_TRUE(PumpUntil([&] { return window_->ClientHeight() == 176; }));
  window_->TypeKey(kF1, false);
  ASSERT_TRUE(PumpUntil([&] { return window_->HelpShown(); }));
  window_->TypeKey(kEscape, false, true);
  ASSERT_TRUE(PumpUntil([&] { return !window_->HelpShown(); }));
}

// Pumps the window until the menu it opens runs, then picks `index` entries
// down (the separator is skipped as the keys skip it).
bool PickFromMenu(const std::function<void()>& pump, int index) {
  std::atomic<bool> picked{false};
  std::thread chooser([&] {
    for (int tries = 0; tries < 500 && !picked; ++tries) {
      Sleep(10);
      if (HWND menu = FindWindowW(L"#32768", nullptr); menu && IsWindowVisible(menu)) {
        for (int i = 0; i <= index; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        picked = true;
      }
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!picked && std::chrono::steady_clock::now() < end) pump();
  chooser.join();
  return picked;
}

TEST_F(ReadoutAndBench, MeterKeysReachItFromEveryToolWindowButNotFromItsFields) {
  Start(bench::Dut::Capacitor(47e-9));
  win32window::TBenchPanel& panel = *window_->Bench();
  window_->OpenReadout();
  win32window::TSweepWindow& sweep = *window_->OpenSweep();
  ASSERT_TRUE(PumpUntil([&] { return Readout().Visible() && sweep.Visible(); }));
  struct Case {
    uintptr_t at;
    unsigned char key;
    char mode;  // the meter's mode after it
    bool automatic;
  };
  const Case cases[] = {
      {Readout().Handle(), 'R', 'R', false},
      {panel.Control("100 nF"), 'L', 'L', false},  // after a click on a preset
      {sweep.Handle(), 'C', 'C', false},
      {Readout().Handle(), 'A', 'C', true},  // the bench's capacitor, chosen by itself
      {panel.Handle(), 'R', 'R', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.key)));
    ASSERT_NE(c.at, 0u);
    window_->TypeKeyAt(c.at, c.key, false);
    ASSERT_TRUE(PumpUntil([&] {
      return form_->AutoMode() == c.automatic && (c.automatic || form_->State().Mode == c.mode);
    })) << form_->State().Mode;
  }
  // D from a tool window opens the main window's diagnostics.
  window_->TypeKeyAt(sweep.Handle(), 'D', false);
  ASSERT_TRUE(PumpUntil([&] { return window_->ClientHeight() == 176; }));

  // A field keeps the letters typed into it: the meter stays in R.
  const uintptr_t field = panel.Control("component");
  const std::string before = panel.Text("component");
  window_->TypeKeyAt(field, 'C', false);
  window_->TypeKeyAt(field, 'L', false);
  ASSERT_TRUE(PumpUntil([&] { return panel.Text("component").size() == before.size() + 2; }))
      << panel.Text("component");
  EXPECT_TRUE(Contains(panel.Text("component"), "c")) << panel.Text("component");
  EXPECT_TRUE(Contains(panel.Text("component"), "l")) << panel.Text("component");
  EXPECT_EQ(form_->State().Mode, 'R');
  EXPECT_FALSE(form_->AutoMode());
}

TEST_F(ReadoutAndBench, CtrlWClosesAToolWindowAndCtrlQQuitsFromAnyOfThem) {
  Start(bench::Dut::Capacitor(47e-9));
  window_->OpenReadout();
  ASSERT_TRUE(PumpUntil([&] { return Readout().Visible(); }));
  // Ctrl+W closes the tool window it is typed in, not the main window.
  window_->TypeKeyAt(Readout().Handle(), 'W', true);
  ASSERT_TRUE(PumpUntil([&] { return !Readout().Visible(); }));
  window_->TypeKey('W', true);
  window_->TypeKeyAt(window_->Bench()->Control("leads"), 'W', true);
  ASSERT_TRUE(PumpUntil([&] { return !window_->Bench()->Visible(); }));
  EXPECT_FALSE(form_->Closed());
  EXPECT_TRUE(IsWindowVisible(reinterpret_cast<HWND>(window_->Handle())));

  // Ctrl+Q in the readout ends the run through the close sequence.
  window_->OpenReadout();
  window_->TypeKeyAt(Readout().Handle(), 'Q', true);
  ASSERT_TRUE(PumpUntil([&] { return form_->Closed(); }));
  EXPECT_EQ(window_->Handle(), 0u);
}

TEST_F(ReadoutAndBench, F10OpensTheMenuWhoseAboutBoxTellsVersionBuildAndCalibration) {
  Start(bench::Dut::Capacitor(47e-9), false);
  window_->OpenReadout();
  ASSERT_TRUE(PumpUntil([&] { return Readout().Visible(); }));
  constexpr unsigned char kF10 = 0x79;
  window_->TypeKeyAt(Readout().Handle(), kF10, false);
  ASSERT_TRUE(PickFromMenu([&] { window_->Pump(); }, 3));  // "about Zintra"
  ASSERT_TRUE(PumpUntil([&] { return window_->AboutShown(); }));
  const std::string text = window_->AboutText();
  EXPECT_EQ(text.rfind("Zintra 1.10\n", 0), 0u) << text;
  EXPECT_TRUE(Contains(text, "licence: proprietary")) << text;
  EXPECT_TRUE(Contains(text, "build: compiler ")) << text;
  // The calibration's whole path: the folder the run works in.
  const std::string folder = platform::files::Utf8Of(std::filesystem::current_path());
  EXPECT_TRUE(Contains(text, "calibration: " + folder + "\\Zintra.cal")) << text;
  // Esc closes the box; the meter has gone on measuring all along.
  window_->TypeKeyAt(window_->About(), kEscape, false);
  ASSERT_TRUE(PumpUntil([&] { return !window_->AboutShown(); }));
  EXPECT_FALSE(form_->Closed());

  // The menu's quit, from the main window's F10, ends the run.
  window_->TypeKey(kF10, false);
  ASSERT_TRUE(PickFromMenu([&] { window_->Pump(); }, 4));
  ASSERT_TRUE(PumpUntil([&] { return form_->Closed(); }));
}

TEST_F(ReadoutAndBench, ToolWindowsOpenInsideTheWorkAreaCoveringNoOther) {
  Start(bench::Dut::Capacitor(47e-9));
  window_->OpenReadout();
  window_->OpenSweep();
  ASSERT_TRUE(PumpUntil([&] { return Readout().Visible() && window_->Sweep()->Visible(); }));
  HWND main = reinterpret_cast<HWND>(window_->Handle());
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT area = monitor.rcWork;
  std::vector<RECT> rects;
  for (uintptr_t h : {window_->Handle(), window_->Bench()->Handle(), Readout().Handle(),
                      window_->Sweep()->Handle()}) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(reinterpret_cast<HWND>(h), &r));
    rects.push_back(r);
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT& r = rects[i];
    SCOPED_TRACE(testing::Message() << "window " << i << ": " << r.left << "," << r.top << " "
                                    << r.right << "," << r.bottom);
    EXPECT_TRUE(r.left >= area.left && r.top >= area.top && r.right <= area.right &&
                r.bottom <= area.bottom);
    // On the test's 1024x768 screen there is room for the main window, the
    // bench panel and the readout side by side; the sweep window, larger
    // than what is left, goes inside the area all the same.
    for (size_t j = 0; j < i && i < 3; ++j) {
      const RECT& o = rects[j];
      EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
          << "covers window " << j;
    }
  }
}

}  // namespace
