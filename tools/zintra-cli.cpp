// zintra-cli: the command-line tools of Zintra (tone export, note names,
// offline analysis of recordings).

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/Command.h"

namespace {

// Lists the same table that main dispatches from, so a command added there appears here too. The
// caller picks the stream.
void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: zintra-cli COMMAND [OPTIONS]\n\ncommands:\n");
  for (const cli::Command& c : cli::Commands())
    std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\n'zintra-cli COMMAND --help' describes a command; 'zintra-cli --version'\n"
               "prints the version.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "zintra-cli: no command given (try 'zintra-cli --help')\n");
    return exitstatus::kUsage;
  }
  const std::string name = argv[1];
  // The built-in names are matched before the table, so a command named "help" there would never
  // run.
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("zintra-cli %s\n", ZINTRA_VERSION);
    return 0;
  }
  for (const cli::Command& c : cli::Commands()) {
    // The command gets only what follows its name, an empty list when argc is 2, and its return
    // value becomes the program's exit status.
    if (name == c.name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "zintra-cli: unknown command '%s' (try 'zintra-cli --help')\n",
               name.c_str());
  return exitstatus::kUsage;
}
