#include "app/Options.h"

#include <optional>

namespace options {
namespace {

struct ValueOption {
  const char* name;
  std::string Options::*value;
  bool Options::*given;  // may be null
};

const ValueOption kValueOptions[] = {
    {"--device", &Options::device, &Options::deviceGiven},
    {"--mixer", &Options::mixer, nullptr},
    {"--bench", &Options::benchDut, &Options::benchGiven},
    {"--bench-leads", &Options::benchLeads, &Options::benchLeadsGiven},
    {"--bench-noise", &Options::benchNoise, &Options::benchNoiseGiven},
    {"--bench-card", &Options::benchCard, &Options::benchCardGiven},
    {"--reference", &Options::reference, &Options::referenceGiven},
    {"--model", &Options::model, nullptr},
    {"--script", &Options::script, nullptr},
    {"--log", &Options::log, nullptr},
    {"--dump-mixer", &Options::dumpMixer, nullptr},
};

struct FlagOption {
  const char* name;
  bool Options::*flag;
};

const FlagOption kFlagOptions[] = {
    {"--headless", &Options::headless},
    {"--readout", &Options::readout},
    {"--sweep", &Options::sweep},
    {"--fast", &Options::fast},
    {"--data-folder", &Options::dataFolder},
    {"--help", &Options::help},
    {"-h", &Options::help},
    {"--version", &Options::version},
    {"--list-devices", &Options::listDevices},
    {"--verbose", &Options::verbose},
};

}  // namespace

bool Parse(const std::vector<std::string>& args, Options& out, std::string& error) {
  out = Options{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }

    bool known = false;
    for (const FlagOption& f : kFlagOptions) {
      if (name != f.name) continue;
      if (inlineValue) {
        error = "option " + name + " takes no value";
        return false;
      }
      out.*f.flag = true;
      known = true;
    }
    for (const ValueOption& v : kValueOptions) {
      if (name != v.name) continue;
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
      if (value.empty()) {
        error = "option " + name + " needs a value, not an empty text";
        return false;
      }
      out.*v.value = value;
      if (v.given != nullptr) out.*v.given = true;
      known = true;
    }
    if (!known) {
      error = (arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + arg;
      return false;
    }
  }

  if (out.help || out.version) return true;

  const auto benchOnly = [&](bool used, const char* name) {
    if (used && !out.benchGiven) error = std::string("option ") + name + " needs --bench";
    return used && !out.benchGiven;
  };
  if (benchOnly(out.fast, "--fast") || benchOnly(out.benchLeadsGiven, "--bench-leads") ||
      benchOnly(out.benchNoiseGiven, "--bench-noise") ||
      benchOnly(out.benchCardGiven, "--bench-card")) {
    return false;
  }
  if (out.benchGiven && (out.deviceGiven || !out.mixer.empty())) {
    error = std::string("option ") + (out.deviceGiven ? "--device" : "--mixer") +
            " cannot be used with --bench (the bench is the sound card then)";
    return false;
  }
  return true;
}

std::string Usage() {
  return R"(usage: zintra [OPTIONS]

Measures resistors, capacitors and inductors with the sound card: a 10 kOhm
reference resistor in series with the component, the tone on the left output,
the right line input on the drive side, the left line input at the junction.
Without options it opens its window on the default ALSA devices.

options:
  --device PCM         capture and playback PCM (default "default")
  --mixer NAME         mixer device (default: the mixer that belongs to the PCM)
  --bench DUT          run on the virtual bench (a simulated sound card and
                       measuring circuit) with this device under test:
                       open, short, R=4.7k, C=100n,esr=0.1, L=10m,r=1
  --bench-leads r=OHM,c=FARAD,l=HENRY,tan=D
                       the bench's test leads: series resistance, stray
                       capacitance across them, series inductance and the
                       stray capacitance's loss (default r=0.05,c=20p,l=0.3u,tan=0.01)
  --bench-noise DBFS   input noise of the bench, in dB of full scale
  --bench-card PROFILE (bench) the sound card's flaws: ideal (none, the
                       default), typical, or parts, each settable on its own:
                       gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950
                       (left gain and delay against the right input, DC offsets
                       as fractions of full scale, 50 Hz hum and input noise in
                       dBFS, the reference resistor's true value); "typical" is
                       exactly that list, "typical,ref=10k" changes one part
  --fast               (bench) deliver buffers as fast as they are taken
  --reference OHM      the reference resistor's measured value for the
                       precision reading (default 10000; kept in
                       Zintra-precision.cal for the next start)
  --model MODEL        the precision reading's equivalent circuit: auto (series
                       below 1 kOhm of |Z|, parallel above; the default),
                       series or parallel
  --readout            open the precision readout window at start (also from
                       the main window's context menu and with Ctrl+P)
  --sweep              open the impedance sweep window at start (also from the
                       main window's context menu and with Ctrl+I)
  --data-folder        keep the calibration file Zintra.cal in $XDG_DATA_HOME/zintra
                       (~/.local/share/zintra; created when missing) instead of
                       the working directory; the desktop menu starts it so
  --headless           no window; print the result panel to standard output
  --script FILE        run the commands in FILE between buffers (headless,
                       standard input is read when it is not a terminal)
  --log FILE.csv       one row per measured buffer shown on the display
  --dump-mixer FILE    (debugging) write the mixer's lines at start, after the
                       window's activation and at the end
  --list-devices       list the capture and playback PCMs and the mixer each uses
  --verbose            show alsa-lib's own error messages
  --help, --version

headless output, one line whenever the result panel changes:
  buffer=N seconds=S info="TEXT" extra="TEXT" result="TEXT" [progress=P]
  N: buffers handled since start; S: the seconds of audio they hold (N x 16384
  / 44100); the texts as shown ("" when hidden, \ and " escaped with \);
  P: the progress bar's position 0..100, only while the bar is shown.
  After them, once the precision reading has a value:
  precise="4.7002 kΩ" d=D q=Q model=series|parallel  (five digits, SI units)

script commands, one a line (blank lines and # comments are ignored):
  click NAME             R, C, L, calibrate (also continue), level, freq,
                         diagnostics, help; channels starts the precision
                         reading's channel calibration (reference bridged)
  dut SPEC               (bench) another device under test, e.g. dut short;
                         then 4 buffers pass (those recorded before the change)
                         dut ref-short puts a wire across the reference resistor
                         (for click channels), dut ref-open takes it away
  wait N                 let N buffers pass
  wait-for TEXT [max N]  wait until a visible text contains TEXT (put TEXT in
                         double quotes to keep blanks); exit status 3 when N
                         buffers pass first
  quit                   end the program (the mixer is given back, the
                         calibration saved)
  The program runs on after the last command; end a script with quit to stop.
  A calibration, for example:
    click calibrate
    click calibrate
    wait-for shortcircuit max 200
    dut short
    click calibrate
    wait-for "calibration done" max 200

log columns (C locale, one row per measured buffer that reaches the display):
  seconds,mode,caption,rs,xs,rp,xp,c,l,esr,d,q,phase_deg,peak_left,peak_right,
  zx_re,zx_im,precise_value,precise_unit,model
  rs, xs: series resistance and reactance in ohm; rp, xp: their parallel
  equivalent (3e+38 for infinite); c, l: capacitance in farad and inductance in
  henry as on the display (less the open-lead capacitance and the short-lead
  inductance); esr: rs less the short-lead resistance; d = |rs/xs|, q = 1/d,
  phase_deg = atan2(xs, rs) in degrees; for xs = 0, d is inf and q is 0;
  peak_left, peak_right: input peaks out of 32768. caption: the value shown,
  or the warning shown instead, in double quotes.
  zx_re, zx_im: the precision reading's impedance in ohm (open/short and
  channel compensated); precise_value: its primary value for the mode in ohm,
  F or H (precise_unit) in the model used (series or parallel).

exit status: 0 done, 1 a script command failed, 2 bad usage or input,
  3 a script wait was not met, 128+N ended by signal N (after the close sequence).
)";
}

}  // namespace options
