// The program's command line (NUL-separated arguments), with the bench values
// it names checked the way the program checks them before it starts.

#include <optional>

#include "app/Options.h"
#include "fuzz/FuzzSupport.h"
#include "platform/bench/Dut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  options::Options opt;
  std::string error;
  const options::Outcome outcome =
      options::Parse(fuzz::Arguments(fuzz::Text(data, size)), opt, error);
  if (outcome == options::Outcome::Error) {
    fuzz::Require(!error.empty(), "a bad command line says why");
    return 0;
  }
  if (outcome != options::Outcome::Run) return 0;
  bench::Dut dut;
  bench::Leads leads;
  std::optional<double> noise;
  if (opt.benchGiven) (void)bench::ParseDut(opt.benchDut, &dut);
  if (opt.benchLeadsGiven) (void)bench::ParseLeads(opt.benchLeads, &leads);
  if (opt.benchNoiseGiven) (void)bench::ParseNoise(opt.benchNoise, &noise);
  return 0;
}
