// zintra: the meter. Chooses the sound card (ALSA or the virtual bench), then
// runs the main window, or the headless meter on the console.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "app/linux/Display.h"
#include "app/qt/QtWindow.h"
#include "app/qt/WindowPositions.h"
#include "bench/BenchMixer.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "engine/Texts.h"
#include "engine/precision/Precision.h"
#include "platform/Services.h"
#include "platform/alsa/AlsaBackend.h"
#include "platform/alsa/AlsaMixer.h"
#include "platform/alsa/BenchControl.h"
#include "platform/alsa/CardMixer.h"
#include "platform/alsa/PcmProbe.h"
#include "remote/Remote.h"

namespace {

namespace fs = std::filesystem;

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

// --data-folder: the working directory becomes $XDG_DATA_HOME/zintra (the
// calibration file is kept there), created when missing.
bool EnterDataFolder(options::Options& opt, std::string& error) {
  if (!opt.dataFolder) return true;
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
  return startup::EnterFolder(base / "zintra", "--data-folder", opt, error);
}

// The device list of --list-devices, in the form of "arecord -L", with the
// directions each PCM offers and the mixer the meter would use with it; then
// the cards' devices, as "arecord -l" and "aplay -l" list them.
std::string ListDevices() {
  std::string out = "PCMs (for --device):\n";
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
  return out + "\nSound cards:\n" + alsa::CardListText(alsa::ListCards());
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

bool AfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

// The Linux program: ALSA's devices and the Qt window.
class LinuxPlatform final : public startup::Platform {
 public:
  LinuxPlatform(int& argc, char** argv) : argc_(argc), argv_(argv) {}

  std::optional<int> Answer(const options::Options& opt) override {
    alsa::SetAlsaErrorsShown(opt.verbose);
    // Remote control's address and time-out, checked before anything starts.
    std::string error;
    if (!opt.scpi.empty() && !remote::ParseEndpoint(opt.scpi, scpi_.host, scpi_.port, error)) {
      return startup::Fail("--scpi: " + error);
    }
    if (!opt.scpiTimeout.empty()) {
      double seconds = 0.0;
      if (!remote::ParseSeconds(opt.scpiTimeout, seconds) || !(seconds > 0.0)) {
        return startup::Fail("--scpi-timeout: \"" + opt.scpiTimeout +
                             "\" is no number of seconds above 0");
      }
      scpi_.idleTimeout = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0 + 0.5));
    }
    if (!opt.listDevices) return std::nullopt;
    std::fputs(ListDevices().c_str(), stdout);
    return 0;
  }
  bool EnterDataFolder(options::Options& opt, std::string& error) override {
    return ::EnterDataFolder(opt, error);
  }
  bool CanShowWindow(std::string& error) override { return display::Check(error); }
  bool BenchDevice(const options::Options& opt) override {
    alsa::BenchControl probe;
    return probe.Open(opt.mixer.empty() ? alsa::MixerNameFor(opt.device) : opt.mixer);
  }
  std::unique_ptr<soundcard::RealCard> MakeCard(const options::Options& opt) override {
    auto card = std::make_unique<AlsaCard>(opt);
    alsaCard_ = card.get();
    return card;
  }
  void Prepare(TMainForm& form) override {
    // The mixer state to give back is kept on disk while the meter runs, so that
    // a run that dies does not leave the desktop's volume as the meter set it.
    if (alsaCard_ != nullptr && !alsaCard_->MixerName().empty()) {
      form.MixerStateFile = mixerstate::PathFor(alsaCard_->MixerName()).string();
    }
  }
  void TellManual(const std::string& helpFile) override { PrintManualPath(helpFile); }
  // Remote control answers from the meter's thread, beside the window.
  bool Attach(TMainForm& form, session::Session& session, const options::Options& opt,
              std::unique_ptr<startup::Attachment>& attached, std::string& error) override {
    if (opt.scpi.empty()) return true;
    auto remoteControl = std::make_unique<RemoteAttachment>(form, session.Sweeps());
    if (!remoteControl->remote.Start(scpi_, error)) {
      error = "--scpi: " + error;
      return false;
    }
    attached = std::move(remoteControl);
    return true;
  }
  int RunWindow(TMainForm& form, session::Session& session, const soundcard::SoundCard& card,
                const options::Options& opt) override {
    // On a sound card that cannot be used, the window offers the bench.
    std::function<void()> startBench;
    if (card.Bench() == nullptr) startBench = [this] { benchAsked_ = true; };
    return qtwindow::Run(
        argc_, argv_, form, AfterMessage, &session, opt.readout, &session.Sweeps(), opt.sweep,
        card.BenchControls(opt), std::move(startBench),
        // A script's run (the pictures among them) opens every window
        // where it always does, and keeps no place.
        opt.script.empty() ? qtwindow::positions::DefaultFile() : std::filesystem::path());
  }
  // The user asked the window for the bench in place of the sound card.
  bool BenchAsked() const { return benchAsked_; }

 private:
  struct RemoteAttachment final : startup::Attachment {
    RemoteAttachment(TMainForm& form, sweepctl::Controller& sweeps)
        : remote(form, sweeps, ZINTRA_VERSION) {}
    remote::Remote remote;
  };

  int& argc_;
  char** argv_;
  const AlsaCard* alsaCard_ = nullptr;  // the card made, owned by the run
  remote::ServerConfig scpi_;
  bool benchAsked_ = false;
};

// The program again, with the same command line on the bench: a new run from
// the start, as "zintra --bench C=100n ..." is (startup::BenchRestartWords).
// Returns only when it cannot be started, with the status to end with.
int RunAgainOnTheBench(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  if (std::string error; !startup::BenchRestartWords(args, words, error)) {
    std::fprintf(stderr, "zintra: cannot start the virtual bench: %s\n", error.c_str());
    return startup::kExitNoSoundcard;
  }
  std::vector<std::string> again{args.empty() ? std::string("zintra") : args.front()};
  again.insert(again.end(), words.begin(), words.end());
  std::vector<char*> pointers;
  for (std::string& a : again) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  std::fprintf(stderr, "zintra: starting again on the virtual bench (--bench %s)\n",
               startup::kStartBenchDut);
  std::fflush(stdout);
  std::fflush(stderr);
  ::execv("/proc/self/exe", pointers.data());
  std::fprintf(stderr, "zintra: cannot start the virtual bench: %s\n", std::strerror(errno));
  return startup::kExitNoSoundcard;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // The command line as given (QApplication takes its own options out of argv).
  const std::vector<std::string> args(argv, argv + argc);
  LinuxPlatform platform(argc, argv);
  const int status = startup::Run(argc, argv, ZINTRA_VERSION, platform);
  if (platform.BenchAsked()) return RunAgainOnTheBench(args);
  return status;
}
