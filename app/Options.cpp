/*
 * Turns the argument list into an Options record in two stages. First a loop looks each argument
 * up in two tables, one for plain switches and one for options with a value, and stores the result
 * through pointers to members of Options. Then, unless help or version was asked for, the options
 * are checked against each other. The first problem found ends the parse with one line in `error`.
 * The values of most options are stored as text without a look at their content; only --mode is
 * decoded here. Usage returns a fixed text that is separate from the tables.
 */
#include "app/Options.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace options {
namespace {

// Hand-written tables, not an option library: tried with CLI11 2.1.2, the
// parse kept its one-line errors only by translating the library's exception
// texts, came out at 105 code lines against these 117, compiled in 11 s
// instead of 1 s and made the object code nine times larger (201 KB against
// 22 KB); the usage text stays ours either way. Qt's parser is no choice here:
// the Windows program, which has no Qt, shares this parse.
struct ValueOption {
  const char* name;
  // Pointers to members let one loop fill any field: `out.*v.value` is `out.device` for the first
  // row and `out.mixer` for the second.
  std::string Options::*value;
  bool Options::*given;  // may be null
};

// A row needs a `given` flag where the text alone cannot tell whether the option was used:
// `device` starts as "default", so "--device default" would look like no option at all. For
// --mixer, --log or --mode a non-empty text is proof enough, since Parse refuses empty values. A
// new option goes into one table only, because Parse searches both for every argument.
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
    {"--mode", &Options::modeText, nullptr},
    {"--log", &Options::log, nullptr},
    {"--dump-mixer", &Options::dumpMixer, nullptr},
};

struct FlagOption {
  const char* name;
  bool Options::*flag;
};

// Two names may share a field, as --help and -h do. These options can only switch something on; a
// row for a field that starts as true would have no effect.
const FlagOption kFlagOptions[] = {
    {"--headless", &Options::headless},
    {"--readout", &Options::readout},
    {"--sweep", &Options::sweep},
    {"--fast", &Options::fast},
    {"--data-folder", &Options::dataFolder},
    {"--log-replace", &Options::logReplace},
    {"--help", &Options::help},
    {"-h", &Options::help},
    {"--version", &Options::version},
    {"--list-devices", &Options::listDevices},
    {"--verbose", &Options::verbose},
};

}  // namespace

// The result in `out` is meaningful only when this returns true: after an error it holds whatever
// was stored before the bad argument.
bool Parse(const std::vector<std::string>& args, Options& out, std::string& error) {
  // Starts from the defaults, so that a record used for an earlier parse leaves no options behind.
  out = Options{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Splits at the first equals sign only, because values contain more of them:
    // "--bench=C=100n,esr=0.1" gives the name "--bench" and the value "C=100n,esr=0.1". Arguments
    // without two leading dashes stay whole, so "-h=1" matches no row and ends as an unknown
    // option.
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }

    bool known = false;
    for (const FlagOption& f : kFlagOptions) {
      if (name != f.name) continue;
      // Tests whether an equals sign was there, not whether text followed it: "--fast=" is refused
      // just like "--fast=1".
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
        // Moves the loop's index too, so the value is not parsed as an option on the next round.
        // It is taken as it is, leading dash included, which lets "--bench-noise -90" and
        // "--script -" work.
        value = args[++i];
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
      // Catches both "--log=" and an empty separate argument. The checks further down rely on
      // this: they read an empty `log`, `mixer` or `modeText` as an option that was not given.
      if (value.empty()) {
        error = "option " + name + " needs a value, not an empty text";
        return false;
      }
      // A repeated option overwrites the earlier value, so the last one counts.
      out.*v.value = value;
      if (v.given != nullptr) out.*v.given = true;
      known = true;
    }
    if (!known) {
      // Quotes the argument as typed, with its value: "--foo=3" is reported as "unknown option
      // --foo=3", while a bare "foo" is an unexpected argument.
      error = (arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + arg;
      return false;
    }
  }

  // Comes after the loop, so an unknown option or a lacking value is still an error next to
  // --help. It comes before the checks below, so "--help --fast" succeeds without --bench.
  if (out.help || out.version) return true;

  // Returns true when the option is misused and leaves the message in `error`. The calls are
  // chained with ||, which stops at the first misuse, so with both --fast and --bench-noise but no
  // --bench the message names --fast.
  const auto benchOnly = [&](bool used, const char* name) {
    if (used && !out.benchGiven) error = std::string("option ") + name + " needs --bench";
    return used && !out.benchGiven;
  };
  if (benchOnly(out.fast, "--fast") || benchOnly(out.benchLeadsGiven, "--bench-leads") ||
      benchOnly(out.benchNoiseGiven, "--bench-noise") ||
      benchOnly(out.benchCardGiven, "--bench-card")) {
    return false;
  }
  if (!out.modeText.empty()) {
    const std::string& m = out.modeText;
    // The length is checked first: "RC" would otherwise pass on its first letter alone.
    if (m.size() == 1 && std::string_view("RCLrcl").find(m[0]) != std::string_view::npos) {
      // Stores capitals only, so "--mode c" gives 'C' and later code need not handle both cases.
      // `mode` stays 0 when the option was not given.
      out.mode = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
    } else {
      error = "option --mode takes R, C or L, not " + m;
      return false;
    }
  }
  if (out.logReplace && out.log.empty()) {
    error = "option --log-replace needs --log";
    return false;
  }
  // Looks at `deviceGiven` rather than at the text, which is never empty here because of its
  // default. Even "--device default" therefore clashes with --bench.
  if (out.benchGiven && (out.deviceGiven || !out.mixer.empty())) {
    // With both --device and --mixer on the command line the message names --device.
    error = std::string("option ") + (out.deviceGiven ? "--device" : "--mixer") +
            " cannot be used with --bench (the bench is the sound card then)";
    return false;
  }
  return true;
}

// Written by hand and not built from the tables above, so an option added, renamed or given
// another default there must be changed here as well. The same goes for the script commands, log
// columns and exit statuses it describes, which are decided elsewhere in the program.
std::string Usage() {
  // A raw string: line breaks, indentation and backslashes are printed exactly as they stand, and
  // the columns are aligned by blanks. A closing parenthesis directly followed by a double quote
  // ends the literal, so that pair must not occur within the text; the other order, as in (default
  // "default"), does no harm.
  return R"(usage: zintra [OPTIONS]

Measures resistors, capacitors and inductors with the sound card: a 10 kOhm
reference resistor in series with the component, the tone on the left output,
the right line input on the drive side, the left line input at the junction.
Without options it opens its window on the default ALSA devices.

options:
  --device PCM         the ALSA device to record from and play on (default
                       "default"), for example hw:1,0
  --mixer NAME         the ALSA mixer (default: the mixer of the device's card)
  --bench COMPONENT    measure on the virtual bench, a simulated sound card and
                       circuit, with this component between the test leads:
                       open, short, R=4k7, C=100n,esr=0.1, L=10m,r=1
                       (values as 4.7k or 4k7, 2.2n or 2n2, 1.5 or 1R5, with
                       or without the unit); the window shows the bench panel,
                       where the component can be changed
  --bench-leads r=OHM,c=FARAD,l=HENRY,tan=D
                       the bench's test leads: series resistance, stray
                       capacitance across them, series inductance and the
                       stray capacitance's loss (default r=0.05,c=20p,l=0.3u,tan=0.01)
  --bench-noise DBFS   input noise of the bench, in dB of full scale (default -90)
  --fast               (bench) measure as fast as the computer can, not in real time
  --mode R|C|L         start measuring resistance, capacitance (the default) or
                       inductance
  --bench-card PROFILE (bench) the sound card's flaws: ideal (none, the
                       default), typical, or parts, each settable on its own:
                       gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950
                       (left gain and delay against the right input, DC offsets
                       as fractions of full scale, 50 Hz hum and input noise in
                       dBFS, the reference resistor's true value); "typical" is
                       exactly that list, "typical,ref=10k" changes one part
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
  --headless           no window; print the window's texts to standard output
                       whenever they change
  --script FILE        run the commands in FILE (see below); - reads them from
                       standard input
  --log FILE.csv       write every reading to a CSV file (see below); an
                       existing log is appended to
  --log-replace        replace an existing log instead
  --dump-mixer FILE    (troubleshooting) write the mixer's settings at start,
                       after the start-up and at the end
  --list-devices       list the capture and playback devices and the mixer each uses
  --verbose            show alsa-lib's own error messages
  --help, --version

keyboard in the window: R, C, L choose what is measured; Space or Enter
continues a calibration; D shows or hides the diagnostics; F1 opens the help,
Esc closes it. The bench panel opens from the window's context menu.

headless output, one line whenever the window's texts change:
  buffer=N seconds=S info="TEXT" extra="TEXT" result="TEXT" [progress=P]
  N: recordings (of 16384 samples, 0.37 s each) taken since the start; S: the
  seconds of sound they hold; the texts as the window shows them ("" when
  nothing is shown there, \ and " escaped with \); P: the progress bar, 0..100,
  only while it is shown.
  After them, once the precision reading has a value:
  precise="4.7002 kΩ" d=D q=Q model=series|parallel  (five digits, SI units)

script commands, one a line (blank lines and # comments are ignored):
  click NAME             R, C, L, calibrate (also continue), level, freq,
                         diagnostics, help; channels starts the precision
                         reading's channel calibration (reference bridged)
  dut COMPONENT          (bench) connect another component, e.g. dut short;
                         then 4 recordings pass, the time to rewire;
                         dut ref-short puts a wire across the reference resistor
                         (for click channels), dut ref-open takes it away
  wait N                 let N recordings pass
  wait-for TEXT [max N]  wait until the window shows TEXT (put TEXT in double
                         quotes to keep blanks); exit status 3 when N
                         recordings pass first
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

log columns (a point as decimal separator, 9 significant digits, one row per
reading):
  time,seconds,mode,caption,rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,esr_ohm,
  d,q,phase_deg,peak_left,peak_right,zx_re,zx_im,precise_value,precise_unit,model
  time: the wall-clock time, ISO 8601 local time with milliseconds and the
  offset from UTC; seconds: the sound recorded since the start; caption: the
  value shown, or the warning shown instead, in double quotes; rs, xs: series
  resistance and reactance; rp, xp: their parallel equivalent (3e+38 for
  infinite); c_farad (mode C only) and l_henry (mode L only): as shown, less
  the open-lead capacitance and the short-lead inductance of the calibration;
  esr: rs less the short-lead resistance; d = |rs/xs|, q = 1/d, phase_deg =
  atan2(xs, rs) in degrees; for xs = 0, d is inf and q is 0; peak_left,
  peak_right: the input peaks out of 32768.
  zx_re, zx_im: the precision reading's impedance in ohm (open/short and
  channel compensated); precise_value: its primary value for the mode in ohm,
  F or H (precise_unit) in the model used (series or parallel).

exit status: 0 the window was closed, or the script quit after at least one
  reading; 1 the script quit before any reading, a script command failed or the
  log could not be written; 2 bad usage or bad input; 3 a script's wait-for ran
  out; 4 the sound card could not be used (after its reason is shown);
  128+N ended by signal N (after the mixer is given back).
)";
}

}  // namespace options
