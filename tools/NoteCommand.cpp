// zintra-cli note: the frequencies of a sequence of note names, as the tone
// generator's SetNote sees them (the octave runs on from one name to the next).

#include <cstdio>
#include <string>
#include <vector>

#include "tonegen/ToneGen.h"
#include "tools/Command.h"

namespace {

constexpr const char* kUsage =
    "usage: zintra-cli note NAME...\n"
    "\n"
    "Tunes one tone generator to each NAME in turn and prints, for each, the\n"
    "frequency in Hz (0 for an invalid note or one outside 20..20000 Hz) and the\n"
    "octave afterwards, separated by a space. The octave starts at 4.\n"
    "\n"
    "A name is a letter A..G (an octave runs from A up to the G sharp above it),\n"
    "optionally preceded by Ok (octave k, 0..9) or by any number of < and >\n"
    "(one octave down or up), and followed by at most one # or + (sharp) or -\n"
    "(flat); or Nn, note number n (0..121, 48 being A at 440 Hz).\n"
    "Arguments after -- are all names.\n"
    "\n"
    "Exit status: 0 every note valid, 1 some note invalid, 2 bad usage.\n";

int RunNote(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool onlyNames = false;
  for (const std::string& a : args) {
    if (!onlyNames && (a == "--help" || a == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!onlyNames && a == "--") {
      onlyNames = true;
      continue;
    }
    if (!onlyNames && a.size() > 2 && a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "zintra-cli note: unknown option '%s'\n", a.c_str());
      return 2;
    }
    names.push_back(a);
  }
  if (names.empty()) {
    std::fprintf(stderr, "zintra-cli note: no note name given (try 'zintra-cli note --help')\n");
    return 2;
  }
  TToneGen tone;
  bool allValid = true;
  for (const std::string& n : names) {
    const int32_t f = tone.SetNote(n);
    if (f == 0) allValid = false;
    std::printf("%d %d\n", static_cast<int>(f), static_cast<int>(tone.Octave()));
  }
  return allValid ? 0 : 1;
}

}  // namespace

ZINTRA_COMMAND("note", "print the frequencies of note names", &RunNote);
