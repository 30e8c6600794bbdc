#pragma once
// The drawing of `zintra-cli sweep-plot` lives in a module of its own
// (zintra-plot.so), loaded only by that command: Qt, Qt Charts and Svg then
// cost the other commands neither libraries nor memory. The command reads and
// checks the sweep; the module draws it.

#include <string>
#include <vector>

#include "engine/sweep/Sweep.h"

namespace sweepplot {

// What is drawn: the points of a saved sweep, a title (may be empty), the
// picture's file (.svg: an SVG drawing, else PNG) and its size in pixels.
struct TPlot {
  std::vector<sweep::Point> points;
  std::string title;
  std::string output;
  int width = 0;
  int height = 0;
};

// The module's drawing function: false with a reason.
using DrawFn = bool (*)(const TPlot& plot, std::string& error);

// The function the module exports: it returns its drawing function.
inline constexpr const char* kPlotModule = "zintra-plot.so";
inline constexpr const char* kPlotModuleEntry = "zintra_sweep_plotter";

// Draws `plot` with the module, loading it on first use; false with the
// reason (the module's own, or why it cannot be loaded).
bool Draw(const TPlot& plot, std::string& error);

}  // namespace sweepplot
