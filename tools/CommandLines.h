#pragma once
// The command lines of zintra-cli's subcommands and the analysis behind
// `analyse`, as functions: the subcommands call them, and so do the tests and
// the fuzz targets, without a process or a file written.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/CommandLine.h"
#include "engine/ResultDisplay.h"
#include "engine/precision/Precision.h"
#include "tonegen/ToneGen.h"

namespace cli {

// ---- the option tables (CommandLines.cpp) ----------------------------------

namespace tone_options {
enum Id {
  kFrequency,
  kDuration,
  kWaveform,
  kAttack,
  kHold,
  kDecay,
  kSustain,
  kRelease,
  kResolution,
  kQuality,
  kStereo,
  kNoMultiplier,
  kAm,
  kNote,
  kAmNote,
  kAdsr,
  kOutput,
  kHelp,
};
}  // namespace tone_options
namespace analyse_options {
enum Id {
  kMode,
  kFrequency,
  kOpenResistance,
  kShortResistance,
  kOpenCapacitance,
  kShortInductance,
  kFormat,
  kJobs,
  kCalibration,
  kModel,
  kHelp,
};
}  // namespace analyse_options
namespace record_options {
enum Id { kDevice, kSeconds, kTone, kVolume, kOutput, kHelp };
}  // namespace record_options
namespace note_options {
enum Id { kHelp };
}  // namespace note_options
namespace sweep_plot_options {
enum Id { kOutput, kTitle, kSize, kHelp };
}  // namespace sweep_plot_options
namespace speaker_options {
enum Id { kAddedMass, kSd, kRange, kModel, kFormat, kHelp };
}  // namespace speaker_options
namespace multitone_options {
enum Id { kFrom, kTo, kPoints, kReference, kWrite, kSeconds, kOutput, kHelp };
}  // namespace multitone_options

extern const cmdline::Table kToneCommandLine;
extern const cmdline::Table kAnalyseCommandLine;
extern const cmdline::Table kRecordCommandLine;
extern const cmdline::Table kNoteCommandLine;
extern const cmdline::Table kSweepPlotCommandLine;
extern const cmdline::Table kSpeakerCommandLine;
extern const cmdline::Table kMultitoneCommandLine;

// Every subcommand's table, by the subcommand's name.
struct CommandLine {
  const char* command;
  const cmdline::Table* table;
};
std::span<const CommandLine> CommandLines();

// ---- tone -------------------------------------------------------------------

struct AMOption {
  TTGAMLevel level;
  int16_t amplitude;
  float frequency;
  TTGWave waveform;
};

struct AMNoteOption {
  TTGAMLevel level;
  std::string note;
};

struct ToneOptions {
  std::optional<int16_t> frequency, duration;
  bool durationBeyond16Bits = false;  // --duration was larger than 32767 ms
  std::optional<TTGWave> waveform;
  std::optional<int16_t> attack, hold, decay, sustain, release;
  std::optional<TTGResolution> resolution;
  std::optional<TTGQuality> quality;
  bool stereo = false;
  bool noMultiplier = false;
  bool adsr = false;
  std::vector<AMOption> am;
  std::vector<std::string> notes;
  std::vector<AMNoteOption> amNotes;
  std::string output;
  bool help = false;
};

// Parses the arguments after "tone". False with a one-line reason; `help` is
// set (and true returned) when --help was asked for.
bool ParseToneArgs(const std::vector<std::string>& args, ToneOptions& o, std::string& error);

// Sets every option given on `tone`, in the order --help states: the
// properties, each --am, each --note, each --am-note. A note that does not
// parse or lies outside 20..20000 Hz changes nothing, as in the component;
// `warn` (if set) is told of each such note, and of a --frequency or
// --duration outside the generator's range (the generator clamps them).
void ApplyToneOptions(const ToneOptions& o, TToneGen& tone,
                      const std::function<void(const std::string& why)>& warn);

// ---- analyse ----------------------------------------------------------------

struct AnalyseOptions {
  std::string file;
  char mode = 'C';
  std::optional<double> frequency;
  TCalibrationValues calibration;
  bool calibrationGiven = false;  // one of the four values by hand
  std::string calibrationDir;     // --calibration: Zintra.cal and the precision file from here
  precision::Model model = precision::Model::kAuto;
  bool modelGiven = false;
  bool csv = false;
  int jobs = 0;  // blocks analysed at once; 0: one per core
  bool help = false;
};

// Parses the arguments after "analyse". False with a one-line reason.
bool ParseAnalyseArgs(const std::vector<std::string>& args, AnalyseOptions& o, std::string& error);

// Analyses every whole block of the file and hands the table (text or CSV) to
// `write` as it goes: the header with the first row, then a line per block.
// False with a one-line reason when the file cannot be used (it cannot be
// read, is not 44100 Hz 16-bit stereo, or yields no whole block: nothing was
// written then), when it cannot be read to its end (the rows before stay
// written), or when `write` fails.
bool Analyse(const AnalyseOptions& o, const std::function<bool(std::string_view)>& write,
             std::string& error);

}  // namespace cli
