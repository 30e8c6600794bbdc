// zintra: the meter. Chooses the sound card (ALSA or the virtual bench), then
// runs the main window, or the headless meter on the console.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/MixerDump.h"
#include "app/Options.h"
#include "app/ResultLog.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Signals.h"
#include "app/qt/QtWindow.h"
#include "platform/Services.h"
#include "platform/alsa/AlsaBackend.h"
#include "platform/alsa/AlsaMixer.h"
#include "platform/bench/BenchMixer.h"
#include "platform/bench/Dut.h"
#include "platform/bench/VirtualBench.h"

namespace {

namespace fs = std::filesystem;

// Returned through Fail for what stops the program before the meter runs. A log that fails on
// closing gives 1 instead, and a received signal gives 128 plus its number.
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
  std::fprintf(stderr, "zintra: %s\n", message.c_str());
  return kExitUsage;
}

// Replaces whatever out held. An empty stream gives an empty string and true, so an empty script
// still goes on to script::Parse.
bool ReadWhole(std::istream& in, std::string& out) {
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Where the manual shipped with the program lies: beside the program, in the
// installed documentation, or in the source tree it was built from.
std::string ManualPath() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  // If the link cannot be read, the two places relative to the program are left out and only the
  // source tree is tried.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(exe.parent_path() / "manual.md");
    // A program at /usr/bin/zintra gives /usr/bin/../share/doc/zintra/manual.md, which is
    // normalised to /usr/share/doc/zintra/manual.md. This works on the text alone, so the path
    // need not exist.
    candidates.push_back(
        (exe.parent_path() / ".." / "share" / "doc" / "zintra" / "manual.md").lexically_normal());
  }
  candidates.push_back(fs::path(ZINTRA_SOURCE_DOCS) / "manual.md");
  for (const fs::path& p : candidates) {
    // The overload with ec makes a missing or unreadable path count as false instead of throwing,
    // so the search goes on to the next candidate.
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

// The mixer's lines as text, for --dump-mixer.
std::string DescribeMixer(const bench::BenchMixer* benchMixer) {
  // Null means that the run is not on the bench, so the text comes from mixerdump instead.
  if (benchMixer == nullptr) return mixerdump::Describe();
  std::string out;
  for (const bench::BenchLineState& l : benchMixer->Snapshot()) {
    char line[160];
    // A line of type 0x1003 named Master, not muted, with both volumes at 100, reads "0x1003
    // Master mute=0 volume=100,100"; a control the line lacks reads "-". The temporary volume
    // string lives until the end of this statement, so its c_str() stays valid during the call.
    std::snprintf(
        line, sizeof line, "0x%04x %s mute=%s volume=%s\n", static_cast<unsigned>(l.componentType),
        l.name.c_str(), l.hasMute ? (l.muted ? "1" : "0") : "-",
        l.hasVolume ? (std::to_string(l.volumeLeft) + "," + std::to_string(l.volumeRight)).c_str()
                    : "-");
    out += line;
  }
  return out;
}

bool AppendMixerDump(const std::string& path, const char* when,
                     const bench::BenchMixer* benchMixer) {
  // Only "start" empties the file. The later dumps append, so one run leaves its sections in order
  // and nothing of the run before.
  std::ofstream out(path, std::string_view(when) == "start" ? std::ios::trunc : std::ios::app);
  // start: before the window opens; running: after activation; end: after the close.
  out << when << "\n" << DescribeMixer(benchMixer);
  // Flushed before the state is tested, because a write that fails only in the destructor could no
  // longer be returned.
  out.flush();
  return static_cast<bool>(out);
}

// A plain function, since qtwindow::Run takes a function pointer and a void pointer. That pointer
// must be the session, as main passes it.
bool AfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");

  options::Options opt;
  std::string error;
  switch (options::Parse(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    case options::Outcome::Error:
      return Fail(error + " (try 'zintra --help')");
    case options::Outcome::Help:
      std::fputs(options::Usage().c_str(), stdout);
      return 0;
    case options::Outcome::Version:
      std::printf("zintra %s\n", ZINTRA_VERSION);
      return 0;
    case options::Outcome::Run:
      break;
  }

  // The bench's parameters.
  bench::BenchConfig benchConfig;
  if (opt.benchGiven) {
    std::string why;
    if (!bench::ParseDut(opt.benchDut, benchConfig.dut, why)) return Fail("--bench: " + why);
    if (opt.benchLeadsGiven && !bench::ParseLeads(opt.benchLeads, benchConfig.leads, why)) {
      return Fail("--bench-leads: " + why);
    }
    if (opt.benchNoiseGiven && !bench::ParseNoise(opt.benchNoise, benchConfig.noiseDbfs, why)) {
      return Fail("--bench-noise: " + why);
    }
    benchConfig.clock = opt.fast ? bench::Clock::kFast : bench::Clock::kRealTime;
  }

  if (!opt.headless) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // One of the two is enough, and a variable set to an empty string counts as unset.
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
      return Fail(
          "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
          "use --headless");
    }
  }

  // The script is checked whole before anything starts.
  session::Config config;
  std::string scriptText;
  std::string scriptName;
  if (!opt.script.empty()) {
    std::ifstream in(opt.script, std::ios::binary);
    if (!in.is_open() || !ReadWhole(in, scriptText)) {
      return Fail("cannot read the script " + opt.script);
    }
    scriptName = opt.script;
    config.hasScript = true;
  } else if (opt.headless && ::isatty(STDIN_FILENO) == 0) {
    // Reached only in a headless run without a script file, when standard input is not a terminal.
    // It reads to the end of the input before the meter starts; input from /dev/null counts as an
    // empty script.
    if (!ReadWhole(std::cin, scriptText)) return Fail("cannot read the script on standard input");
    scriptName = "on standard input";
    config.hasScript = true;
  }
  if (config.hasScript) {
    // Stays empty without --bench, when there is no virtual bench to connect a component to.
    script::DutCheck checkDut;
    if (opt.benchGiven) {
      checkDut = [](const std::string& spec, std::string& reason) {
        // The component is parsed into a local that is thrown away. setDut below uses the same
        // ParseDut, so the check and the later command accept the same texts.
        bench::Dut dut;
        return bench::ParseDut(spec, dut, reason);
      };
    }
    if (!script::Parse(scriptText, checkDut, config.script, error)) {
      return Fail("script " + scriptName + ": " + error);
    }
  }

  // Declared outside the session's scope because config.log points to it. It is closed only after
  // the session and the form are gone.
  resultlog::Log log;
  if (!opt.log.empty()) {
    if (!log.Open(opt.log, error)) return Fail(error);
    config.log = &log;
  }

  // The sound card. The mixer is declared before the bench, which reads its
  // output gain from its audio thread until it is gone.
  std::unique_ptr<bench::BenchMixer> benchMixer;
  std::unique_ptr<bench::VirtualBench> virtualBench;
  std::unique_ptr<alsa::AlsaMixer> alsaMixer;
  std::unique_ptr<alsa::AlsaBackend> alsaBackend;
  platform::Services services;
  if (opt.benchGiven) {
    benchMixer = std::make_unique<bench::BenchMixer>();
    virtualBench = std::make_unique<bench::VirtualBench>(benchConfig);
    virtualBench->SetOutputGainSource(benchMixer.get());
    services = virtualBench->Services();
    services.mixer = benchMixer.get();
    // The raw pointer stays valid because virtualBench lives to the end of main, longer than the
    // session. A text that does not parse leaves the connected component as it was.
    config.setDut = [bench = virtualBench.get()](const std::string& spec, std::string& reason) {
      bench::Dut dut;
      if (!bench::ParseDut(spec, dut, reason)) return false;
      bench->SetDut(dut);
      return true;
    };
  } else {
    const std::string mixerName =
        opt.mixer.empty() ? alsa::DefaultMixerName(opt.device) : opt.mixer;
    alsaMixer = std::make_unique<alsa::AlsaMixer>();
    // A failure here does not end the program; the mixer object is still handed on in the
    // services.
    if (alsaMixer->Open(mixerName) != platform::MMSYSERR_NOERROR) {
      // The start-up checks report it in the window; the terminal hears the name.
      std::fprintf(stderr, "zintra: cannot open the mixer %s\n", mixerName.c_str());
    }
    alsaBackend = std::make_unique<alsa::AlsaBackend>(opt.device);
    services = alsaBackend->Services();
    services.mixer = alsaMixer.get();
  }

  int status = 0;
  {
    // Declared before the form, so the services stay installed until the session, the signal
    // watcher and the form have been destroyed, in that order.
    platform::ScopedServices installed(services);
    if (!opt.dumpMixer.empty() && !AppendMixerDump(opt.dumpMixer, "start", benchMixer.get())) {
      return Fail("cannot write " + opt.dumpMixer);
    }
    {
      TMainForm form;
      // Every device error's precise reason goes to the terminal as well.
      const auto tellDeviceError = [](const std::string& detail) {
        std::fprintf(stderr, "zintra: %s\n", detail.c_str());
        std::fflush(stderr);
      };
      // An error met while the form was constructed came before OnDeviceError was set, so it is
      // told here; later ones arrive through the callback.
      if (!form.DeviceErrorDetail().empty()) tellDeviceError(form.DeviceErrorDetail());
      form.OnDeviceError = tellDeviceError;
      appsignals::Watcher signals(form.Queue());
      if (opt.headless) {
        config.console = stdout;
        form.ShowHelp = [](const std::string& helpFile) {
          const std::string manual = ManualPath();
          if (manual.empty()) {
            std::printf("help: %s cannot be shown here, and the manual (manual.md) was not found\n",
                        helpFile.c_str());
          } else {
            std::printf("help: the manual is %s\n", manual.c_str());
          }
          std::fflush(stdout);
        };
      }
      if (!opt.dumpMixer.empty()) {
        // Captures by reference, which holds because opt and benchMixer both outlive the session.
        config.afterActivation = [&] {
          AppendMixerDump(opt.dumpMixer, "running", benchMixer.get());
        };
      }
      // config is moved from here, so every field must be set before this line.
      session::Session session(form, std::move(config));
      if (opt.headless) {
        session.RunHeadless();
      } else {
        const int windowStatus = qtwindow::Run(argc, argv, form, AfterMessage, &session);
        if (windowStatus != 0) status = windowStatus;
      }
      form.FormClose();  // the window has run it already; this only makes sure
      // A signal takes precedence over the session's status, and a nonzero session status over the
      // window's. SIGTERM, number 15, gives 143.
      if (signals.Received() != 0) {
        status = 128 + signals.Received();
      } else if (session.ExitStatus() != 0) {
        status = session.ExitStatus();
      }
    }
    // Written after the form's destructor has run but with the services still installed, so it
    // shows the mixer as the form left it.
    if (!opt.dumpMixer.empty()) AppendMixerDump(opt.dumpMixer, "end", benchMixer.get());
  }
  if (std::string closeError; !log.Close(closeError)) {
    std::fprintf(stderr, "zintra: %s\n", closeError.c_str());
    // A failed close turns success into 1 but does not hide an earlier nonzero status.
    if (status == 0) status = 1;
  }
  return status;
}
