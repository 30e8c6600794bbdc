// The program's command line (NUL-separated arguments), with the bench values
// it names checked the way the program checks them before it starts.

#include <optional>

#include "app/Options.h"
#include "bench/Dut.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  options::Options opt;
  std::string error;
  if (!options::Parse(fuzz::Arguments(fuzz::Text(data, size)), opt, error)) {
    fuzz::Require(!error.empty(), "a bad command line says why");
    return 0;
  }
  if (opt.help || opt.version) return 0;
  bench::Dut dut;
  bench::Leads leads;
  std::optional<double> noise;
  if (opt.benchGiven && !bench::ParseDut(opt.benchDut, dut, error)) {
    fuzz::Require(!error.empty(), "a bad device under test says why");
  }
  if (opt.benchLeadsGiven && !bench::ParseLeads(opt.benchLeads, leads, error)) {
    fuzz::Require(!error.empty(), "bad leads say why");
  }
  if (opt.benchNoiseGiven && !bench::ParseNoise(opt.benchNoise, noise, error)) {
    fuzz::Require(!error.empty(), "a bad noise level says why");
  }
  return 0;
}
