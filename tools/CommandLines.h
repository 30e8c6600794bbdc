#pragma once
// The command lines of zintra-cli's subcommands and the analysis behind
// `analyse`, as functions: the subcommands call them, and so do the tests and
// the fuzz targets, without a process or a file written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ResultDisplay.h"
#include "tonegen/ToneGen.h"

namespace cli {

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
};

// Parses the arguments after "tone". False with a one-line reason; `help` is
// set (and true returned) when --help was asked for.
bool ParseToneArgs(const std::vector<std::string>& args, ToneOptions& o, bool& help,
                   std::string& error);

// ---- analyse ----------------------------------------------------------------

struct AnalyseOptions {
  std::string file;
  char mode = 'C';
  std::optional<double> frequency;
  TCalibrationValues calibration;
  bool csv = false;
  bool help = false;
};

// Parses the arguments after "analyse". False with a one-line reason.
bool ParseAnalyseArgs(const std::vector<std::string>& args, AnalyseOptions& o, std::string& error);

// Analyses every whole block of the file and puts the table (text or CSV) in
// `output`. False with a one-line reason when the file cannot be used: it
// cannot be read, is not 44100 Hz 16-bit stereo, or yields no whole block.
bool Analyse(const AnalyseOptions& o, std::string& output, std::string& error);

}  // namespace cli
