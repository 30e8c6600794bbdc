// zintra-cli note: the frequencies of a sequence of note names, as the tone
// generator's SetNote sees them (the octave runs on from one name to the next).

#include <cstdio>
#include <string>
#include <vector>

#include "tonegen/ToneGen.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"
#include "tools/PitchNotation.h"

namespace {

// Collects the operands, then feeds them in the order given to one tone generator and prints a
// line with frequency and octave for each. Parsing is finished before the first note is set, so a
// usage error prints no frequencies.
int RunNote(const std::vector<std::string>& args) {
  std::vector<std::string> names;
  bool help = false;
  const cmdline::Handlers handlers{
      .option =
          [&](const cmdline::Option&, const std::string&, std::string&) {
            help = true;  // the only option
            return true;
          },
      .operand =
          [&](const std::string& name, std::string&) {
            names.push_back(name);
            return true;
          },
      .say =
          [](const cmdline::Problem& p) {
            return cmdline::Say(p, {.quote = "'", .operandIsUnknown = true});
          },
  };
  if (std::string error; !cmdline::Parse(cli::kNoteCommandLine, args, handlers, error)) {
    std::fprintf(stderr, "zintra-cli note: %s\n", error.c_str());
    return exitstatus::kUsage;
  }
  if (help) {
    std::fputs(cmdline::Usage(cli::kNoteCommandLine).c_str(), stdout);
    return 0;
  }
  if (names.empty()) {
    std::fprintf(stderr, "zintra-cli note: no note name given (try 'zintra-cli note --help')\n");
    return exitstatus::kUsage;
  }
  // Shared by all names: a new generator for each would lose the octave reached by the one before.
  TToneGen tone;
  bool allValid = true;
  for (const std::string& n : names) {
    const int32_t f = tone.SetNote(pitch::GeneratorNoteName(n));
    // A frequency of 0 marks a name that was not accepted. Its line is still printed and the later
    // names still run; only the exit status at the end tells of it.
    if (f == 0) allValid = false;
    std::printf("%d %d\n", static_cast<int>(f), static_cast<int>(tone.Octave()));
  }
  return allValid ? exitstatus::kOk : exitstatus::kNegative;
}

}  // namespace

ZINTRA_COMMAND("note", "print the frequencies of note names (A4, C#5, Bb3 or O4A)", &RunNote);
