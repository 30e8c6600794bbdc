// The remote interface's language: any line a client may send, parsed against
// the meter's own command table. Nothing crashes or hangs; a fault ends the
// commands of a line; what parses fits its command; every number read is
// finite, and its answer form reads back as itself.

#include <cmath>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "remote/LcrCommands.h"
#include "remote/Scpi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const scpi::CommandTable table(remote::LcrCommands());
  const std::string_view line = fuzz::Text(data, size);
  const std::vector<scpi::Command> commands = scpi::ParseLine(line, table);
  scpi::ErrorQueue errors;
  for (size_t i = 0; i < commands.size(); ++i) {
    const scpi::Command& c = commands[i];
    if (c.error != scpi::kNoError) {
      fuzz::Require(i + 1 == commands.size(), "a fault is the line's last command");
      errors.Push(c.error, c.detail);
      fuzz::Require(errors.Pop().rfind(std::to_string(c.error) + ",\"", 0) == 0,
                    "the queue answers the number it was given");
      continue;
    }
    const scpi::CommandSpec& spec = table.Spec(c.command);
    const int count = static_cast<int>(c.params.size());
    fuzz::Require(c.query
                      ? spec.query && count == 0
                      : spec.maxParams >= 0 && count >= spec.minParams && count <= spec.maxParams,
                  "a command parsed has a form and parameters its table allows");
    for (const std::string& p : c.params) {
      fuzz::Require(!p.empty(), "no parameter is empty");
      for (const char* unit : {"", "HZ", "V"}) {
        double value = 0.0;
        int error = 0;
        if (!scpi::ParseNumber(p, unit, value, error)) {
          fuzz::Require(error != scpi::kNoError, "a number refused says why");
          continue;
        }
        fuzz::Require(std::isfinite(value), "a number read is finite");
        const std::string answer = scpi::FormatNumber(value);
        double again = 0.0;
        fuzz::Require(scpi::ParseNumber(answer, {}, again, error), "an answer reads as a number");
        fuzz::Require(scpi::FormatNumber(again) == answer, "an answer reads back as itself");
      }
      bool on = false;
      int error = 0;
      (void)scpi::ParseBoolean(p, on, error);
      (void)scpi::MatchMnemonic(p, "SHORt");
    }
  }
  return 0;
}
