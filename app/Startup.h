#pragma once
// The program's run, the same on Linux and on Windows: the command line read,
// checked and answered (--help, --version), the data folder entered, the
// bench's parameters, the script and the log read and opened before anything
// starts, then the meter on its sound card (the window or headless), the close
// sequence and the exit status. What differs between the programs (the
// devices, the window, where the manual lies) is a Platform's.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/Session.h"
#include "app/SoundCard.h"
#include "bench/VirtualBench.h"

class TMainForm;

namespace startup {

// The exit statuses the run ends with, beside the session's (1, 3, 4): those
// of the programs' one table.
inline constexpr int kExitUsage = exitstatus::kUsage;
inline constexpr int kExitNoSoundcard = exitstatus::kNoSoundcard;
// The calibration could not be saved at close (the reason is on stderr, and
// the window showed it); the old calibration file is untouched.
inline constexpr int kExitCalibrationNotSaved = exitstatus::kCalibrationNotSaved;

// "zintra: MESSAGE" on standard error; returns kExitUsage.
int Fail(const std::string& message);

// Parses the command line into `opt` and answers --help and --version
// (`version` is the program's). nullopt: go on; else the exit status to end
// with, after the one-line error of a bad command line.
std::optional<int> ReadCommandLine(int argc, char** argv, const char* version,
                                   options::Options& opt);

// --reference and --model, checked: false with the one-line reason.
bool CheckPrecisionOptions(const options::Options& opt, std::string& error);

// The bench's parameters from --bench, --bench-leads, --bench-noise,
// --bench-card and --fast; nothing without --bench.
bool ReadBenchConfig(const options::Options& opt, bench::BenchConfig& config, std::string& error);

// The script of --script (standard input for "-"), checked whole before
// anything starts; standard input is read only when asked for. With `bench`,
// a dut command takes a bench component or one of the reference words
// (benchpanel::CheckDut); else the script is refused at its first dut.
bool LoadScript(const options::Options& opt, bool bench, session::Config& config,
                std::string& error);

// The part the bench measures when the window starts it in place of a sound
// card that cannot be used, as run.sh does.
inline constexpr const char* kStartBenchDut = "C=100n";

// The words after the program's name that start it again on the bench in
// place of the command line `args` (the program's name first): "--bench
// C=100n" and the same options, less the sound card's own (--device,
// --mixer), which the bench refuses. False with the reason when they still do
// not read as a command line.
bool BenchRestartWords(const std::vector<std::string>& args, std::vector<std::string>& words,
                       std::string& error);

// Makes `folder` (created when missing) the working directory, where the
// calibration files are kept. The file names of the command line keep the
// meaning they had where the program was started. `what` names the folder's
// reason in a failure ("--data-folder").
bool EnterFolder(const std::filesystem::path& folder, const char* what, options::Options& opt,
                 std::string& error);

// What a program adds to the run beside the window and the session (the
// remote control on Linux): made once the session is, gone before it.
class Attachment {
 public:
  virtual ~Attachment() = default;
};

// What one program does its own way.
class Platform {
 public:
  virtual ~Platform() = default;

  // After --help and --version: the program's own answers that end the run
  // before anything starts (--list-devices); nullopt: go on.
  virtual std::optional<int> Answer(const options::Options& opt) = 0;
  // Enters the folder the calibration is kept in (EnterFolder), if any.
  virtual bool EnterDataFolder(options::Options& opt, std::string& error) = 0;
  // Whether the window can be opened (a display to show it on).
  virtual bool CanShowWindow(std::string& error) = 0;
  // The sound card without --bench is the virtual bench all the same (an
  // ALSA device of the bench): a script's dut command reaches it.
  virtual bool BenchDevice(const options::Options& opt) = 0;
  // The real sound card.
  virtual std::unique_ptr<soundcard::RealCard> MakeCard(const options::Options& opt) = 0;
  // The form, made on the card, before anything listens to it.
  virtual void Prepare(TMainForm& form) = 0;
  // Headless, the help command says where the manual is.
  virtual void TellManual(const std::string& helpFile) = 0;
  // What the program adds once the session is made, into `attached` (left
  // empty: nothing); false with the one-line reason ends the run (status 2).
  virtual bool Attach(TMainForm& /*form*/, session::Session& /*session*/,
                      const options::Options& /*opt*/, std::unique_ptr<Attachment>& /*attached*/,
                      std::string& /*error*/) {
    return true;
  }
  // The main window until it closes; its status (0: closed by the user).
  virtual int RunWindow(TMainForm& form, session::Session& session,
                        const soundcard::SoundCard& card, const options::Options& opt) = 0;
};

// The whole run; returns the exit status.
int Run(int argc, char** argv, const char* version, Platform& platform);

}  // namespace startup
