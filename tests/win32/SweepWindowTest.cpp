// The sweep window on Windows, under wine, on the fast bench: opened from the
// main window's context menu, it runs a sweep from its start button, draws
// both curves through every point, reads the point under the pointer and
// exports the table and the chart.

#include "app/win32/SweepWindow.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "app/SweepController.h"
#include "app/SweepPlot.h"
#include "app/win32/Win32Window.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "engine/MeasurementState.h"
#include "tests/app/ScopedTempDir.h"

namespace {

class SweepWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    temp_.Enter();
    bench::Dut dut;
    std::string error;
    ASSERT_TRUE(bench::ParseDut("R=470+L=10m", dut, error)) << error;
    bench::BenchConfig config;
    config.clock = bench::Clock::kFast;
    config.dut = dut;
    card_.emplace(config);
    form_ = std::make_unique<TMainForm>();
    sweeps_.emplace(*form_);
    win32window::TWindowOptions options;
    options.sweeps = &*sweeps_;
    window_ =
        std::make_unique<win32window::TWin32Window>(*form_, nullptr, nullptr, std::move(options));
    window_->Show();
  }
  void TearDown() override {
    window_.reset();
    sweeps_.reset();
    if (form_) form_->FormClose();
    form_.reset();
    card_.reset();
  }

  // Runs the window's loop until `done` holds, for at most 60 s.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      window_->Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Whether a pixel of the colour lies within `reach` of (x, y).
  bool Near(const win32window::TSweepWindow& w, int x, int y, uint32_t color, int reach) {
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        if (w.PixelAt(x + dx, y + dy) == color) return true;
    return false;
  }
  size_t CountInPlot(const win32window::TSweepWindow& w, uint32_t color) {
    const sweepplot::TArea a = w.PlotArea();
    size_t n = 0;
    for (int y = a.top; y < a.top + a.height; ++y)
      for (int x = a.left; x < a.left + a.width; ++x) n += w.PixelAt(x, y) == color;
    return n;
  }

  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  ScopedTempDir temp_{"zintra-win32-sweep"};
  std::optional<soundcard::SoundCard> card_;
  std::unique_ptr<TMainForm> form_;
  std::optional<sweepctl::Controller> sweeps_;
  std::unique_ptr<win32window::TWin32Window> window_;
};

// The fast choice: the same start button measures the whole curve at once,
// averaging the seconds field instead of buffers.
TEST_F(SweepWindowTest, TheFastChoiceMeasuresTheCurveAtOnce) {
  ASSERT_TRUE(PumpUntil([&] {
    const TMeasurementState& s = form_->State();
    return s.CalStep == kCalStepNone && s.SampleCounter >= kSampleCounterMeasuring &&
           !s.AdjustingLevel && s.SkipBuffers == 0;
  })) << form_->BuffersHandled()
      << " buffers";
  window_->ChooseFromContextMenu(100, 40, "impedance sweep");
  ASSERT_TRUE(PumpUntil([&] { return window_->Sweep() && window_->Sweep()->Visible(); }));
  win32window::TSweepWindow& sweep = *window_->Sweep();
  sweep.PostClick("fast");
  window_->Pump();
  sweep.SetText("seconds", "0.5");
  sweep.PostClick("start");
  ASSERT_TRUE(PumpUntil([&] { return !sweeps_->Running() && sweeps_->Points().size() == 61; }))
      << sweep.Text("status");
  window_->Pump();
  EXPECT_TRUE(sweeps_->LastWasFast());
  EXPECT_EQ(sweep.Text("seconds"), "0.5");
  EXPECT_EQ(sweep.Text("status"), "61 points measured (not calibrated)");
  EXPECT_GT(CountInPlot(sweep, sweepplot::kColorMagnitude), 0u);
}

TEST_F(SweepWindowTest, RunsDrawsReadsAndExports) {
  // A sweep starts once the meter measures: past the start-up and the level search.
  ASSERT_TRUE(PumpUntil([&] {
    const TMeasurementState& s = form_->State();
    return s.CalStep == kCalStepNone && s.SampleCounter >= kSampleCounterMeasuring &&
           !s.AdjustingLevel && s.SkipBuffers == 0;
  })) << form_->BuffersHandled()
      << " buffers";
  window_->ChooseFromContextMenu(100, 40, "impedance sweep");
  ASSERT_TRUE(PumpUntil([&] { return window_->Sweep() && window_->Sweep()->Visible(); }));
  win32window::TSweepWindow& sweep = *window_->Sweep();
  EXPECT_EQ(sweep.Text("status"), "0 points measured (not calibrated)");
  EXPECT_EQ(sweep.Text("start"), "start");
  EXPECT_EQ(CountInPlot(sweep, sweepplot::kColorMagnitude), 0u) << "no curve before a sweep";

  sweep.SetText("from", "50");
  sweep.SetText("points", "9");
  sweep.PostClick("start");
  // The fast bench may run all of it within one pump.
  ASSERT_TRUE(PumpUntil([&] { return !sweeps_->Running() && sweeps_->Points().size() == 9; }))
      << sweep.Text("status");
  window_->Pump();
  const std::vector<sweep::Point>& points = sweeps_->Points();
  ASSERT_EQ(points.size(), 9u);
  // The ends as measured, clear of the mains harmonics.
  EXPECT_EQ(points.front().hz, ::sweep::ClearOfMainsHz(50, ::sweep::kMeterBinWidth));
  EXPECT_EQ(points.back().hz, ::sweep::ClearOfMainsHz(20000, ::sweep::kMeterBinWidth));
  EXPECT_EQ(sweep.Text("status"), "9 points measured (not calibrated)");
  EXPECT_EQ(sweep.Text("start"), "start");

  // Each point's square on both curves, and the line between the points.
  const sweepplot::TArea area = sweep.PlotArea();
  const std::vector<sweepplot::TDrawn> curve =
      sweepplot::Curve(points, sweepplot::ScalesFor(points), area);
  ASSERT_EQ(curve.size(), 9u);
  EXPECT_EQ(curve.front().x, area.left);
  EXPECT_EQ(curve.back().x, area.left + area.width - 1);
  for (size_t k = 0; k < curve.size(); ++k) {
    SCOPED_TRACE(points[k].hz);
    const sweepplot::TDrawn& d = curve[k];
    ASSERT_GT(std::abs(d.yAbs - d.yPhase), 6) << "the curves meet: the colours hide each other";
    EXPECT_EQ(sweep.PixelAt(d.x, d.yAbs), sweepplot::kColorMagnitude);
    EXPECT_EQ(sweep.PixelAt(d.x, d.yPhase), sweepplot::kColorPhase);
    if (k == 0) continue;
    const sweepplot::TDrawn& before = curve[k - 1];
    EXPECT_TRUE(Near(sweep, (d.x + before.x) / 2, (d.yAbs + before.yAbs) / 2,
                     sweepplot::kColorMagnitude, 1));
    EXPECT_TRUE(Near(sweep, (d.x + before.x) / 2, (d.yPhase + before.yPhase) / 2,
                     sweepplot::kColorPhase, 1));
  }

  // The pointer over the fourth point reads it.
  sweep.PostMouseMove(curve[3].x, area.top + 10);
  // (The screen's own pointer may have passed over the chart before the
  // sweep was done: its "no sweep yet" is not the reading waited for.)
  ASSERT_TRUE(PumpUntil([&] { return sweep.Text("cursor").find(" Hz ") != std::string::npos; }));
  const std::string cursor = sweep.Text("cursor");
  EXPECT_EQ(cursor.rfind(sweep::FormatHz(points[3].hz) + " Hz   |Z| ", 0), 0u) << cursor;
  EXPECT_NE(cursor.find("Ls "), std::string::npos) << cursor;
  EXPECT_NE(cursor.find("\u03A9   phase "), std::string::npos) << "SI units: " << cursor;

  // The table as CSV and as ZMA, one line per point; the chart as a picture.
  std::string error;
  ASSERT_TRUE(sweep.ExportTable("sweep.csv", error)) << error;
  ASSERT_TRUE(sweep.ExportTable("sweep.zma", error)) << error;
  for (const char* name : {"sweep.csv", "sweep.zma"}) {
    SCOPED_TRACE(name);
    std::ifstream in(name);
    size_t rows = 0;
    for (std::string line; std::getline(in, line);) rows += !line.empty() && std::isdigit(line[0]);
    EXPECT_EQ(rows, 9u);
  }
  EXPECT_EQ(Read("sweep.csv").rfind("f_hz,", 0), 0u);
  ASSERT_TRUE(sweep.ExportPicture("sweep.bmp", error)) << error;
  const std::string bmp = Read("sweep.bmp");
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  const auto field = [&](size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bmp[at]) |
                            static_cast<unsigned char>(bmp[at + 1]) << 8);
  };
  EXPECT_GE(field(18), area.left + area.width);  // width
  EXPECT_GE(field(22), area.top + area.height);  // height
  EXPECT_EQ(bmp.size(), 54u + static_cast<size_t>((field(18) * 3 + 3) / 4 * 4 * field(22)));
  EXPECT_NE(bmp.find(std::string("\xB0\x00\x00\xB0\x00\x00", 6), 54), std::string::npos)
      << "the blue of |Z|";
  EXPECT_FALSE(sweep.ExportPicture("no-such-folder/sweep.bmp", error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;

  // After the open sweep alone the status names what is done and what is missing.
  // (a click before the meter measures again after the last sweep is refused)
  ASSERT_TRUE(PumpUntil([&] {
    if (sweeps_->Running() || sweeps_->Calibration().hasOpen) return true;
    sweep.PostClick("open");
    return false;
  })) << sweep.Text("status");
  ASSERT_TRUE(PumpUntil([&] { return !sweeps_->Running(); })) << sweep.Text("status");
  window_->Pump();
  const std::string status = sweep.Text("status");
  EXPECT_NE(status.find("(open done; short, channels missing)"), std::string::npos) << status;
}

}  // namespace
