#pragma once
// The sweep window's chart without the window: where |Z| (log scale) and the
// phase θ (-90..90 degrees) of each point lie against a log frequency axis in
// a plot area of pixels, the axes' ranges and grid, the point nearest the
// pointer and the texts the window shows. The ranges follow the Linux chart:
// the frequency axis spans the measured points (20 Hz..20 kHz before any),
// |Z| the decades around the measured values (1 ohm..100 kohm before any).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sweep/Sweep.h"
#include "engine/sweep/SweepRunner.h"

namespace sweepplot {

// The plot area: the rectangle inside the axes, in pixels.
struct TArea {
  int left = 0, top = 0, width = 0, height = 0;
};

struct TScales {
  double fromHz = sweep::kMinHz, toHz = sweep::kMaxHz;
  double lowOhm = 1.0, highOhm = 1e5;
  static constexpr double kLowDegrees = -90.0, kHighDegrees = 90.0;
};

// A point as drawn: its x, and the y of |Z| and of θ.
struct TDrawn {
  int x = 0, yAbs = 0, yPhase = 0;
};

// The curves' colours (0x00BBGGRR, as GDI takes them).
inline constexpr uint32_t kColorMagnitude = 0x00B00000;  // blue
inline constexpr uint32_t kColorPhase = 0x000060D0;      // orange

TScales ScalesFor(const std::vector<sweep::Point>& points);

// Pixels of a value (rounded; outside the area for values outside the range)
// and the frequency at a column.
int XOf(const TScales& s, const TArea& a, double hz);
int YOfOhm(const TScales& s, const TArea& a, double ohm);
int YOfDegrees(const TArea& a, double degrees);
double HzAt(const TScales& s, const TArea& a, int x);

// The points with a finite |Z| > 0 (the others are not drawn), in order.
std::vector<TDrawn> Curve(const std::vector<sweep::Point>& points, const TScales& s,
                          const TArea& a);

// The 1-2-5 values of each decade inside [low, high]; the decades' own values
// (1, 10, 100, ...) are the ones the window labels.
std::vector<double> LogTicks(double low, double high);
// A tick's label: "20", "1k", "20k", "0.1", "100k".
std::string TickLabel(double value);

// The point nearest `hz` on the log axis; null without points.
const sweep::Point* Nearest(const std::vector<sweep::Point>& points, double hz);
// The cursor's text for a point, in both windows: the values with SI
// prefixes, "1000 Hz   |Z| 474.18 Ω   phase 7.6144°   Rs 470.00 Ω   Ls 10.000 mH
// D 7.4803   Q 0.13368" (the user's decimal separator), and the point's marks in brackets.
std::string CursorText(const sweep::Point& point);
inline constexpr const char* kNoSweep = "no sweep yet";
inline constexpr const char* kCursorHint = "move the pointer over the chart to read a point";

// The status line: the running sweep's progress or the points measured, with
// the state of the sweep calibration: "not calibrated", "open/short
// calibrated" (", channels calibrated"), or in between what is done and what
// is missing, "open done; short, channels missing".
struct TProgress {
  bool running = false;
  sweep::Run kind = sweep::Run::kMeasure;
  int done = 0, total = 0;
  size_t measured = 0;
  bool open = false, shorted = false, channels = false;  // the sweep calibrations done
};
std::string StatusText(const TProgress& p);

}  // namespace sweepplot
