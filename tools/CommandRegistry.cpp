// The list of zintra-cli's subcommands, filled by their registrations.

#include <vector>

#include "tools/Command.h"

namespace cli {

namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() {
  return Registry();
}

}  // namespace cli
