// Scripts, checked whole before anything runs: a bad line is one error naming it.

#include <vector>

#include "app/Script.h"
#include "bench/Dut.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The check handed to Parse runs ParseDut on a throwaway Dut, so only the verdict and the reason
  // leave the lambda.
  const script::DutCheck check = [](const std::string& spec, std::string& reason) {
    bench::Dut dut;
    return bench::ParseDut(spec, dut, reason);
  };
  std::vector<script::Command> commands;
  std::string error;
  if (script::Parse(fuzz::Text(data, size), check, commands, error)) {
    for (const script::Command& c : commands) {
      fuzz::Require(c.line >= 1, "every command knows its line");
    }
  } else {
    // With position 0, rfind can match only at the very start, which makes this a prefix test.
    fuzz::Require(error.rfind("line ", 0) == 0, "an error names its line");
    fuzz::Require(error.find('\n') == std::string::npos, "an error is one line");
  }
  return 0;
}
