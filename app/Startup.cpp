/*
 * Takes the program from its command line to an exit status. Run parses and answers the command
 * line, enters the data folder, checks the option values, reads the script and opens the log, and
 * only then makes the sound card and hands it to RunMeter. The checks return false with an error
 * text, which Run turns into one line on standard error and kExitUsage. RunMeter builds the form,
 * hangs the listeners and the session on it, and picks one status from what they report at the
 * end. The order matters: EnterFolder makes the option paths absolute before the working directory
 * changes, and later stages open those paths.
 */
#include "app/Startup.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/BenchControls.h"
#include "app/MainUnit.h"
#include "app/MixerDump.h"
#include "app/ResultLog.h"
#include "app/Script.h"
#include "app/Signals.h"
#include "bench/Card.h"
#include "bench/Dut.h"
#include "engine/Texts.h"
#include "engine/precision/Precision.h"
#include "engine/precision/Uncertainty.h"
#include "platform/Files.h"
#include "platform/SafeFile.h"

namespace startup {
namespace {

namespace fs = std::filesystem;

// The stream's whole text. A read error (a folder opened as a file) is thrown
// by the stream buffer itself, whatever the stream's exception mask: caught
// here, it is a false.
bool ReadWhole(std::istream& in, std::string& out) {
  try {
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return false;
  }
  // The iterators read the stream buffer and leave the stream's state flags alone, so reaching the
  // end is no failure. An empty input gives true with an empty text.
  return !in.bad();
}

// The mixer's lines as text, for --dump-mixer.
std::string DescribeMixer(const bench::BenchMixer* benchMixer) {
  if (benchMixer == nullptr) return mixerdump::Describe();
  std::string out;
  for (const bench::BenchLineState& l : benchMixer->Snapshot()) {
    char line[160];
    // A "-" stands for a control the line does not have; with both controls a line ends like
    // "mute=0 volume=100,200". The temporary volume string lives until the call is over, so its
    // c_str() stays valid for snprintf.
    std::snprintf(
        line, sizeof line, "0x%04x %s mute=%s volume=%s\n", static_cast<unsigned>(l.componentType),
        l.name.c_str(), l.hasMute ? (l.muted ? "1" : "0") : "-",
        l.hasVolume ? (std::to_string(l.volumeLeft) + "," + std::to_string(l.volumeRight)).c_str()
                    : "-");
    out += line;
  }
  return out;
}

// start: before the window opens, replacing the file; running: after
// activation; end: after the close. Written as every file the programs write
// (platform/SafeFile.h); false with the reason in `reason`, when given.
bool AppendMixerDump(const std::string& path, const char* when, const bench::BenchMixer* benchMixer,
                     std::string* reason = nullptr) {
  platform::safefile::Appender out;
  std::string why;
  // Only the "start" dump replaces the file; the later ones add to it, so one run leaves its dumps
  // in order in one file.
  const bool start = std::string_view(when) == "start";
  // The steps stop at the first failure, whose reason is then in `why`. Closing counts too: text
  // that was appended but could not be finished is a failed dump.
  const bool ok = out.Open(platform::files::PathOf(path), "", start, why) ==
                      platform::safefile::Appender::Opened::kOpened &&
                  out.Append(when + ("\n" + DescribeMixer(benchMixer)), why) && out.Close(why);
  if (!ok && reason != nullptr) *reason = why;
  return ok;
}

// What the program itself hears from the main window: every device error's
// precise reason, a mixer given back and one not prepared go to the terminal as well; headless,
// the help button says where the manual is.
class TerminalListener final : public mainwindow::TFormListener {
 public:
  TerminalListener(bool headless, Platform& platform) : headless_(headless), platform_(platform) {}

  // Static, because RunMeter also reports an error that arose before the listener exists.
  static void TellDeviceError(const std::string& detail) {
    std::fprintf(stderr, "zintra: %s\n", detail.c_str());
    std::fflush(stderr);
  }
  void OnDeviceError(const std::string& detail) override { TellDeviceError(detail); }
  void OnMixerRecovered(const std::string& note) override {
    std::fprintf(stderr, "zintra: %s\n", note.c_str());
  }
  void OnMixerNotPrepared(const std::string& reason) override {
    std::fprintf(stderr, "zintra: %s\n", reason.c_str());
  }
  void OnHelpAsked(const std::string& helpFile) override {
    if (headless_) platform_.TellManual(helpFile);
  }

 private:
  bool headless_;
  Platform& platform_;
};

// The main window (or the headless meter) on the installed sound card, until
// it closes; returns the exit status.
int RunMeter(const options::Options& opt, const soundcard::SoundCard& card, Platform& platform,
             session::Config config) {
  int status = 0;
  TMainForm form;
  form.BenchPrompts = card.Bench() != nullptr;
  double referenceOhms = 0.0;
  // CheckPrecisionOptions has already refused a bad value, so the reason goes nowhere here; the
  // value is still set only if it parses.
  if (std::string unused;
      opt.referenceGiven && precision::ParseOhms(opt.reference, referenceOhms, unused)) {
    form.SetReferenceOhms(referenceOhms);  // checked before anything started
  }
  precision::ParseModel(opt.model, form.Precision().model);
  if (std::string unused; opt.referenceToleranceGiven) {
    double percent = 0.0;  // checked before anything started
    if (precision::ParseTolerance(opt.referenceTolerance, percent, unused)) {
      form.Precision().referenceTolerancePercent = percent;
    }
  }
  const auto explain = card.Explainer();
  // A creation error came before the platform could explain it.
  if (explain && form.Controls().ExtraLabel.Caption == texts::kNoSoundcard) {
    // An empty explanation keeps the detail the form already has.
    if (std::string why = explain(texts::kNoSoundcard); !why.empty()) {
      form.Controls().DeviceErrorDetail = why;
    }
  }
  // Errors from the form's construction came before the subscription below and would reach nobody,
  // so they are told by hand; later ones arrive through OnDeviceError.
  if (!form.DeviceErrorDetail().empty())
    TerminalListener::TellDeviceError(form.DeviceErrorDetail());
  TerminalListener terminal(opt.headless, platform);
  // Each subscription is declared after its listener and therefore destroyed before it, and both
  // go before the form, which was declared first.
  const mainwindow::TFormSubscription telling = form.Subscribe(terminal);
  soundcard::TReferenceFollower fitting(card);
  const mainwindow::TFormSubscription followed = form.Subscribe(fitting);
  const mainwindow::TFormSubscription explaining = form.ProvideExplainer(explain);
  platform.Prepare(form);
  appsignals::Watcher signals(form.Queue());
  if (opt.headless) config.console = stdout;
  if (!opt.dumpMixer.empty()) {
    // The captured references stay valid because Run keeps the options and the card alive until
    // RunMeter has returned. The result is dropped: a failed dump at this point does not stop the
    // meter.
    config.afterActivation = [&] { AppendMixerDump(opt.dumpMixer, "running", card.BenchMixer()); };
  }
  config.setDut = card.DutSetter();
  config.startMode = options::StartMode(opt);

  // The configuration is moved away here, so everything the session needs must be set in it above
  // this line.
  session::Session session(form, std::move(config));
  std::unique_ptr<Attachment> attached;  // goes before the session
  if (std::string error; !platform.Attach(form, session, opt, attached, error)) return Fail(error);
  if (opt.headless) {
    session.RunHeadless();
  } else {
    // A nonzero window status is only provisional: the checks after the close can replace it with
    // a more specific one.
    const int windowStatus = platform.RunWindow(form, session, card, opt);
    if (windowStatus != 0) status = windowStatus;
  }
  form.FormClose();  // the window has run it already; this only makes sure
  // The first cause that applies wins. A signal comes first, as 128 plus its number, so signal 15
  // gives 143; then an unsaved calibration, then the session's own status. A missing sound card
  // counts only while the status is still 0, so it does not hide a window failure.
  if (signals.Received() != 0) {
    status = 128 + signals.Received();
  } else if (!form.SaveError().empty()) {
    status = kExitCalibrationNotSaved;
  } else if (session.ExitStatus() != 0) {
    status = session.ExitStatus();
  } else if (form.State().SoundcardOk == 0 && status == 0) {
    status = kExitNoSoundcard;  // the sound card could not be used (the window showed why)
  }
  return status;
}

}  // namespace

// Given "zintra --device X --headless", the words become "--bench C=100n --headless". The bench
// words go first so that they stay ahead of a "--" in the old command line.
bool BenchRestartWords(const std::vector<std::string>& args, std::vector<std::string>& words,
                       std::string& error) {
  words = {"--bench", kStartBenchDut};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // From "--" on, the words are copied as they are, even those that look like a sound card
    // option.
    if (a == "--") {
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (a == "--device" || a == "--mixer") {
      ++i;  // and its value
    } else if (a.rfind("--device=", 0) != 0 && a.rfind("--mixer=", 0) != 0) {
      words.push_back(a);
    }
  }
  // Parsed only for the verdict; the options read here are thrown away.
  options::Options check;
  return options::Parse(words, check, error);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zintra: %s\n", message.c_str());
  return kExitUsage;
}

std::optional<int> ReadCommandLine(int argc, char** argv, const char* version,
                                   options::Options& opt) {
  std::string error;
  if (!options::Parse(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    return Fail(error + " (try 'zintra --help')");
  }
  if (opt.help) {
    std::fputs(options::Usage().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("zintra %s\n", version);
    return 0;
  }
  return std::nullopt;
}

bool CheckPrecisionOptions(const options::Options& opt, std::string& error) {
  // The parsed numbers are discarded: this only makes sure that RunMeter's later parse of the same
  // texts succeeds. The model is checked even when it was not given, so its default must be a
  // known name.
  if (double ohms = 0.0; opt.referenceGiven && !precision::ParseOhms(opt.reference, ohms, error)) {
    error = "--reference: " + error;
    return false;
  }
  if (double percent = 0.0; opt.referenceToleranceGiven &&
                            !precision::ParseTolerance(opt.referenceTolerance, percent, error)) {
    error = "--reference-tolerance: " + error;
    return false;
  }
  if (precision::Model model; !precision::ParseModel(opt.model, model)) {
    error = "--model: unknown model \"" + opt.model + "\" (auto, series or parallel)";
    return false;
  }
  return true;
}

bool ReadBenchConfig(const options::Options& opt, bench::BenchConfig& config, std::string& error) {
  if (!opt.benchGiven) return true;
  std::string why;
  if (!bench::ParseDut(opt.benchDut, config.dut, why)) {
    error = "--bench: " + why;
    return false;
  }
  // The three optional parameters keep the defaults of BenchConfig unless given, while the part
  // under test is always parsed.
  if (opt.benchLeadsGiven && !bench::ParseLeads(opt.benchLeads, config.leads, why)) {
    error = "--bench-leads: " + why;
    return false;
  }
  if (opt.benchNoiseGiven && !bench::ParseNoise(opt.benchNoise, config.noiseDbfs, why)) {
    error = "--bench-noise: " + why;
    return false;
  }
  if (opt.benchCardGiven && !bench::ParseCard(opt.benchCard, config.card, why)) {
    error = "--bench-card: " + why;
    return false;
  }
  config.clock = opt.fast ? bench::Clock::kFast : bench::Clock::kRealTime;
  return true;
}

bool LoadScript(const options::Options& opt, bool bench, session::Config& config,
                std::string& error) {
  std::string text;
  std::string name;
  if (opt.script == "-") {
    if (!ReadWhole(std::cin, text)) {
      error = "cannot read the script on standard input";
      return false;
    }
    name = "on standard input";
  } else if (!opt.script.empty()) {
    std::error_code ignored;
    // Asked first so that a folder gets its own clear message. An error of the question itself is
    // ignored, since the open below then fails or succeeds by itself.
    if (fs::is_directory(platform::files::PathOf(opt.script), ignored)) {
      error = "cannot read the script " + opt.script + ": it is a folder";
      return false;
    }
    // Binary, so that DecodeText sees the file's bytes without any newline translation.
    std::ifstream in(platform::files::PathOf(opt.script), std::ios::binary);
    if (!in.is_open() || !ReadWhole(in, text)) {
      error = "cannot read the script " + opt.script;
      return false;
    }
    name = opt.script;
  } else {
    return true;  // no script
  }
  config.hasScript = true;
  script::DutCheck checkDut;
  if (bench) checkDut = &benchpanel::CheckDut;
  // The raw bytes move to their own string, since DecodeText reads one string and writes the
  // other. Without a bench checkDut stays empty.
  if (std::string bytes = std::move(text); !script::DecodeText(bytes, text, error) ||
                                           !script::Parse(text, checkDut, config.script, error)) {
    error = "script " + name + ": " + error;
    return false;
  }
  return true;
}

bool EnterFolder(const fs::path& folder, const char* what, options::Options& opt,
                 std::string& error) {
  namespace files = platform::files;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = std::string(what) + ": cannot create " + files::Utf8Of(folder) + ": " + ec.message();
    return false;
  }
  // This must come before the change of directory, because absolute() resolves against the current
  // one: started in /home/a, "--log r.txt" becomes /home/a/r.txt. Empty names and "-" are not
  // files and stay as they are.
  for (std::string* path : {&opt.script, &opt.log, &opt.dumpMixer}) {
    if (!path->empty() && *path != "-")
      *path = files::Utf8Of(fs::absolute(files::PathOf(*path), ec));
  }
  fs::current_path(folder, ec);
  if (ec) {
    error = std::string(what) + ": cannot work in " + files::Utf8Of(folder) + ": " + ec.message();
    return false;
  }
  return true;
}

int Run(int argc, char** argv, const char* version, Platform& platform) {
  options::Options opt;
  // The test is whether a status is present, not its value: --help yields 0 and still ends the
  // run.
  if (const auto end = ReadCommandLine(argc, argv, version, opt)) return *end;
  if (const auto end = platform.Answer(opt)) return *end;
  std::string error;
  if (!platform.EnterDataFolder(opt, error)) return Fail(error);

  bench::BenchConfig benchConfig;
  session::Config config;
  resultlog::Log log;
  if (!CheckPrecisionOptions(opt, error)) return Fail(error);
  if (!ReadBenchConfig(opt, benchConfig, error)) return Fail(error);
  if (!opt.headless && !platform.CanShowWindow(error)) return Fail(error);
  // With --bench the platform is not asked; either kind of bench lets a script use dut commands.
  const bool benchDevice = !opt.benchGiven && platform.BenchDevice(opt);
  if (!LoadScript(opt, opt.benchGiven || benchDevice, config, error)) return Fail(error);
  if (!opt.log.empty()) {
    if (!log.Open(opt.log, opt.logReplace, error)) return Fail(error);
    config.log = &log;
  }

  // The block ends the card's life before the log is closed. The log is declared outside it
  // because the session holds a pointer to it.
  int status = 0;
  {
    // The sound card: the virtual bench with --bench, else the platform's.
    const std::unique_ptr<soundcard::SoundCard> card =
        opt.benchGiven ? std::make_unique<soundcard::SoundCard>(benchConfig)
                       : std::make_unique<soundcard::SoundCard>(platform.MakeCard(opt));
    if (std::string why; !opt.dumpMixer.empty() &&
                         !AppendMixerDump(opt.dumpMixer, "start", card->BenchMixer(), &why)) {
      return Fail("cannot write " + opt.dumpMixer + ": " + why);
    }
    status = RunMeter(opt, *card, platform, std::move(config));
    // RunMeter has returned, so the form and the session are gone while the card still exists:
    // this shows the mixer as they left it.
    if (!opt.dumpMixer.empty()) AppendMixerDump(opt.dumpMixer, "end", card->BenchMixer());
  }
  if (std::string closeError; !log.Close(closeError)) {
    std::fprintf(stderr, "zintra: %s\n", closeError.c_str());
    // A log that fails to close changes only a status of 0, so an earlier cause is kept.
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace startup
