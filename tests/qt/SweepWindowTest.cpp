// The sweep window on the real main window logic and the fast bench: started
// from its button, it follows the sweep point by point, reads the point under
// the pointer and exports the chart.
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <fstream>

#include "app/SweepController.h"
#include "app/qt/SweepChart.h"
#include "app/qt/SweepWindow.h"
#include "tests/qt/BenchWindow.h"

namespace {

using SweepWindowTest = benchwindow::BenchWindowTest;

QLineSeries* Series(QChart* chart, const char* name) {
  for (QAbstractSeries* s : chart->series()) {
    if (s->name() == QLatin1String(name)) return static_cast<QLineSeries*>(s);
  }
  return nullptr;
}

TEST_F(SweepWindowTest, StartsFollowsReadsAndExports) {
  bench::Dut dut;
  std::string error;
  ASSERT_TRUE(bench::ParseDut("R=470+L=10m", dut, error)) << error;
  Start(dut);
  ASSERT_TRUE(WaitForResult());  // the meter measures: a sweep may start
  sweepctl::Controller sweeps(*form_);
  sweepwindow::TSweepWindow window(sweeps);
  window.show();
  EXPECT_EQ(window.StartButton()->text(), "start");
  EXPECT_EQ(window.CursorText(1000.0), "no sweep yet");

  window.StartButton()->click();
  EXPECT_TRUE(sweeps.Running());
  EXPECT_EQ(window.StartButton()->text(), "stop");
  ASSERT_TRUE(PumpUntil([&] { return !sweeps.Running(); }));
  EXPECT_EQ(window.StartButton()->text(), "start");
  ASSERT_EQ(sweeps.Points().size(), 61u);
  EXPECT_EQ(window.Status()->text(), "61 points measured (not calibrated)");

  // Every point is on the chart, |Z| and phase alike.
  QChart* chart = window.ChartView()->chart();
  ASSERT_NE(Series(chart, "|Z| (ohm)"), nullptr);
  EXPECT_EQ(Series(chart, "|Z| (ohm)")->count(), 61);
  EXPECT_EQ(Series(chart, "phase (degrees)")->count(), 61);
  // The cursor reads the nearest point: 1 kHz lies between 1002 Hz and 893 Hz.
  const QString text = window.CursorText(1001.0);
  EXPECT_TRUE(text.startsWith("1002 Hz")) << text.toStdString();
  EXPECT_TRUE(text.contains("Ls ")) << text.toStdString();
  EXPECT_TRUE(text.contains(" mH   D ")) << "an SI prefix: " << text.toStdString();
  const double magnitude = text.section("|Z| ", 1).section(' ', 0, 0).toDouble();
  EXPECT_NEAR(magnitude, std::abs(bench::LoadImpedance(dut, bench::Leads{}, 1002.0)), 3.0);

  // PNG and SVG exports of what the window shows.
  ASSERT_TRUE(sweepchart::SaveView(window.ChartView(), "chart.png", error)) << error;
  QImage png("chart.png");
  EXPECT_EQ(png.size(), window.ChartView()->size());
  ASSERT_TRUE(sweepchart::SaveView(window.ChartView(), "chart.svg", error)) << error;
  std::ifstream svg("chart.svg");
  std::string head(200, '\0');
  svg.read(head.data(), 200);
  EXPECT_NE(head.find("<svg"), std::string::npos);
  EXPECT_FALSE(sweepchart::SaveView(window.ChartView(), "/no/such/dir/c.png", error));

  // After the open sweep alone the status names what is done and what is missing.
  // (once the meter measures again after the last sweep)
  ASSERT_TRUE(PumpUntil([&] { return sweeps.Start(sweep::Run::kOpen, 100, 1000, 3, error); }))
      << error;
  ASSERT_TRUE(PumpUntil([&] { return !sweeps.Running(); }));
  EXPECT_TRUE(window.Status()->text().endsWith("(open done; short, channels missing)"))
      << window.Status()->text().toStdString();
}

// The fast choice: the same start button measures the whole curve at once,
// averaging seconds instead of buffers, and the status tells its own calibration.
TEST_F(SweepWindowTest, TheFastChoiceMeasuresTheCurveAtOnce) {
  bench::Dut dut;
  std::string error;
  ASSERT_TRUE(bench::ParseDut("R=470+L=10m", dut, error)) << error;
  Start(dut);
  ASSERT_TRUE(WaitForResult());
  sweepctl::Controller sweeps(*form_);
  sweepwindow::TSweepWindow window(sweeps);
  window.show();
  EXPECT_FALSE(window.Seconds()->isVisibleTo(&window));
  window.Method()->setCurrentIndex(1);
  EXPECT_TRUE(window.Seconds()->isVisibleTo(&window));
  window.Seconds()->setValue(0.5);
  window.StartButton()->click();
  EXPECT_TRUE(sweeps.RunningFast());
  ASSERT_TRUE(PumpUntil([&] { return !sweeps.Running(); }));
  EXPECT_TRUE(sweeps.LastWasFast());
  ASSERT_EQ(sweeps.Points().size(), 61u);
  EXPECT_EQ(window.Status()->text(), "61 points measured (not calibrated)");
  EXPECT_EQ(Series(window.ChartView()->chart(), "|Z| (ohm)")->count(), 61);
  for (const sweep::Point& p : sweeps.Points()) {
    const std::complex<double> truth = bench::LoadImpedance(dut, bench::Leads{}, p.hz);
    EXPECT_NEAR(std::abs(p.z) / std::abs(truth), 1.0, 0.01) << p.hz;
  }
}

TEST_F(SweepWindowTest, TheMainWindowOpensItWhenItHasSweeps) {
  // The window linked in, not the program's module.
  sweepwindow::UseSweepWindowFactory(&sweepwindow::LinkedSweepWindowFactory());
  Start(bench::Dut::Resistor(1000.0));
  EXPECT_EQ(window_->OpenSweep(), nullptr);  // no sweeps given: nothing to open
  sweepctl::Controller sweeps(*form_);
  window_->SetSweeps(&sweeps);
  auto* opened = dynamic_cast<sweepwindow::TSweepWindow*>(window_->OpenSweep());
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  EXPECT_EQ(window_->OpenSweep(), opened);  // once, raised again after
  EXPECT_EQ(opened->Status()->text(), "0 points measured (not calibrated)");
  window_.reset();  // the sweep window goes with it, before the sweeps it shows
  sweepwindow::UseSweepWindowFactory(nullptr);
}

}  // namespace
