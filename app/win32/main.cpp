// The Windows program: the meter in its GDI window or headless, on the sound
// card through winmm or on the virtual bench. The same options, script,
// console view and result log as on Linux; --device and --list-devices name
// winmm's recording devices; what belongs to ALSA alone (mixers by name, the
// bench as an ALSA device) is refused with a one-line reason.

#include <io.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BenchControls.h"
#include "app/MainUnit.h"
#include "app/Options.h"
#include "app/ResultLog.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Signals.h"
#include "app/SoundCard.h"
#include "app/Startup.h"
#include "app/win32/Win32Window.h"
#include "bench/BenchMixer.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "engine/Texts.h"
#include "platform/Services.h"
#include "platform/winmm/Winmm.h"

namespace {

using startup::Fail;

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

// The sound card: the virtual bench with --bench, else winmm's devices.
std::unique_ptr<soundcard::SoundCard> MakeSoundCard(const options::Options& opt,
                                                    const bench::BenchConfig& benchConfig,
                                                    uint32_t recordingDevice) {
  if (opt.benchGiven) return std::make_unique<soundcard::SoundCard>(benchConfig);
  return std::make_unique<soundcard::SoundCard>(std::make_unique<WinmmCard>(recordingDevice));
}

bool AfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

// What the program itself hears from the main window: every device error's
// precise reason goes to the terminal as well; headless, the help button says
// where the manual is.
class TerminalListener final : public mainwindow::TFormListener {
 public:
  explicit TerminalListener(bool headless) : headless_(headless) {}

  static void TellDeviceError(const std::string& detail) {
    std::fprintf(stderr, "zintra: %s\n", detail.c_str());
    std::fflush(stderr);
  }
  void OnDeviceError(const std::string& detail) override { TellDeviceError(detail); }
  void OnHelpAsked(const std::string&) override {
    if (!headless_) return;
    std::printf("help: the manual is manual.md beside the program\n");
    std::fflush(stdout);
  }

 private:
  bool headless_;
};

int RunMeter(const options::Options& opt, const soundcard::SoundCard& card,
             session::Config config) {
  int status = 0;
  TMainForm form;
  const auto explain = card.Explainer();
  // A creation error came before the card could explain it.
  if (explain && form.Controls().ExtraLabel.Caption == texts::kNoSoundcard) {
    if (std::string why = explain(texts::kNoSoundcard); !why.empty()) {
      form.Controls().DeviceErrorDetail = why;
    }
  }
  const mainwindow::TFormSubscription explaining = form.ProvideExplainer(explain);
  if (!form.DeviceErrorDetail().empty())
    TerminalListener::TellDeviceError(form.DeviceErrorDetail());
  TerminalListener terminal(opt.headless);
  const mainwindow::TFormSubscription telling = form.Subscribe(terminal);
  appsignals::Watcher signals(form.Queue());
  if (opt.headless) config.console = stdout;
  config.setDut = card.DutSetter();
  session::Session session(form, std::move(config));
  if (opt.headless) {
    session.RunHeadless();
  } else {
    win32window::TWindowOptions window;
    window.openReadout = opt.readout;
    window.bench = card.BenchControls(opt);
    status = win32window::Run(form, AfterMessage, &session, std::move(window));
  }
  form.FormClose();  // the window has run it already; this only makes sure
  if (signals.Received() != 0) {
    status = 128 + signals.Received();
  } else if (session.ExitStatus() != 0) {
    status = session.ExitStatus();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  options::Options opt;
  if (const auto end = startup::ReadCommandLine(argc, argv, ZINTRA_VERSION, opt)) return *end;
  std::string error;  // what names ALSA's mixers was refused by the parse
  if (opt.listDevices) {
    std::fputs(winmm::ListDevices(winmm::RecordingDevices(), winmm::DefaultRecordingDevice(),
                                  winmm::PlaybackDevices(), winmm::DefaultPlaybackDevice())
                   .c_str(),
               stdout);
    return 0;
  }
  uint32_t recordingDevice = platform::WAVE_MAPPER;
  if (!opt.benchGiven && !ChooseRecordingDevice(opt, recordingDevice, error)) return Fail(error);

  bench::BenchConfig benchConfig;
  session::Config config;
  resultlog::Log log;
  if (!startup::ReadBenchConfig(opt, benchConfig, error)) return Fail(error);
  if (!startup::LoadScript(opt, opt.benchGiven, config, error)) return Fail(error);
  if (!opt.log.empty()) {
    if (!log.Open(opt.log, opt.logReplace, error)) return Fail(error);
    config.log = &log;
  }
  int status = 0;
  {
    const std::unique_ptr<soundcard::SoundCard> card =
        MakeSoundCard(opt, benchConfig, recordingDevice);
    status = RunMeter(opt, *card, std::move(config));
  }
  if (std::string closeError; !log.Close(closeError)) {
    std::fprintf(stderr, "zintra: %s\n", closeError.c_str());
    if (status == 0) status = 1;
  }
  return status;
}
