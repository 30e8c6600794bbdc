#pragma once
// Subcommands of zintra-cli. Each lives in its own *Command.cpp and registers
// itself with a static ZINTRA_COMMAND(...) at namespace scope.
//
// Exit statuses: those of cmdline/ExitStatus.h, the table both programs
// share: 0 success, 1 a valid run whose result was negative (for example an
// invalid note), 2 bad usage or bad input (one line on stderr), 4 the sound
// card could not be used (record, as the meter).

#include <string>
#include <vector>

#include "cmdline/ExitStatus.h"

namespace cli {

using CommandFn = int (*)(const std::vector<std::string>& args);  // args after the subcommand

struct Command {
  const char* name;
  const char* summary;  // one line for the tool's --help
  CommandFn run;
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

}  // namespace cli

#define ZINTRA_COMMAND_CAT2(a, b) a##b
#define ZINTRA_COMMAND_CAT(a, b) ZINTRA_COMMAND_CAT2(a, b)
#define ZINTRA_COMMAND(name, summary, fn)                               \
  static const bool ZINTRA_COMMAND_CAT(registered_command_, __LINE__) = \
      ::cli::RegisterCommand(::cli::Command{name, summary, fn})
