// zintra-cli note: the frequencies of a sequence of note names, as the tone
// generator's SetNote sees them (the octave runs on from one name to the next).

#include <cstdio>
#include <string>
#include <vector>

#include "tonegen/ToneGen.h"
#include "tools/Command.h"
#include "tools/PitchNotation.h"

namespace {

// The exit status promised in the last line of this text is worked out in RunNote: 0 and 1 come
// from the final return, 2 from the argument checks.
constexpr const char* kUsage =
    "usage: zintra-cli note NAME...\n"
    "\n"
    "Prints the frequency of each note NAME in Hz (rounded to a whole number;\n"
    "0 for a name it does not know or a note outside 20..20000 Hz) and, after a\n"
    "space, the tone generator's octave afterwards.\n"
    "\n"
    "A name is written in either of two ways:\n"
    "  scientific pitch   C4 is middle C (262 Hz), A4 is 440 Hz, C#5, Bb3, E2:\n"
    "                     a letter, at most one # (sharp) or b (flat), the\n"
    "                     octave 0..10; octaves run from C up to B\n"
    "  tone generator     a letter A..G; octaves run from A up to the G sharp\n"
    "                     above it and start at 4, so A is 440 Hz and C is\n"
    "                     523 Hz; before the letter Ok (octave k, 0..9) or any\n"
    "                     number of < and > (one octave down or up), after it at\n"
    "                     most one # or + (sharp) or - (flat); or Nn, note\n"
    "                     number n (0..121, 48 being A at 440 Hz). The octave\n"
    "                     runs on from one name to the next\n"
    "Arguments after -- are all names.\n"
    "\n"
    "Exit status: 0 every note valid, 1 some note invalid, 2 bad usage.\n";

// The arguments are read in full before a note is looked up, so a bad option ends the run with no
// frequencies printed.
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
    // Just a double dash with something after it counts as an option here; a name that starts with
    // a single dash goes on to the generator.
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
  // One generator serves the whole sequence, because the octave set by one name is the starting
  // octave of the next. A new one per name would lose it.
  TToneGen tone;
  bool allValid = true;
  for (const std::string& n : names) {
    const int32_t f = tone.SetNote(pitch::GeneratorNoteName(n));
    // SetNote reports a name it cannot use as 0. The loop still goes on, so each name gets its
    // output line and the status becomes 1 at the end.
    if (f == 0) allValid = false;
    std::printf("%d %d\n", static_cast<int>(f), static_cast<int>(tone.Octave()));
  }
  return allValid ? 0 : 1;
}

}  // namespace

ZINTRA_COMMAND("note", "print the frequencies of note names (A4, C#5, Bb3 or O4A)", &RunNote);
