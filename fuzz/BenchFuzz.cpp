// The virtual bench's parsers of a device under test, its leads and its noise.
// What a parser accepts must be something the bench's arithmetic can carry:
// the circuit designed from it passes a full-scale tone as finite samples.

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "bench/Circuit.h"
#include "bench/Dut.h"
#include "fuzz/FuzzSupport.h"

namespace {

void DriveCircuit(const bench::Dut& dut, const bench::Leads& leads) {
  for (double hz : {980.0, 11025.0}) {
    bench::DividerFilter filter;
    std::string error;
    if (!filter.Design(dut, leads, 10000.0, hz, 44100.0, error)) {
      fuzz::Require(!error.empty(), "a divider refused has a reason");
      continue;
    }
    for (int i = 0; i < 4096; ++i) {
      const double x = 29000.0 * std::sin(2.0 * std::numbers::pi * hz * i / 44100.0);
      fuzz::Require(std::isfinite(filter.Process(x)), "the circuit's output stays finite");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::Text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      bench::Dut dut;
      std::string error;
      if (bench::ParseDut(text, dut, error)) {
        bench::Dut again;
        fuzz::Require(bench::ParseDut(bench::DescribeDut(dut), again, error),
                      "a described device parses again");
        DriveCircuit(dut, bench::Leads{});
      }
      break;
    }
    case 1: {
      bench::Leads leads;
      std::string error;
      if (bench::ParseLeads(text, leads, error)) {
        DriveCircuit(bench::Dut::Open(), leads);
        DriveCircuit(bench::Dut::Short(), leads);
      }
      break;
    }
    default: {
      std::optional<double> noise;
      std::string error;
      if (bench::ParseNoise(text, noise, error) && noise) {
        fuzz::Require(std::isfinite(*noise) && *noise <= 0,
                      "noise is a finite level of 0 dBFS or less");
      }
      break;
    }
  }
  return 0;
}
