// zintra: the meter. Chooses the sound card (ALSA or the virtual bench), then
// runs the main window, or the headless meter on the console.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/BenchControls.h"
#include "app/MainUnit.h"
#include "app/MixerDump.h"
#include "app/MixerStateFile.h"
#include "app/Options.h"
#include "app/ResultLog.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Signals.h"
#include "app/SoundCard.h"
#include "app/Startup.h"
#include "app/qt/QtWindow.h"
#include "bench/BenchMixer.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "engine/Texts.h"
#include "engine/precision/Precision.h"
#include "platform/SafeFile.h"
#include "platform/Services.h"
#include "platform/alsa/AlsaBackend.h"
#include "platform/alsa/AlsaMixer.h"
#include "platform/alsa/BenchControl.h"
#include "platform/alsa/CardMixer.h"
#include "platform/alsa/PcmProbe.h"

namespace {

// The calibration could not be saved at close (the reason is on stderr, and
// the window showed it); the old calibration file is untouched.
constexpr int kExitCalibrationNotSaved = 5;

namespace fs = std::filesystem;

using startup::Fail;

// Where the manual shipped with the program lies: beside the program, in the
// installed documentation, or in the source tree it was built from.
std::string ManualPath() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(exe.parent_path() / "manual.md");
    candidates.push_back(
        (exe.parent_path() / ".." / "share" / "doc" / "zintra" / "manual.md").lexically_normal());
  }
  candidates.push_back(fs::path(ZINTRA_SOURCE_DOCS) / "manual.md");
  for (const fs::path& p : candidates) {
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

// The mixer's lines as text, for --dump-mixer.
std::string DescribeMixer(const bench::BenchMixer* benchMixer) {
  if (benchMixer == nullptr) return mixerdump::Describe();
  std::string out;
  for (const bench::BenchLineState& l : benchMixer->Snapshot()) {
    char line[160];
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
// activation; end: after the close. Written as every file the program writes
// (platform/SafeFile.h); false with the reason in `reason`, when given.
bool AppendMixerDump(const std::string& path, const char* when, const bench::BenchMixer* benchMixer,
                     std::string* reason = nullptr) {
  platform::safefile::Appender out;
  std::string why;
  const bool start = std::string_view(when) == "start";
  const bool ok = out.Open(path, "", start, why) == platform::safefile::Appender::Opened::kOpened &&
                  out.Append(when + ("\n" + DescribeMixer(benchMixer)), why) && out.Close(why);
  if (!ok && reason != nullptr) *reason = why;
  return ok;
}

// --data-folder: the working directory becomes $XDG_DATA_HOME/zintra (the
// calibration file is kept there), created when missing. File names given on
// the command line keep the meaning they had where the program was started.
bool EnterDataFolder(options::Options& opt, std::string& error) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (xdg != nullptr && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home != nullptr && *home != '\0') {
    base = fs::path(home) / ".local" / "share";
  } else {
    error = "--data-folder: neither XDG_DATA_HOME nor HOME is set";
    return false;
  }
  const fs::path folder = base / "zintra";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = "--data-folder: cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  for (std::string* path : {&opt.script, &opt.log, &opt.dumpMixer}) {
    if (!path->empty() && *path != "-") *path = fs::absolute(*path, ec).string();
  }
  fs::current_path(folder, ec);
  if (ec) {
    error = "--data-folder: cannot work in " + folder.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The device list of --list-devices, in the form of "arecord -L", with the
// directions each PCM offers and the mixer the meter would use with it.
std::string ListDevices() {
  std::string out;
  for (const alsa::DeviceHint& d : alsa::ListDevices()) {
    out += d.name + "\n";
    std::string description =
        d.description.empty() ? std::string("(no description)") : d.description;
    for (size_t at = 0; (at = description.find('\n', at)) != std::string::npos; at += 5) {
      description.replace(at, 1, "\n    ");
    }
    out += "    " + description + "\n";
    const std::string mixer = alsa::MixerNameFor(d.name);
    out += std::string("    ") +
           (d.capture && d.playback ? "capture and playback"
                                    : (d.capture ? "capture only" : "playback only")) +
           ", mixer: " + (mixer.empty() ? std::string("none") : mixer) + "\n";
  }
  return out;
}

// The capture device the meter opens: `device`, or its converting twin when
// it cannot record at 44100 frames per second (the user is told once).
std::string ChooseCaptureDevice(const std::string& device) {
  std::string notice;
  const std::string chosen = alsa::ChooseCaptureDevice(device, notice);
  if (!notice.empty()) std::fprintf(stderr, "zintra: %s\n", notice.c_str());
  return chosen;
}

// Why a start-up check failed on ALSA, in one line.
std::string ExplainAlsaCheck(const std::string& reason, const std::string& device,
                             const std::string& mixer, const alsa::CardFacts& facts) {
  const std::string mixerText = mixer.empty() ? std::string("no mixer") : "mixer " + mixer;
  if (reason == texts::kNoSpeakerOut || reason == texts::kNoSoundcard) {
    const alsa::PcmFacts p = alsa::Probe(device, false, 44100);
    return "playback " + device + ": cannot be opened" + (p.error.empty() ? "" : ": " + p.error);
  }
  if (reason == texts::kNoLineIn) {
    const alsa::PcmFacts c = alsa::Probe(device, true, 44100);
    return "capture " + device + ": cannot record" + (c.error.empty() ? "" : ": " + c.error);
  }
  if (reason == texts::kLineInNotStereo) {
    return "capture " + device + ": records " + std::to_string(facts.captureChannels) +
           " channel only (" + mixerText + "); the meter needs both line inputs";
  }
  return {};
}

bool AfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

bool CheckDisplay(std::string& error) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    error =
        "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
        "use --headless";
    return false;
  }
  return true;
}

// The ALSA devices and their mixer, as the sound card the meter runs on
// without the bench: the device chosen, its mixer (if any) and what its PCMs
// can do, which decides the start-up checks.
//
// Teardown rule: members go in reverse order of declaration; the ALSA backend
// goes before the card mixer and the ALSA mixer it works through. Keep new
// members in that order.
class AlsaCard : public soundcard::RealCard {
 public:
  explicit AlsaCard(const options::Options& opt) {
    // A hw device that cannot record at 44100 Hz is used through its
    // converting twin.
    device_ = ChooseCaptureDevice(opt.device);
    mixerName_ = opt.mixer.empty() ? alsa::MixerNameFor(device_) : opt.mixer;
    facts_.playbackOpens = alsa::Probe(device_, false, 44100).opens;
    facts_.captureChannels = alsa::Probe(device_, true, 44100).channels;
    alsaMixer_ = std::make_unique<alsa::AlsaMixer>();
    if (mixerName_.empty()) {
      std::fprintf(stderr,
                   "zintra: %s has no mixer: nothing to prepare at start or give back at the "
                   "end\n",
                   device_.c_str());
      alsaMixer_.reset();
    } else if (alsaMixer_->Open(mixerName_) != platform::MMSYSERR_NOERROR) {
      std::fprintf(stderr,
                   "zintra: cannot open the mixer %s: nothing to prepare at start or give back "
                   "at the end\n",
                   mixerName_.c_str());
      alsaMixer_.reset();
      mixerName_.clear();
    }
    benchControl_.Open(mixerName_);
    cardMixer_ = std::make_unique<alsa::CardMixer>(alsaMixer_.get(), facts_);
    alsaBackend_ = std::make_unique<alsa::AlsaBackend>(device_);
  }

  platform::Services Services() override {
    platform::Services services = alsaBackend_->Services();
    services.mixer = cardMixer_.get();
    return services;
  }

  Explain Explainer() const override {
    return [device = device_, mixer = mixerName_, facts = facts_](const std::string& reason) {
      return ExplainAlsaCheck(reason, device, mixer, facts);
    };
  }

  // The ALSA device may be the virtual bench (its control device has the
  // bench's controls): a script's "dut" command reaches it there.
  DutSetter Dut() const override {
    if (!benchControl_.IsOpen()) return {};
    return [control = &benchControl_](const std::string& spec, std::string& reason) {
      return control->Set(spec, reason);
    };
  }

  // The ALSA mixer the meter prepares and gives back; empty without a mixer.
  std::string MixerName() const { return alsaMixer_ ? mixerName_ : std::string(); }

 private:
  std::string device_;
  std::string mixerName_;
  alsa::CardFacts facts_;
  mutable alsa::BenchControl benchControl_;
  std::unique_ptr<alsa::AlsaMixer> alsaMixer_;
  std::unique_ptr<alsa::CardMixer> cardMixer_;  // over alsaMixer_
  std::unique_ptr<alsa::AlsaBackend> alsaBackend_;
};

// The sound card: the virtual bench with --bench, else the ALSA devices.
std::unique_ptr<soundcard::SoundCard> MakeSoundCard(const options::Options& opt,
                                                    const bench::BenchConfig& benchConfig,
                                                    const AlsaCard*& alsaCard) {
  alsaCard = nullptr;
  if (opt.benchGiven) return std::make_unique<soundcard::SoundCard>(benchConfig);
  auto real = std::make_unique<AlsaCard>(opt);
  alsaCard = real.get();
  return std::make_unique<soundcard::SoundCard>(std::move(real));
}

// Headless, the help command says where the manual is.
void PrintManualPath(const std::string& helpFile) {
  const std::string manual = ManualPath();
  if (manual.empty()) {
    std::printf("help: %s cannot be shown here, and the manual (manual.md) was not found\n",
                helpFile.c_str());
  } else {
    std::printf("help: the manual is %s\n", manual.c_str());
  }
  std::fflush(stdout);
}

// What the program itself hears from the main window: every device error's
// precise reason and a mixer given back go to the terminal as well; headless,
// the help button says where the manual is.
class TerminalListener final : public mainwindow::TFormListener {
 public:
  explicit TerminalListener(bool headless) : headless_(headless) {}

  static void TellDeviceError(const std::string& detail) {
    std::fprintf(stderr, "zintra: %s\n", detail.c_str());
    std::fflush(stderr);
  }
  void OnDeviceError(const std::string& detail) override { TellDeviceError(detail); }
  void OnMixerRecovered(const std::string& note) override {
    std::fprintf(stderr, "zintra: %s\n", note.c_str());
  }
  void OnMixerLeftAlone(const std::string& note) override {
    std::fprintf(stderr, "zintra: %s\n", note.c_str());
  }
  void OnHelpAsked(const std::string& helpFile) override {
    if (headless_) PrintManualPath(helpFile);
  }

 private:
  bool headless_;
};

// The main window (or the headless meter) on the installed sound card, until
// it closes; returns the exit status.
int RunMeter(int& argc, char** argv, const options::Options& opt, const soundcard::SoundCard& card,
             const AlsaCard* alsaCard, session::Config config) {
  int status = 0;
  TMainForm form;
  double referenceOhms = 0.0;
  if (std::string unused;
      opt.referenceGiven && precision::ParseOhms(opt.reference, referenceOhms, unused)) {
    form.SetReferenceOhms(referenceOhms);  // checked before anything started
  }
  precision::ParseModel(opt.model, form.Precision().model);
  const auto explain = card.Explainer();
  // A creation error came before the platform could explain it.
  if (explain && form.Controls().ExtraLabel.Caption == texts::kNoSoundcard) {
    if (std::string why = explain(texts::kNoSoundcard); !why.empty()) {
      form.Controls().DeviceErrorDetail = why;
    }
  }
  if (!form.DeviceErrorDetail().empty())
    TerminalListener::TellDeviceError(form.DeviceErrorDetail());
  TerminalListener terminal(opt.headless);
  const mainwindow::TFormSubscription telling = form.Subscribe(terminal);
  const mainwindow::TFormSubscription explaining = form.ProvideExplainer(explain);
  // The mixer state to give back is kept on disk while the meter runs, so that
  // a run that dies does not leave the desktop's volume as the meter set it.
  if (alsaCard != nullptr && !alsaCard->MixerName().empty()) {
    form.MixerStateFile = mixerstate::PathFor(alsaCard->MixerName()).string();
  }
  appsignals::Watcher signals(form.Queue());
  if (opt.headless) config.console = stdout;
  if (!opt.dumpMixer.empty()) {
    config.afterActivation = [&] { AppendMixerDump(opt.dumpMixer, "running", card.BenchMixer()); };
  }
  config.setDut = card.DutSetter();
  config.startMode = opt.mode;

  session::Session session(form, std::move(config));
  if (opt.headless) {
    session.RunHeadless();
  } else {
    const int windowStatus = qtwindow::Run(argc, argv, form, AfterMessage, &session, opt.readout,
                                           &session.Sweeps(), opt.sweep, card.BenchControls(opt));
    if (windowStatus != 0) status = windowStatus;
  }
  form.FormClose();  // the window has run it already; this only makes sure
  if (signals.Received() != 0) {
    status = 128 + signals.Received();
  } else if (!form.SaveError().empty()) {
    status = kExitCalibrationNotSaved;
  } else if (session.ExitStatus() != 0) {
    status = session.ExitStatus();
  } else if (form.State().SoundcardOk == 0 && status == 0) {
    status = 4;  // the sound card could not be used (the window showed why)
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");

  options::Options opt;
  if (const auto end = startup::ReadCommandLine(argc, argv, ZINTRA_VERSION, opt)) return *end;
  std::string error;
  alsa::SetAlsaErrorsShown(opt.verbose);
  if (opt.listDevices) {
    std::fputs(ListDevices().c_str(), stdout);
    return 0;
  }

  if (opt.dataFolder && !EnterDataFolder(opt, error)) return Fail(error);

  bench::BenchConfig benchConfig;
  session::Config config;
  resultlog::Log log;
  if (double ohms = 0.0; opt.referenceGiven && !precision::ParseOhms(opt.reference, ohms, error)) {
    return Fail("--reference: " + error);
  }
  if (precision::Model model; !precision::ParseModel(opt.model, model)) {
    return Fail("--model: unknown model \"" + opt.model + "\" (auto, series or parallel)");
  }
  if (!startup::ReadBenchConfig(opt, benchConfig, error)) return Fail(error);
  if (!opt.headless && !CheckDisplay(error)) return Fail(error);
  bool benchDevice = false;
  if (!opt.benchGiven) {
    alsa::BenchControl probe;
    const std::string device = opt.device;
    benchDevice = probe.Open(opt.mixer.empty() ? alsa::MixerNameFor(device) : opt.mixer);
  }
  if (!startup::LoadScript(opt, opt.benchGiven || benchDevice, config, error)) return Fail(error);
  if (!opt.log.empty()) {
    if (!log.Open(opt.log, opt.logReplace, error)) return Fail(error);
    config.log = &log;
  }

  int status = 0;
  {
    const AlsaCard* alsaCard = nullptr;
    const std::unique_ptr<soundcard::SoundCard> card = MakeSoundCard(opt, benchConfig, alsaCard);
    if (std::string why; !opt.dumpMixer.empty() &&
                         !AppendMixerDump(opt.dumpMixer, "start", card->BenchMixer(), &why)) {
      return Fail("cannot write " + opt.dumpMixer + ": " + why);
    }
    status = RunMeter(argc, argv, opt, *card, alsaCard, std::move(config));
    if (!opt.dumpMixer.empty()) AppendMixerDump(opt.dumpMixer, "end", card->BenchMixer());
  }
  if (std::string closeError; !log.Close(closeError)) {
    std::fprintf(stderr, "zintra: %s\n", closeError.c_str());
    if (status == 0) status = 1;
  }
  return status;
}
