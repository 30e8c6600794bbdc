#pragma once
// The bench panel's logic, shared by the Qt and the GDI panel: what the panel
// changes on the virtual bench, its presets and texts, and what applying a
// text does. Plain C++; the windows only lay it out.

#include <functional>
#include <memory>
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
// --bench-leads, --bench-noise, --bench-card) and applies it at once, or
// returns false with a one-line reason and leaves the bench alone.
struct TBenchControls {
  using Setter = std::function<bool(const std::string& text, std::string& error)>;
  using Listener = std::function<void(const std::string& text)>;
  Setter setDut, setLeads, setNoise, setCard;
  std::string dut, leads, noise, card;  // the texts the bench started with
  bool showAtStart = true;
  // Told by setDut of every component it connected, with its text, whoever
  // called it (the panel or a script's dut command): the panel listens here
  // while it exists, so its field never shows a stale component. Shared by
  // every copy of these controls; called on the thread that called setDut.
  std::shared_ptr<Listener> connected = std::make_shared<Listener>();
};

// Controls over `bench`, which must outlive them; the start texts (dut,
// leads, noise, card) are left to SetStartTexts.
TBenchControls WireBench(bench::VirtualBench& bench);
// The texts the options started the bench with (the defaults where not given).
void SetStartTexts(TBenchControls& controls, const options::Options& opt);

// A script's "dut" on the bench: "ref-short" / "ref-open" for a wire across
// the reference resistor (the channel calibration's set-up) and its removal,
// anything else a component through `setDut` (the panel's, so it shows it).
inline constexpr char kReferenceShort[] = "ref-short";
inline constexpr char kReferenceOpen[] = "ref-open";
TBenchControls::Setter ScriptDutSetter(bench::VirtualBench& bench, TBenchControls::Setter setDut);
// Whether a script's "dut" text is one the bench takes (checked before the run).
bool CheckDut(const std::string& text, std::string& reason);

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
inline constexpr char kCardPlaceholder[] = "ideal, typical, typical,ref=9k95";
inline constexpr char kCardTip[] =
    "the sound card's flaws: ideal (none), typical, usb, or parts of them:\n"
    "gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950";

// A component (or card profile) to choose with one click: the button's
// caption (UTF-8) and the text it puts into the field.
struct TPreset {
  const char* caption;
  const char* text;
};
std::span<const TPreset> Presets();
std::span<const TPreset> CardPresets();

// What applying a field's text did: the line under the fields says what was
// applied ("connected: R=4k7") or why not (the setter's reason).
struct TApplied {
  bool ok = false;
  std::string status;
};
TApplied Apply(const TBenchControls::Setter& set, const std::string& text, const char* what);

// The line under the fields at start, and after a component was connected
// (by the panel or a script).
std::string ConnectedStatus(const std::string& dut);

}  // namespace benchpanel
