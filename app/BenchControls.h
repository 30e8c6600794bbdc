#pragma once
// The bench panel's logic, shared by the Qt and the GDI panel: what the panel
// changes on the virtual bench, its presets and texts, and what applying a
// text does. Plain C++; the windows only lay it out.

#include <functional>
#include <span>
#include <string>

namespace bench {
class VirtualBench;
}
namespace options {
struct Options;
}

namespace benchpanel {

// Each setter takes the text form the command line takes (--bench,
// --bench-leads, --bench-noise) and applies it at once, or returns false with
// a one-line reason and leaves the bench alone.
struct TBenchControls {
  using Setter = std::function<bool(const std::string& text, std::string& error)>;
  Setter setDut, setLeads, setNoise;
  std::string dut, leads, noise;  // the texts the bench started with
  bool showAtStart = true;
};

// A script's "dut" on the bench: a component in the bench's grammar, or
// "ref-short" / "ref-open" for a wire across the reference resistor (the
// channel calibration's set-up) and its removal.
inline constexpr char kReferenceShort[] = "ref-short";
inline constexpr char kReferenceOpen[] = "ref-open";
TBenchControls::Setter DutSetterFor(bench::VirtualBench& bench);
// Whether a script's "dut" text is one the bench takes (checked before the run).
bool CheckDut(const std::string& text, std::string& reason);

// The controls of a running bench, with the texts the options started it with.
TBenchControls ControlsFor(bench::VirtualBench& bench, const options::Options& opt);

// The main window's caption gains this on the bench: nothing else on screen
// says that the readings are simulated.
inline constexpr char kCaptionSuffix[] = " \u2014 virtual bench";
inline constexpr char kTitle[] = "Zintra \u2014 virtual bench";
inline constexpr char kIntro[] =
    "The meter measures a simulated sound card and circuit. Choose the\n"
    "component between the test leads; changes apply at once.";
inline constexpr char kDutPlaceholder[] = "open, short, R=4k7, C=100n,esr=0.1, L=10m,r=1";
inline constexpr char kDutTip[] =
    "open, short, R=value, C=value[,esr=ohm], L=value[,r=ohm]\n"
    "values such as 4.7k, 4k7, 100n, 2n2, 1R5, 10m, 2.2u";
inline constexpr char kLeadsPlaceholder[] = "r=0.05,c=20p,l=0.3u,tan=0.01";
inline constexpr char kLeadsTip[] =
    "series resistance r, stray capacitance c across the leads, series\n"
    "inductance l and the loss tan of that capacitance";
inline constexpr char kNoisePlaceholder[] = "-90";
inline constexpr char kNoiseTip[] = "input noise in dB of full scale, or off";

// A component to connect with one click: the button's caption (UTF-8) and
// the text it puts into the component field.
struct TPreset {
  const char* caption;
  const char* dut;
};
std::span<const TPreset> Presets();

// What applying a field's text did: the line under the fields says what was
// applied ("connected: R=4k7") or why not (the setter's reason).
struct TApplied {
  bool ok = false;
  std::string status;
};
TApplied Apply(const TBenchControls::Setter& set, const std::string& text, const char* what);

// The line under the fields at start.
std::string StartStatus(const TBenchControls& controls);

}  // namespace benchpanel
