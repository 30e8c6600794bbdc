/*
 * Draws in two calls: the module's entry takes no arguments and returns the drawing function,
 * which then receives the plot.
 */
#include "tools/SweepPlotter.h"

#include "platform/Module.h"

namespace sweepplot {

bool Draw(const TPlot& plot, std::string& error) {
  std::string why;
  void* entry = platform::ModuleEntry(kPlotModule, kPlotModuleEntry, why);
  if (entry == nullptr) {
    error = "cannot draw: " + why;
    return false;
  }
  const DrawFn draw = reinterpret_cast<DrawFn (*)()>(entry)();
  return draw(plot, error);
}

}  // namespace sweepplot
