#pragma once
// The command line of zintra.

#include <string>
#include <vector>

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
  std::string benchCard;  // the bench card's flaws: ideal, typical or parts
  bool benchCardGiven = false;
  std::string reference;  // the reference resistor's value for the precision reading
  bool referenceGiven = false;
  bool headless = false;
  bool fast = false;
  std::string script;     // empty: none (headless reads standard input when it is not a terminal)
  std::string log;        // CSV file of the measured buffers
  std::string dumpMixer;  // debugging: the mixer's lines at start and end go here
  bool help = false;
  bool version = false;
};

enum class Outcome { Run, Help, Version, Error };

// Parses argv[1..]. "--name value" and "--name=value" both work. On a bad
// option: Outcome::Error and a one-line `error` naming it.
Outcome Parse(const std::vector<std::string>& args, Options& out, std::string& error);

// The text of --help.
std::string Usage();

}  // namespace options
