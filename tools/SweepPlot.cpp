// zintra-cli sweep-plot: draws a saved impedance sweep (the CSV of the meter's
// sweep-save command or the sweep window's export) into a PNG or SVG file,
// without a display. The drawing is the plot module's (SweepPlotter.h).

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/sweep/Sweep.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"
#include "tools/SweepPlotter.h"

namespace {

// Returns the exit status, so that a caller can report and leave in one statement.
int Fail(const std::string& why) {
  std::fprintf(stderr, "zintra-cli sweep-plot: %s\n", why.c_str());
  return exitstatus::kUsage;
}

// The checks run from cheap to costly: arguments, the picture's name, the sweep's contents, and
// only then the drawing. A mistake in the earlier ones is thus reported without loading the plot
// module.
int RunSweepPlot(const std::vector<std::string>& args) {
  namespace id = cli::sweep_plot_options;
  std::string input, output, title;
  int width = 900, height = 560;
  bool help = false;
  const cmdline::Handlers handlers{
      .option =
          [&](const cmdline::Option& option, const std::string& value, std::string& why) {
            switch (option.id) {
              case id::kHelp:
                help = true;
                break;
              case id::kOutput:
                output = value;
                break;
              case id::kTitle:
                title = value;
                break;
              case id::kSize: {
                char x = 0;
                char rest = 0;
                std::istringstream in(value);
                // "900x560" is read as 900, 'x' and 560, after which reading one more character
                // must fail; "900x560px" is therefore refused. Extraction skips white space, so a
                // quoted "900 x 560" passes. The limits are checked only once both numbers have
                // been read.
                if (!(in >> width >> x >> height) || x != 'x' || in >> rest || width < 200 ||
                    height < 150 || width > 8000 || height > 8000) {
                  why = "--size needs WIDTHxHEIGHT, from 200x150 to 8000x8000 pixels";
                  return false;
                }
                break;
              }
              default:
                break;
            }
            return true;
          },
      .operand =
          [&](const std::string& file, std::string& why) {
            if (!input.empty()) {
              why = "one sweep file only (found " + file + " as well)";
              return false;
            }
            input = file;
            return true;
          },
      .say = [](const cmdline::Problem& p) -> std::string {
        using Kind = cmdline::Problem::Kind;
        if (p.kind == Kind::kNeedsValue || p.kind == Kind::kEmptyValue) {
          const int which = p.option->id;
          return p.name + (which == id::kOutput  ? " needs a file name"
                           : which == id::kTitle ? " needs a text"
                                                 : " needs WIDTHxHEIGHT");
        }
        return cmdline::Say(p, {.afterUnknown = " (try --help)", .operandIsUnknown = true});
      },
  };
  if (std::string error; !cmdline::Parse(cli::kSweepPlotCommandLine, args, handlers, error)) {
    return Fail(error);
  }
  if (help) {
    std::fputs(cmdline::Usage(cli::kSweepPlotCommandLine).c_str(), stdout);
    return 0;
  }
  if (input.empty()) return Fail("which sweep? (usage: sweep-plot FILE.csv -o PICTURE)");
  if (output.empty()) return Fail("where to? (-o PICTURE)");
  // The picture's kind is its name's: a PNG under any other name would be
  // read as what the name says.
  {
    // Without a dot find_last_of gives npos, which min turns into the name's length: the suffix is
    // then empty and refused below, where substr(npos) would throw.
    std::string suffix = output.substr(std::min(output.size(), output.find_last_of('.')));
    // "plot.PNG" is accepted like "plot.png". The cast to unsigned char is needed because tolower
    // is undefined for negative values, which plain char can hold in non-ASCII names.
    for (char& ch : suffix) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (suffix != ".png" && suffix != ".svg") {
      return Fail("-o " + output + ": the picture is written as PNG or SVG: name it .png or .svg");
    }
  }
  // Binary mode passes the line ends on to ParseTable just as they stand in the file.
  std::ifstream in(input, std::ios::binary);
  if (!in) return Fail("cannot read " + input);
  std::ostringstream text;
  // An empty file just leaves the text empty; ParseTable then decides what to say about it.
  text << in.rdbuf();
  std::vector<sweep::Point> points;
  std::string error;
  if (!sweep::ParseTable(text.str(), points, error)) return Fail(input + ": " + error);

  // The module draws it (Qt is loaded for this command only).
  const sweepplot::TPlot plot{std::move(points), title, output, width, height};
  // The points were moved into `plot`, so the local vector must not be used from here on.
  if (!sweepplot::Draw(plot, error)) return Fail(error);
  return 0;
}

}  // namespace

ZINTRA_COMMAND("sweep-plot", "draw a saved impedance sweep into a PNG or SVG file", RunSweepPlot);
