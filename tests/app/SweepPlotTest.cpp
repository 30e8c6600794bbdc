// The sweep window's chart without a window: the axes' ranges, where a point
// is drawn, the grid's ticks, the point under the pointer and the texts.

#include "app/SweepPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "engine/precision/Precision.h"

namespace {

using sweepplot::TArea;
using sweepplot::TScales;

sweep::Point At(int hz, double re, double im, unsigned flags = 0) {
  sweep::Point p;
  p.hz = hz;
  p.z = sweep::Complex(re, im);
  p.flags = flags;
  return p;
}

// A capacitor of 1 uF: |Z| from about 8 kOhm at 20 Hz to 8 ohm at 20 kHz.
std::vector<sweep::Point> Capacitor() {
  std::vector<sweep::Point> points;
  for (int hz : {20, 200, 2000, 20000})
    points.push_back(At(hz, 0.0, -1.0 / (2 * M_PI * hz * 1e-6)));
  return points;
}

TEST(SweepPlot, ScalesFollowThePoints) {
  const TScales none = sweepplot::ScalesFor({});
  EXPECT_EQ(none.fromHz, sweep::kMinHz);
  EXPECT_EQ(none.toHz, sweep::kMaxHz);
  EXPECT_EQ(none.lowOhm, 1.0);
  EXPECT_EQ(none.highOhm, 1e5);

  const TScales c = sweepplot::ScalesFor(Capacitor());
  EXPECT_EQ(c.fromHz, 20);
  EXPECT_EQ(c.toHz, 20000);
  EXPECT_DOUBLE_EQ(c.lowOhm, 1.0);   // 7.96 ohm: down to the decade
  EXPECT_DOUBLE_EQ(c.highOhm, 1e4);  // 7958 ohm: up to the decade

  // One point: the whole frequency range, at least a decade of |Z|; points
  // without a finite |Z| count for nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TScales one = sweepplot::ScalesFor({At(1000, 1000.0, 0.0), At(50, nan, 0.0), At(70, 0, 0)});
  EXPECT_EQ(one.fromHz, sweep::kMinHz);
  EXPECT_EQ(one.toHz, sweep::kMaxHz);
  EXPECT_DOUBLE_EQ(one.lowOhm, 1000.0);
  EXPECT_DOUBLE_EQ(one.highOhm, 10000.0);
}

TEST(SweepPlot, PixelsOfValuesAndBack) {
  const TScales s = sweepplot::ScalesFor(Capacitor());
  const TArea a{56, 28, 556, 278};
  const int right = a.left + a.width - 1, bottom = a.top + a.height - 1;
  EXPECT_EQ(sweepplot::XOf(s, a, 20), a.left);
  EXPECT_EQ(sweepplot::XOf(s, a, 20000), right);
  EXPECT_EQ(sweepplot::XOf(s, a, std::sqrt(20.0 * 20000.0)), a.left + 278);  // log middle: 555 / 2
  EXPECT_EQ(sweepplot::YOfOhm(s, a, 1.0), bottom);
  EXPECT_EQ(sweepplot::YOfOhm(s, a, 1e4), a.top);
  EXPECT_EQ(sweepplot::YOfOhm(s, a, 100.0), bottom - 139);  // two of four decades: 277 / 2
  EXPECT_EQ(sweepplot::YOfDegrees(a, -90), bottom);
  EXPECT_EQ(sweepplot::YOfDegrees(a, 90), a.top);
  EXPECT_EQ(sweepplot::YOfDegrees(a, 0), bottom - 139);
  EXPECT_GT(sweepplot::YOfOhm(s, a, 0.5), bottom) << "below the range: below the area";
  for (int x : {a.left, a.left + 100, right}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(sweepplot::XOf(s, a, sweepplot::HzAt(s, a, x)), x);
  }

  const auto curve =
      sweepplot::Curve({At(20, 0.0, -7958.0), At(100, std::numeric_limits<double>::infinity(), 0.0),
                        At(20000, 0.0, -7.958)},
                       s, a);
  ASSERT_EQ(curve.size(), 2u) << "the infinite point is not drawn";
  EXPECT_EQ(curve[0].x, a.left);
  EXPECT_EQ(curve[0].yPhase, bottom);  // -90 degrees
  EXPECT_EQ(curve[1].x, right);
  EXPECT_EQ(curve[1].yAbs, sweepplot::YOfOhm(s, a, 7.958));
}

TEST(SweepPlot, TicksAndTheirLabels) {
  EXPECT_EQ(sweepplot::LogTicks(20, 20000),
            (std::vector<double>{20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000}));
  EXPECT_EQ(sweepplot::LogTicks(300, 900), (std::vector<double>{500}));
  EXPECT_EQ(sweepplot::LogTicks(1, 1e5).size(), 16u);
  EXPECT_TRUE(sweepplot::LogTicks(0, 10).empty());
  EXPECT_TRUE(sweepplot::LogTicks(10, 1).empty());
  const std::pair<double, const char*> labels[] = {{20, "20"},   {1000, "1k"},  {20000, "20k"},
                                                   {0.1, "0.1"}, {1e5, "100k"}, {2e6, "2M"}};
  for (const auto& [value, text] : labels) EXPECT_EQ(sweepplot::TickLabel(value), text);
}

TEST(SweepPlot, TheNearestPointOnTheLogAxis) {
  const std::vector<sweep::Point> points{At(893, 1, 0), At(1002, 1, 0), At(2000, 1, 0)};
  EXPECT_EQ(sweepplot::Nearest({}, 1000), nullptr);
  EXPECT_EQ(sweepplot::Nearest(points, 1001)->hz, 1002);
  EXPECT_EQ(sweepplot::Nearest(points, 940)->hz, 893);    // below the geometric middle, 946
  EXPECT_EQ(sweepplot::Nearest(points, 1410)->hz, 1002);  // the middle: 1415.6
  EXPECT_EQ(sweepplot::Nearest(points, 1420)->hz, 2000);
  EXPECT_EQ(sweepplot::Nearest(points, 1e6)->hz, 2000);
}

TEST(SweepPlot, CursorTexts) {
  using precision::FormatPlain;
  using precision::FormatSi;
  // 470 ohm in series with 10 mH at 1 kHz: the values with SI prefixes.
  const double x = 2 * M_PI * 1000 * 0.01;
  const std::string inductive = sweepplot::CursorText(At(1000, 470.0, x));
  EXPECT_EQ(inductive, "1000 Hz   |Z| " + FormatSi(std::hypot(470.0, x), "\u03A9") + "   phase " +
                           FormatPlain(std::atan2(x, 470.0) * 180 / M_PI) +
                           "\u00B0   Rs 470.00 \u03A9   Ls 10.000 mH   D " +
                           FormatPlain(470.0 / x) + "   Q " + FormatPlain(x / 470.0));
  // 1.0539 uF at 100 Hz with a flag: Cs in microfarads, the flag's text at the end.
  const double xc = -1.0 / (2 * M_PI * 100 * 1.0539e-6);
  const unsigned flag = sweep::kFlagClipped;
  const std::string capacitive = sweepplot::CursorText(At(100, 0.5, xc, flag));
  EXPECT_EQ(capacitive.rfind("100 Hz   |Z| " + FormatSi(std::hypot(0.5, xc), "\u03A9"), 0), 0u)
      << capacitive;
  EXPECT_NE(capacitive.find("   Rs 500.00 m\u03A9   Cs 1.0539 \u00B5F   "), std::string::npos)
      << capacitive;
  EXPECT_EQ(capacitive.substr(capacitive.size() - sweep::FlagText(flag).size() - 5),
            "   [" + sweep::FlagText(flag) + "]");
}

TEST(SweepPlot, StatusTexts) {
  struct Case {
    sweepplot::TProgress progress;
    const char* text;
  };
  const Case cases[] = {
      {{}, "0 points measured (not calibrated)"},
      {{true, sweep::Run::kMeasure, 3, 61, 2, false, false, false},
       "sweep: point 3 of 61 (not calibrated)"},
      {{false, sweep::Run::kMeasure, 0, 0, 61, true, false, false},
       "61 points measured (open done; short, channels missing)"},
      {{true, sweep::Run::kShort, 1, 9, 0, true, false, false},
       "short: point 1 of 9 (open done; short, channels missing)"},
      {{false, sweep::Run::kMeasure, 0, 0, 9, false, true, true},
       "9 points measured (short, channels done; open missing)"},
      {{false, sweep::Run::kMeasure, 0, 0, 9, false, false, true},
       "9 points measured (channels done; open, short missing)"},
      {{false, sweep::Run::kMeasure, 0, 0, 9, true, true, false},
       "9 points measured (open/short calibrated)"},
      {{false, sweep::Run::kMeasure, 61, 61, 61, true, true, true},
       "61 points measured (open/short calibrated, channels calibrated)"},
  };
  for (const Case& c : cases) EXPECT_EQ(sweepplot::StatusText(c.progress), c.text);
}

}  // namespace
