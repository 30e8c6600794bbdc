/*
 * Turns the command line into an Options record and produces the --help text, both from one
 * constant table of options. Parse lets the cmdline layer walk the arguments; that layer hands
 * each option to Take, which stores its value, and each problem to Say, which words it. Only after
 * the whole line has been taken does Parse check which options go together and turn the mode's
 * text into a letter. Other values stay as text for the caller to interpret. StartMode reads a
 * record that Parse has filled, while Usage and CommandLine need no parse first.
 */
#include "app/Options.h"

#include <cctype>
#include <iterator>
#include <string_view>

namespace options {
namespace {

// The options, in the order --help lists them. The parse and the usage are
// the command-line layer's (cmdline/), on getopt_long: the same on Linux and
// on Windows, where what names ALSA's devices and mixers does not exist.
enum Id {
  // An id ties a row of kOptions to its case in Take, to the reasons in Say and to a replacement
  // text in kWindowsTexts. A new option therefore needs an id, a row and a case.
  kDevice,
  kMixer,
  kBench,
  kBenchLeads,
  kBenchNoise,
  kFast,
  kMode,
  kBenchCard,
  kReference,
  kReferenceTolerance,
  kModel,
  kReadout,
  kSweep,
  kDataFolder,
  kHeadless,
  kScript,
  kLog,
  kLogReplace,
  kDumpMixer,
  kScpi,
  kScpiTimeout,
  kListDevices,
  kVerbose,
  kHelp,
  kVersion,
};

using cmdline::kLinux;
using cmdline::kWindows;

// An option that differs between the platforms has one row for each, under the same id and name:
// --device and --list-devices are listed twice, and Take handles each with one case. A null
// argument name marks a switch, whose value Take does not look at. The line breaks inside the help
// texts are set by hand, so a changed text has to be wrapped again.
const cmdline::Option kOptions[] = {
    {kDevice, 0, "device", "PCM",
     "the ALSA device to record from and play on (default\n"
     "\"default\"), for example hw:1,0",
     kLinux},
    {kDevice, 0, "device", "DEVICE",
     "the recording device, by its number or name as\n"
     "--list-devices shows them (default: the system's);\n"
     "the tone plays on the default playback device",
     kWindows},
    {kMixer, 0, "mixer", "NAME", "the ALSA mixer (default: the mixer of the device's card)",
     kLinux},
    {kBench, 0, "bench", "COMPONENT",
     "measure on the virtual bench, a simulated sound card and\n"
     "circuit, with this component between the test leads:\n"
     "open, short, R=4k7, C=100n,esr=0.1, L=10m,r=1\n"
     "(values as 4.7k or 4k7, 2.2n or 2n2, 1.5 or 1R5, with\n"
     "or without the unit); the window shows the bench panel,\n"
     "where the component can be changed"},
    {kBenchLeads, 0, "bench-leads", "r=OHM,c=FARAD,l=HENRY,tan=D",
     "the bench's test leads: series resistance, stray\n"
     "capacitance across them, series inductance and the\n"
     "stray capacitance's loss (default r=0.05,c=20p,l=0.3u,tan=0.01)"},
    {kBenchNoise, 0, "bench-noise", "DBFS",
     "input noise of the bench, in dB of full scale (default -90)"},
    {kFast, 0, "fast", nullptr, "(bench) measure as fast as the computer can, not in real time"},
    {kMode, 0, "mode", "R|C|L|auto",
     "start measuring resistance, capacitance or inductance,\n"
     "or choose by the part (auto); the default: C on a sound\n"
     "card, auto on the bench"},
    {kBenchCard, 0, "bench-card", "PROFILE",
     "(bench) the sound card's flaws: ideal (none, the\n"
     "default), typical, usb (a common USB card's line input),\n"
     "or parts, each settable on its own:\n"
     "gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950\n"
     "(left gain and delay against the right input, DC offsets\n"
     "as fractions of full scale, 50 Hz hum and input noise in\n"
     "dBFS, the reference resistor's true value; the manual\n"
     "lists every part); \"typical\" is exactly that list,\n"
     "\"typical,ref=10k\" changes one part, \"usb,clock=0\" takes\n"
     "one away"},
    {kReference, 0, "reference", "OHM",
     "the reference resistor's measured value for the\n"
     "precision reading (default 10000; kept in\n"
     "Zintra-precision.cal for the next start)"},
    {kReferenceTolerance, 0, "reference-tolerance", "PERCENT",
     "the reference resistor's stated tolerance, part of each\n"
     "precision reading's uncertainty (default 0.1; 0 leaves\n"
     "it out, as for a reference measured exactly)"},
    {kModel, 0, "model", "MODEL",
     "the precision reading's equivalent circuit: auto (series\n"
     "below 1 kOhm of |Z|, parallel above; the default),\n"
     "series or parallel"},
    {kReadout, 0, "readout", nullptr,
     "open the precision readout window at start (also from\n"
     "the main window's context menu and with Ctrl+P)"},
    {kSweep, 0, "sweep", nullptr,
     "open the impedance sweep window at start (also from the\n"
     "main window's context menu and with Ctrl+I)"},
    {kDataFolder, 0, "data-folder", nullptr,
     "keep the calibration file Zintra.cal in $XDG_DATA_HOME/zintra\n"
     "(~/.local/share/zintra; created when missing) instead of\n"
     "the working directory; the desktop menu starts it so"},
    {kHeadless, 0, "headless", nullptr,
     "no window; print the window's texts to standard output\n"
     "whenever they change"},
    {kScript, 0, "script", "FILE",
     "run the commands in FILE (see below); - reads them from\n"
     "standard input"},
    {kLog, 0, "log", "FILE.csv",
     "write every reading to a CSV file (see below); an\n"
     "existing log is appended to"},
    {kLogReplace, 0, "log-replace", nullptr, "replace an existing log instead"},
    {kDumpMixer, 0, "dump-mixer", "FILE",
     "(troubleshooting) write the mixer's settings at start,\n"
     "after the start-up and at the end",
     kLinux},
    {kScpi, 0, "scpi", "[HOST:]PORT",
     "answer as a benchtop LCR meter over SCPI on this TCP port\n"
     "(5025 is the instruments' port; 0: any free one, told on\n"
     "standard error), on the loopback address unless HOST is\n"
     "given; no authentication, as on instruments",
     kLinux},
    {kScpiTimeout, 0, "scpi-timeout", "SECONDS",
     "drop an SCPI client that leaves a line unfinished this\n"
     "long (default 30)",
     kLinux},
    {kListDevices, 0, "list-devices", nullptr,
     "list the capture and playback devices and the mixer each\n"
     "uses, then the sound cards",
     kLinux},
    {kListDevices, 0, "list-devices", nullptr,
     "list the recording and playback devices and what each records", kWindows},
    {kVerbose, 0, "verbose", nullptr, "show alsa-lib's own error messages", kLinux},
    {.id = kHelp,
     .shortName = 'h',
     .longName = "help",
     .argument = nullptr,
     .help = "",
     .endsParse = true,
     .sameLineAsNext = true},
    {.id = kVersion,
     .shortName = 0,
     .longName = "version",
     .argument = nullptr,
     .help = "",
     .endsParse = true},
};

// The two introductions differ in the default devices they name, and the Windows one also tells
// where the calibration file is kept. What they have in common stands in both, so a change to the
// wiring description must be made twice.
const cmdline::Text kBefore[] = {{R"(
Measures resistors, capacitors and inductors with the sound card: a 10 kOhm
reference resistor in series with the component, the tone on the left output,
the right line input on the drive side, the left line input at the junction.
Without options it opens its window on the default ALSA devices.

options:
)",
                                  kLinux},
                                 {R"(
Measures resistors, capacitors and inductors with the sound card: a 10 kOhm
reference resistor in series with the component, the tone on the left output,
the right line input on the drive side, the left line input at the junction.
Without options it opens its window on the default recording and playback
devices. The calibration file Zintra.cal is kept beside the program when its
folder can be written to, else in %APPDATA%\Zintra.

options:
)",
                                  cmdline::kWindows}};

// The options whose text is another on Windows.
struct WindowsText {
  // Usage puts the text into each row that carries this id.
  int id;
  const char* help;
};
// For options that exist on both platforms and differ in nothing but their help. An option whose
// argument name differs as well, such as --device, has a Windows row of its own in kOptions
// instead.
const WindowsText kWindowsTexts[] = {
    {kDataFolder,
     "keep the calibration file Zintra.cal in %APPDATA%\\Zintra\n"
     "(created when missing) even when the program's folder\n"
     "can be written to"},
};

// This is plain prose that nothing in the parse below reads. A change to a script command, a log
// column or an exit status has to be carried over here by hand.
const cmdline::Text kAfter[] = {{R"(
keyboard in the window: R, C, L choose what is measured, A lets the meter
choose (the automatic mode); Space or Enter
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
                         reading's channel calibration (reference bridged),
                         precision-open and precision-short its own longer
                         open and short runs, auto the automatic mode
  dut COMPONENT          (bench) connect another component, e.g. dut short;
                         then 4 recordings pass, the time to rewire;
                         dut ref-short puts a wire across the reference resistor
                         (for click channels), dut ref-open takes it away
  wait N                 let N recordings pass
  wait-for TEXT [max N]  wait until the window shows TEXT (put TEXT in double
                         quotes to keep blanks); exit status 3 when N
                         recordings pass first
  sweep FROM TO POINTS [AVERAGES]
                         measure the impedance from FROM to TO Hz at POINTS
                         log-spaced frequencies (the impedance sweep)
  sweep-calibrate open|short|channels [FROM TO POINTS [AVERAGES]]
                         a calibration sweep of the leads or the channels
  sweep-fast FROM TO POINTS [SECONDS]
                         the same curve at once: all POINTS tones together,
                         averaged over SECONDS (default 1.5)
  sweep-calibrate-fast open|short|channels [FROM TO POINTS [SECONDS]]
                         the fast sweep's own calibration sweep
  sweep-save FILE        write the last sweep (.csv, or .zma as a curve)
  sweep-speaker [lossy] [MASS_GRAMS [SD_CM2]]
                         fit the loudspeaker model to the last sweep
  (the manual tells the sweeps whole: man zintra, the help button)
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
  d,q,phase_deg,peak_left,peak_right,zx_re,zx_im,precise_value,precise_unit,model,
  unix_time,uncertainty_percent
  time: the wall-clock time, local, with milliseconds (2026-03-01T14:05:09.371,
  which spreadsheets read as a date); unix_time: the same moment in seconds
  since 1970-01-01 00:00 UTC, with milliseconds; seconds: the sound recorded since the start; caption: the
  value shown, or the warning shown instead, in double quotes; rs, xs: series
  resistance and reactance; rp, xp: their parallel equivalent (3e+38 for
  infinite); c_farad (mode C only) and l_henry (mode L only): as shown, less
  the open-lead capacitance and the short-lead inductance of the calibration;
  esr: rs less the short-lead resistance; d = |rs/xs|, q = 1/d, phase_deg =
  atan2(xs, rs) in degrees; for xs = 0, d is inf and q is 0; peak_left,
  peak_right: the input peaks out of 32768.
  zx_re, zx_im: the precision reading's impedance in ohm (open/short and
  channel compensated); precise_value: its primary value for the mode in ohm,
  F or H (precise_unit) in the model used (series or parallel);
  uncertainty_percent: its expanded uncertainty (k = 2) in percent, empty until
  the meter has seen enough buffers of the part to tell their scatter.

exit status: 0 the window was closed, or the script quit after at least one
  reading; 1 the script quit before any reading, a script command failed or the
  log could not be written; 2 bad usage or bad input; 3 a script's wait-for ran
  out; 4 the sound card could not be used (after its reason is shown);
  5 the calibration could not be saved (the old file is kept, the reason
  shown); 128+N ended by signal N (after the mixer is given back).
)"}};

// The checks in Parse rely on emptyValueRefused: they take an empty mixer, log, scpi, scpiTimeout
// or modeText to mean that the option was not given. If empty values were let through, an empty
// --log would look the same as no --log at all.
const cmdline::Table kTable = {
    .program = "zintra",
    .options = kOptions,
    .optionsInSynopsis = false,
    .listColumn = 23,
    .before = kBefore,
    .after = kAfter,
    .emptyValueRefused = true,
};

// Gives the program's own wording to an empty value and to some options of the other platform, and
// leaves the rest to cmdline::Say. Parse passes it to the cmdline layer as the say handler.
std::string Say(const cmdline::Problem& p) {
  using Kind = cmdline::Problem::Kind;
  if (p.kind == Kind::kEmptyValue) return "option " + p.name + " needs a value, not an empty text";
  // The null test has to come first, since the reason is chosen by the option's id.
  if (p.kind == Kind::kOtherPlatform && p.option != nullptr) {
    const int id = p.option->id;
    // Only the two remote control options and --verbose have a reason to add. For another Linux
    // option, such as --mixer, why stays null and the general wording at the end is used.
    const char* why = id == kScpi || id == kScpiTimeout
                          ? " (remote control is built for Linux only)"
                      : id == kVerbose ? " (it shows alsa-lib's messages)"
                                       : nullptr;
    if (why != nullptr) {
      return p.name + " is not available on " + cmdline::PlatformName(p.platform) + why;
    }
  }
  return cmdline::Say(p);
}

// Stores one option in out; the cmdline layer calls it through the handler that Parse sets up.
// Values are not checked here, and the one failure is a second --bench. Other options may be
// repeated, and the last value wins: "--log a.csv --log b.csv" leaves b.csv.
bool Take(const cmdline::Option& option, const std::string& value, Options& out,
          std::string& error) {
  switch (option.id) {
    case kDevice:
      out.device = value;
      // The flag is needed because device already holds "default" without the option. An explicit
      // "--device default" thus still counts as given, and Parse refuses it together with --bench.
      out.deviceGiven = true;
      break;
    case kMixer:
      out.mixer = value;
      break;
    case kBench:
      // One bench, one part: a second --bench would silently replace the first.
      if (out.benchGiven) {
        // benchDut still holds the first part at this point, so the message can quote both:
        // "--bench short --bench open" names "short" and then "open".
        error = "option --bench given twice (\"" + out.benchDut + "\" and \"" + value +
                "\"); the bench holds one part (networks: \"R=1k|C=100n\")";
        return false;
      }
      out.benchDut = value;
      // Parse tests this flag for the options that need the bench and for those that exclude it,
      // so it must be set along with the part.
      out.benchGiven = true;
      break;
    case kBenchLeads:
      out.benchLeads = value;
      // Parse reads the flag, not the text, to tell whether a bench setting was used without
      // --bench.
      out.benchLeadsGiven = true;
      break;
    case kBenchNoise:
      out.benchNoise = value;
      out.benchNoiseGiven = true;
      break;
    case kBenchCard:
      out.benchCard = value;
      out.benchCardGiven = true;
      break;
    case kReference:
      out.reference = value;
      out.referenceGiven = true;
      break;
    case kReferenceTolerance:
      out.referenceTolerance = value;
      out.referenceToleranceGiven = true;
      break;
    case kModel:
      out.model = value;
      break;
    case kScript:
      out.script = value;
      break;
    case kMode:
      // Kept as typed. Parse turns it into a letter once the whole line has been read, and can
      // quote it if it is wrong.
      out.modeText = value;
      break;
    case kLog:
      out.log = value;
      break;
    case kDumpMixer:
      out.dumpMixer = value;
      break;
    case kScpi:
      out.scpi = value;
      break;
    case kScpiTimeout:
      out.scpiTimeout = value;
      break;
    case kFast:
      out.fast = true;
      break;
    case kReadout:
      out.readout = true;
      break;
    case kSweep:
      out.sweep = true;
      break;
    case kDataFolder:
      out.dataFolder = true;
      break;
    case kHeadless:
      out.headless = true;
      break;
    case kLogReplace:
      out.logReplace = true;
      break;
    case kListDevices:
      out.listDevices = true;
      break;
    case kVerbose:
      out.verbose = true;
      break;
    case kHelp:
      // The rows of --help and --version have endsParse set, so options after them are not taken,
      // and Parse then skips its own checks.
      out.help = true;
      break;
    case kVersion:
      out.version = true;
      break;
  }
  // An id without a case ends up here too: the option would be accepted and its value dropped
  // without a message.
  return true;
}

}  // namespace

// The help texts in this table are the shared ones. The Windows replacements are put in by Usage
// alone, on a copy, so a reader of this table does not see them.
const cmdline::Table& CommandLine() {
  return kTable;
}

// Works in three steps: clear out, let the cmdline layer fill it through Take, then check the
// combination. The checks run in a fixed order and stop at the first failure, so error holds one
// reason. When the result is false, out may be partly filled and must not be used.
bool Parse(const std::vector<std::string>& args, Options& out, std::string& error,
           cmdline::Platforms platform) {
  // A record used before would otherwise carry its flags over: with benchGiven still set, the
  // first --bench of the new line would be refused as a second one.
  out = Options{};
  // The handlers hold out by reference, which is enough because they are used only during this
  // call. No operand handler is set, as Options has no place for a bare argument.
  const cmdline::Handlers handlers{
      .option = [&](const cmdline::Option& o, const std::string& value,
                    std::string& why) { return Take(o, value, out, why); },
      .operand = {},
      .say = Say,
  };
  if (!cmdline::Parse(kTable, args, handlers, error, platform)) return false;

  // Must come before the checks below, so that "--fast --help" shows the help instead of
  // complaining that --bench is missing.
  if (out.help || out.version) return true;

  // Returns true when the option was used without --bench, and has then set error as well. True
  // means failure here, the reverse of Parse's own result.
  const auto benchOnly = [&](bool used, const char* name) {
    if (used && !out.benchGiven) error = std::string("option ") + name + " needs --bench";
    return used && !out.benchGiven;
  };
  // The || chain stops at the first offender in this order, not in the order typed: "--bench-card
  // usb --fast" without a bench names --fast.
  if (benchOnly(out.fast, "--fast") || benchOnly(out.benchLeadsGiven, "--bench-leads") ||
      benchOnly(out.benchNoiseGiven, "--bench-noise") ||
      benchOnly(out.benchCardGiven, "--bench-card")) {
    return false;
  }
  // With no --mode, mode keeps its 0, which StartMode takes as leave to choose by itself.
  if (!out.modeText.empty()) {
    const std::string& m = out.modeText;
    // The length test keeps a text like "RC" from passing on its first letter. A single "a" is
    // accepted like "auto" and gives 'A', while "AUTO" in capitals is refused.
    if (m.size() == 1 && std::string_view("RCLArcla").find(m[0]) != std::string_view::npos) {
      // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
      // char before the call.
      out.mode = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
    } else if (m == "auto") {
      out.mode = 'A';
    } else {
      error = "option --mode takes R, C, L or auto, not " + m;
      return false;
    }
  }
  if (!out.scpiTimeout.empty() && out.scpi.empty()) {
    error = "option --scpi-timeout needs --scpi";
    return false;
  }
  if (out.logReplace && out.log.empty()) {
    error = "option --log-replace needs --log";
    return false;
  }
  // The device is tested by its flag, as its text is never empty by default; the mixer by its
  // text, as empty means not given. When both are present, the message names --device.
  if (out.benchGiven && (out.deviceGiven || !out.mixer.empty())) {
    error = std::string("option ") + (out.deviceGiven ? "--device" : "--mixer") +
            " cannot be used with --bench (the bench is the sound card then)";
    return false;
  }
  return true;
}

// Expects a record that Parse has filled, since mode is set there and not in Take. "--bench R=4k7"
// gives 'A', the same with "--scpi 5025" gives 0, and adding "--mode c" gives 'C' in either case.
char StartMode(const Options& options) {
  if (options.mode != 0) return options.mode;
  // A remote client sets the measuring function and frequency itself.
  return options.benchGiven && options.scpi.empty() ? 'A' : 0;
}

// Windows needs some help texts replaced, so its table is put together anew on each call; for
// another platform the shared table is used as it is.
std::string Usage(cmdline::Platforms platform) {
  if (platform != cmdline::kWindows) return cmdline::Usage(kTable, platform);
  // kOptions is constant, so the texts are changed in a copy of its rows.
  std::vector<cmdline::Option> rows(std::begin(kOptions), std::end(kOptions));
  for (cmdline::Option& row : rows) {
    for (const WindowsText& t : kWindowsTexts) {
      // Each row with the id gets the new text, so an id listed here that had a row for each
      // platform would have both changed. The text is a string literal and outlives the copied
      // row.
      if (t.id == row.id) row.help = t.help;
    }
  }
  // Copying the whole table keeps the program name, column and surrounding texts the same as in
  // kTable, and leaves kTable itself unchanged for Parse and CommandLine.
  cmdline::Table table = kTable;
  // Set after the loop, when the rows have their final texts. rows lives until this function
  // returns, so it is still there while the usage text is built.
  table.options = rows;
  return cmdline::Usage(table, platform);
}

}  // namespace options
