/*
 * Turns sweep points into pixel positions, axis ranges, tick values and text, using only the
 * arguments passed in and keeping no state between calls. ScalesFor derives the ranges from the
 * points, and the mapping functions and Curve then need those ranges together with a plot area.
 * HzAt goes the other way, from a column to a frequency, which Nearest can match to a point for
 * CursorText. Points without a finite, positive magnitude are left out of both the ranges and the
 * curve, but Nearest still considers them.
 */
#include "app/SweepPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/precision/Precision.h"

namespace sweepplot {
namespace {

// Needs v > 0. For 474, log10 is about 2.68, the floor is 2 and the result is 100.
double DecadeFloor(double v) {
  return std::pow(10.0, std::floor(std::log10(v)));
}
double DecadeCeil(double v) {
  return std::pow(10.0, std::ceil(std::log10(v)));
}

// The share of the way from low to high on a log scale.
double LogShare(double v, double low, double high) {
  // Needs positive bounds that differ. The share is not clamped: 200 between 20 and 20000 gives
  // 1/3, and values outside the bounds fall below 0 or above 1.
  return (std::log10(v) - std::log10(low)) / (std::log10(high) - std::log10(low));
}

int Round(double v) {
  // Far outside the area all the same, without overflowing an int.
  return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6)));
}

std::string Format(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

bool Drawable(const sweep::Derived& d) {
  // NaN fails the first comparison, so it is rejected along with zero and infinity.
  return d.abs > 0.0 && std::isfinite(d.abs);
}

}  // namespace

TScales ScalesFor(const std::vector<sweep::Point>& points) {
  TScales s;
  double low = INFINITY, high = 0.0;
  // The bounds start swapped so that the first drawable point can pull both inwards.
  double fLow = sweep::kMaxHz, fHigh = sweep::kMinHz;
  for (const sweep::Point& p : points) {
    const sweep::Derived d = sweep::Describe(p);
    if (!Drawable(d)) continue;
    low = std::min(low, d.abs);
    high = std::max(high, d.abs);
    fLow = std::min(fLow, p.hz);
    fHigh = std::max(fHigh, p.hz);
  }
  // A single frequency keeps the default span, since equal ends would make LogShare divide by
  // zero.
  if (fLow < fHigh) {
    s.fromHz = fLow;
    s.toHz = fHigh;
  }
  if (high > 0.0) {
    s.lowOhm = DecadeFloor(low);
    // If every magnitude is exactly 100, floor and ceiling are both 100; the minimum of one decade
    // makes the axis 100 to 1000.
    s.highOhm = std::max(DecadeCeil(high), s.lowOhm * 10.0);
  }
  return s;
}

int XOf(const TScales& s, const TArea& a, double hz) {
  return a.left + Round(LogShare(hz, s.fromHz, s.toHz) * (a.width - 1));
}

int YOfOhm(const TScales& s, const TArea& a, double ohm) {
  // Pixel rows grow downwards, so the share is subtracted from the bottom row. With top 0, height
  // 101 and a range of 1 to 1e5, 1000 ohm has share 0.6 and lands on row 40.
  return a.top + a.height - 1 - Round(LogShare(ohm, s.lowOhm, s.highOhm) * (a.height - 1));
}

int YOfDegrees(const TArea& a, double degrees) {
  const double share =
      (degrees - TScales::kLowDegrees) / (TScales::kHighDegrees - TScales::kLowDegrees);
  return a.top + a.height - 1 - Round(share * (a.height - 1));
}

double HzAt(const TScales& s, const TArea& a, int x) {
  // An area one pixel wide or less has no span to divide by, so it reads as the low end.
  const double share = a.width > 1 ? static_cast<double>(x - a.left) / (a.width - 1) : 0.0;
  return std::pow(10.0, std::log10(s.fromHz) + share * (std::log10(s.toHz) - std::log10(s.fromHz)));
}

std::vector<TDrawn> Curve(const std::vector<sweep::Point>& points, const TScales& s,
                          const TArea& a) {
  std::vector<TDrawn> drawn;
  for (const sweep::Point& p : points) {
    const sweep::Derived d = sweep::Describe(p);
    // Skipped points make the result shorter, so its indices need not match those of the input.
    if (!Drawable(d)) continue;
    drawn.push_back(TDrawn{XOf(s, a, p.hz), YOfOhm(s, a, d.abs), YOfDegrees(a, d.thetaDegrees)});
  }
  return drawn;
}

std::vector<double> LogTicks(double low, double high) {
  std::vector<double> ticks;
  // Written as negated comparisons so that NaN bounds also return no ticks.
  if (!(low > 0.0) || !(high >= low)) return ticks;
  for (double decade = DecadeFloor(low); decade <= high * (1 + 1e-9); decade *= 10.0) {
    for (double step : {1.0, 2.0, 5.0}) {
      const double v = decade * step;
      // The small tolerance keeps end ticks despite rounding. For 20 to 20000 the first decade is
      // 10, which drops 10 and keeps 20 and 50.
      if (v >= low * (1 - 1e-9) && v <= high * (1 + 1e-9)) ticks.push_back(v);
    }
  }
  return ticks;
}

std::string TickLabel(double value) {
  if (value >= 1e6) return Format("%gM", value / 1e6);
  if (value >= 1e3) return Format("%gk", value / 1e3);
  return Format("%g", value);
}

const sweep::Point* Nearest(const std::vector<sweep::Point>& points, double hz) {
  const sweep::Point* nearest = nullptr;
  for (const sweep::Point& p : points) {
    // Distance is the ratio of frequencies: 150 is nearer to 200 (ratio 1.33) than to 100 (ratio
    // 1.5). On a tie the earlier point stays. The result points into the caller's vector.
    if (nearest == nullptr ||
        std::fabs(std::log(p.hz / hz)) < std::fabs(std::log(nearest->hz / hz)))
      nearest = &p;
  }
  return nearest;
}

std::string CursorText(const sweep::Point& point) {
  using precision::FormatPlain;
  using precision::FormatSi;
  const sweep::Derived d = sweep::Describe(point);
  std::string text = Format("%.6g", point.hz) + " Hz   |Z| " + FormatSi(d.abs, "\u03A9") +
                     "   phase " + FormatPlain(d.thetaDegrees) + "\u00B0   Rs " +
                     FormatSi(d.rs, "\u03A9") + "   ";
  text += d.inductive ? "Ls " + FormatSi(d.ls, "H") : "Cs " + FormatSi(d.cs, "F");
  text += "   D " + FormatPlain(d.d) + "   Q " + FormatPlain(d.q);
  if (point.flags != 0) text += "   [" + sweep::FlagText(point.flags) + "]";
  return text;
}

std::string StatusText(const TProgress& p) {
  // Open and short belong together; each sweep calibration done so far is
  // named, and what is still missing.
  std::string calibration;
  if (p.open && p.shorted) {
    calibration = "open/short calibrated";
    if (p.channels) calibration += ", channels calibrated";
  } else if (!p.open && !p.shorted && !p.channels) {
    calibration = "not calibrated";
  } else {
    // Here at least one calibration is done and at least one of open and short is missing, so
    // neither list ends up empty.
    std::string done, missing;
    const auto add = [](std::string& list, const char* name) {
      list += (list.empty() ? "" : ", ") + std::string(name);
    };
    add(p.open ? done : missing, "open");
    add(p.shorted ? done : missing, "short");
    add(p.channels ? done : missing, "channels");
    calibration = done + " done; " + missing + " missing";
  }
  if (p.running) {
    return std::string(sweep::RunName(p.kind)) + ": point " + std::to_string(p.done) + " of " +
           std::to_string(p.total) + " (" + calibration + ")";
  }
  return std::to_string(p.measured) + " points measured (" + calibration + ")";
}

}  // namespace sweepplot
