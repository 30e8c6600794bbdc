// zintra-cli sweep-plot: draws a saved impedance sweep (the CSV of the meter's
// sweep-save command or the sweep window's export) into a PNG or SVG file,
// without a display. The drawing is the plot module's (SweepPlotter.h).

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/sweep/Sweep.h"
#include "tools/Command.h"
#include "tools/SweepPlotter.h"

namespace {

constexpr const char* kUsage =
    "usage: zintra-cli sweep-plot FILE.csv -o PICTURE [--title TEXT] [--size WIDTHxHEIGHT]\n"
    "\n"
    "Draws a saved impedance sweep: |Z| in ohm (log scale, left axis) and the\n"
    "phase in degrees (right axis) against the frequency (log scale). PICTURE\n"
    "ending in .svg is an SVG drawing, anything else a PNG picture. The size is\n"
    "in pixels (default 900x560). Needs no display.\n"
    "\n"
    "Exit status: 0 drawn, 2 bad usage or a file that is not a saved sweep.\n";

int Fail(const std::string& why) {
  std::fprintf(stderr, "zintra-cli sweep-plot: %s\n", why.c_str());
  return 2;
}

int RunSweepPlot(const std::vector<std::string>& args) {
  std::string input, output, title;
  int width = 900, height = 560;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (!hasValue) return Fail(a + " needs a file name");
      output = args[++i];
    } else if (a == "--title") {
      if (!hasValue) return Fail("--title needs a text");
      title = args[++i];
    } else if (a == "--size") {
      if (!hasValue) return Fail("--size needs WIDTHxHEIGHT");
      char x = 0;
      char rest = 0;
      std::istringstream in(args[++i]);
      if (!(in >> width >> x >> height) || x != 'x' || in >> rest || width < 200 || height < 150 ||
          width > 8000 || height > 8000) {
        return Fail("--size needs WIDTHxHEIGHT, from 200x150 to 8000x8000 pixels");
      }
    } else if (!a.empty() && a[0] == '-') {
      return Fail("unknown option " + a + " (try --help)");
    } else if (input.empty()) {
      input = a;
    } else {
      return Fail("one sweep file only (found " + a + " as well)");
    }
  }
  if (input.empty()) return Fail("which sweep? (usage: sweep-plot FILE.csv -o PICTURE)");
  if (output.empty()) return Fail("where to? (-o PICTURE)");
  std::ifstream in(input, std::ios::binary);
  if (!in) return Fail("cannot read " + input);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<sweep::Point> points;
  std::string error;
  if (!sweep::ParseTable(text.str(), points, error)) return Fail(input + ": " + error);

  // The module draws it (Qt is loaded for this command only).
  const sweepplot::TPlot plot{std::move(points), title, output, width, height};
  if (!sweepplot::Draw(plot, error)) return Fail(error);
  return 0;
}

}  // namespace

ZINTRA_COMMAND("sweep-plot", "draw a saved impedance sweep into a PNG or SVG file", RunSweepPlot);
