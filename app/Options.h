#pragma once
// The command line of zintra.

#include <string>
#include <vector>

#include "cmdline/CommandLine.h"

namespace options {

struct Options {
  std::string device = "default";  // capture and playback PCM
  bool deviceGiven = false;
  std::string mixer;  // empty: the mixer that belongs to `device`
  bool benchGiven = false;
  std::string benchDut;  // device under test on the virtual bench
  std::string benchLeads;
  bool benchLeadsGiven = false;
  std::string benchNoise;
  bool benchNoiseGiven = false;
  std::string benchCard;  // the bench card's flaws: ideal, typical, usb or parts
  bool benchCardGiven = false;
  std::string reference;  // the reference resistor's value for the precision reading
  bool referenceGiven = false;
  std::string referenceTolerance;  // its stated tolerance in percent, for the uncertainty
  bool referenceToleranceGiven = false;
  std::string model = "auto";  // the precision reading's model: auto, series, parallel
  bool readout = false;        // open the precision readout at start
  bool sweep = false;          // open the impedance sweep window at start
  bool dataFolder = false;     // work in $XDG_DATA_HOME/zintra (the desktop entry's start)
  bool headless = false;
  bool fast = false;
  std::string script;        // empty: none; "-": standard input
  std::string log;           // CSV file of the measured buffers
  bool logReplace = false;   // replace an existing log instead of appending to it
  std::string modeText;      // --mode as given
  char mode = 0;             // 'R', 'C', 'L' or 'A' (auto) from --mode; 0: not given
  std::string dumpMixer;     // debugging: the mixer's lines at start and end go here
  std::string scpi;          // remote control: [HOST:]PORT to listen on; empty: none
  std::string scpiTimeout;   // seconds a client may leave a line unfinished; empty: 30
  bool listDevices = false;  // list the ALSA devices and stop
  bool verbose = false;      // alsa-lib's own error messages on stderr
  bool help = false;         // print the usage and stop
  bool version = false;      // print the version and stop
};

// Parses argv[1..] as the program does on `platform`: "--name value",
// "--name=value" and "--" as in every command line of ours (cmdline/). On a
// bad option: false and a one-line `error` naming it. On success the caller
// looks at `help`, then `version` (either one ends the parse where it stands:
// the other options need not fit together then), and otherwise runs the meter.
bool Parse(const std::vector<std::string>& args, Options& out, std::string& error,
           cmdline::Platforms platform = cmdline::kThisPlatform);

// The mode the meter starts in: --mode's letter, else the automatic mode on
// the bench ('A') and the window's own start mode (0) on a sound card or
// under remote control (--scpi).
char StartMode(const Options& options);

// The text of --help on `platform`.
std::string Usage(cmdline::Platforms platform = cmdline::kThisPlatform);

// The table of the options, for the checks of the manual and the completion.
const cmdline::Table& CommandLine();

}  // namespace options
