// The Windows program: the meter in its GDI window or headless, on the sound
// card through winmm or on the virtual bench. The run is the Linux program's
// (app/Startup); here are what Windows does its own way: the console of the
// program it was started from, the command line in UTF-8, the folder of the
// calibration, the devices (--device and --list-devices name winmm's
// recording devices) and the window.

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Options.h"
#include "app/Session.h"
#include "app/SoundCard.h"
#include "app/Startup.h"
#include "app/win32/Console.h"
#include "app/win32/Win32Window.h"
#include "engine/Texts.h"
#include "platform/Files.h"
#include "platform/Services.h"
#include "platform/winmm/Winmm.h"

namespace {

// The recording device of --device (a number or a name), or WAVE_MAPPER for
// the system's default.
bool ChooseRecordingDevice(const options::Options& opt, uint32_t& device, std::string& error) {
  device = platform::WAVE_MAPPER;
  if (!opt.deviceGiven) return true;
  return winmm::ChooseDevice(opt.device, winmm::RecordingDevices(), "recording device", device,
                             error);
}

std::string Quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// Why a start-up check failed on winmm, in one line, in the words the Linux
// program uses for the same situation.
std::string ExplainWinmmCheck(const std::string& reason, const winmm::Card& card) {
  const winmm::EndpointFacts& facts = card.Facts();
  if (reason == texts::kNoSpeakerOut || reason == texts::kNoSoundcard) {
    const std::string& why = card.PlaybackFailure();
    return "playback " + Quoted(card.PlaybackName()) + ": cannot be opened" +
           (why.empty() ? "" : ": " + why);
  }
  if (reason == texts::kNoLineIn) {
    const std::string& why = card.RecordingFailure();
    return "capture " + Quoted(card.RecordingName()) + ": cannot record" +
           (why.empty() ? "" : ": " + why);
  }
  if (reason == texts::kLineInNotStereo) {
    const std::string mixer = winmm::MixerName(facts.recordingMixer);
    return "capture " + Quoted(card.RecordingName()) + ": records " +
           std::to_string(facts.recordingChannels) + " channel only (" +
           (mixer.empty() ? std::string("no mixer") : "mixer " + Quoted(mixer)) +
           "); the meter needs both line inputs";
  }
  return {};
}

// winmm's devices, as the sound card the meter runs on without the bench.
class WinmmCard : public soundcard::RealCard {
 public:
  explicit WinmmCard(uint32_t recordingDevice) : card_(recordingDevice) {}
  platform::Services Services() override { return card_.Services(); }
  Explain Explainer() const override {
    return [card = &card_](const std::string& reason) { return ExplainWinmmCheck(reason, *card); };
  }

 private:
  winmm::Card card_;
};

bool AfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

// The calibration is kept beside the program when its folder can be written
// to (the program unpacked from its zip, carried on a stick), else, and with
// --data-folder, in %APPDATA%\Zintra (the installed program, whose folder
// only an administrator may change). An installed program (its uninstaller
// beside it) keeps it there too where its folder is the user's own: an
// installation for one user, or any under wine.
bool EnterDataFolder(options::Options& opt, std::string& error) {
  const std::filesystem::path beside = win32console::ProgramFolder();
  std::error_code unknown;  // taken as not installed
  const bool installed =
      !beside.empty() && std::filesystem::exists(beside / L"uninstall.exe", unknown);
  if (!opt.dataFolder && !beside.empty() && !installed && win32console::Writable(beside)) {
    return startup::EnterFolder(beside, "the program's folder", opt, error);
  }
  std::filesystem::path roaming;
  const char* what = opt.dataFolder ? "--data-folder" : "the data folder";
  if (!win32console::RoamingAppData(roaming, error)) {
    error = std::string(what) + ": " + error;
    return false;
  }
  return startup::EnterFolder(roaming / "Zintra", what, opt, error);
}

// The Windows program: winmm's devices and the GDI window.
class WindowsPlatform final : public startup::Platform {
 public:
  std::optional<int> Answer(const options::Options& opt) override {
    if (opt.listDevices) {
      std::fputs(winmm::ListDevices(winmm::RecordingDevices(), winmm::DefaultRecordingDevice(),
                                    winmm::PlaybackDevices(), winmm::DefaultPlaybackDevice())
                     .c_str(),
                 stdout);
      return 0;
    }
    std::string error;
    if (!opt.benchGiven && !ChooseRecordingDevice(opt, recordingDevice_, error)) {
      return startup::Fail(error);
    }
    return std::nullopt;
  }
  bool EnterDataFolder(options::Options& opt, std::string& error) override {
    return ::EnterDataFolder(opt, error);
  }
  bool CanShowWindow(std::string&) override { return true; }
  bool BenchDevice(const options::Options&) override { return false; }
  std::unique_ptr<soundcard::RealCard> MakeCard(const options::Options&) override {
    return std::make_unique<WinmmCard>(recordingDevice_);
  }
  void Prepare(TMainForm&) override {}
  void TellManual(const std::string&) override {
    std::printf("help: the manual is manual.md beside the program\n");
    std::fflush(stdout);
  }
  int RunWindow(TMainForm& form, session::Session& session, const soundcard::SoundCard& card,
                const options::Options& opt) override {
    win32window::TWindowOptions window;
    window.openReadout = opt.readout;
    window.sweeps = &session.Sweeps();
    window.openSweep = opt.sweep;
    window.bench = card.BenchControls(opt);
    // On a sound card that cannot be used, the window offers the bench.
    if (card.Bench() == nullptr) window.startBench = [this] { benchAsked_ = true; };
    return win32window::Run(form, AfterMessage, &session, std::move(window));
  }
  // The user asked the window for the bench in place of the sound card.
  bool BenchAsked() const { return benchAsked_; }

 private:
  bool benchAsked_ = false;
  uint32_t recordingDevice_ = platform::WAVE_MAPPER;  // of --device
};

// The program again, with the same command line on the bench: a new run from
// the start, as "zintra --bench C=100n ..." is (startup::BenchRestartWords),
// in the same console; its exit status is the run's.
int RunAgainOnTheBench(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::string error;
  if (!startup::BenchRestartWords(args, words, error)) {
    std::fprintf(stderr, "zintra: cannot start the virtual bench: %s\n", error.c_str());
    return startup::kExitNoSoundcard;
  }
  std::fprintf(stderr, "zintra: starting again on the virtual bench (--bench %s)\n",
               startup::kStartBenchDut);
  std::fflush(stdout);
  std::fflush(stderr);
  int status = 0;
  if (!win32console::RunAgain(words, status, error)) {
    std::fprintf(stderr, "zintra: cannot start the virtual bench: %s\n", error.c_str());
    return startup::kExitNoSoundcard;
  }
  return status;
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  win32console::AttachParentConsole();
  // The words as the user typed them, whatever their letters: UTF-8 inside.
  std::vector<std::string> words = win32console::Arguments();
  const std::vector<std::string> args = words;  // as given, for a run on the bench
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  WindowsPlatform platform;
  const int status =
      startup::Run(static_cast<int>(words.size()), argv.data(), ZINTRA_VERSION, platform);
  if (platform.BenchAsked()) return RunAgainOnTheBench(args);
  return status;
}
