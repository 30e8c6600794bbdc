// The virtual bench's parsers of a device under test, its leads, its noise and
// its card. What a parser accepts must be something the bench's arithmetic can
// carry: the circuit designed from it (and the card's stage) passes a
// full-scale tone as finite samples.

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "bench/Card.h"
#include "bench/Circuit.h"
#include "bench/Dut.h"
#include "bench/Noise.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Designs the divider anew for each test frequency, so no filter state carries over from one to
// the next. A refused design passes if it gives a reason, and the other frequency is still tried.
void DriveCircuit(const bench::Dut& dut, const bench::Leads& leads) {
  for (double hz : {980.0, 11025.0}) {
    bench::DividerFilter filter;
    std::string error;
    if (!filter.Design(dut, leads, 10000.0, hz, 44100.0, error)) {
      fuzz::Require(!error.empty(), "a divider refused has a reason");
      continue;
    }
    for (int i = 0; i < 4096; ++i) {
      // At 11025 Hz, a quarter of the rate, each sample advances a quarter turn: about 0, 29000,
      // 0, -29000.
      const double x = 29000.0 * std::sin(2.0 * std::numbers::pi * hz * i / 44100.0);
      fuzz::Require(std::isfinite(filter.Process(x)), "the circuit's output stays finite");
    }
  }
}

void DriveCard(const bench::CardFlaws& card) {
  // Checked before anything else because the rate is handed to the stage, the divider and the
  // noise, and divides the tone's phase below.
  const double rate = card.CaptureRate(44100.0);
  fuzz::Require(std::isfinite(rate) && rate > 0.0, "the capture clock runs");
  for (double hz : {20.0, 980.0, 11025.0, 19200.0}) {
    bench::CardStage stage(card, rate);
    stage.Tune(hz);
    bench::DividerFilter filter;
    std::string error;
    // The capacitor and default leads are fixed, so the parsed card is what varies here.
    const bool designed = filter.Design(bench::Dut::Capacitor(100e-9), bench::Leads{}, 10000.0, hz,
                                        rate, error, card.inputLeft);
    fuzz::Require(designed || !error.empty(), "a divider refused has a reason");
    bench::PinkNoise pink;
    if (card.flickerHz) pink = bench::PinkNoise(*card.flickerHz, rate, card.seed);
    for (int i = 0; i < 2048; ++i) {
      double right = 29000.0 * std::sin(2.0 * std::numbers::pi * hz * i / rate);
      // With no divider the plain tone goes on, so a refused design still leaves the card's stage
      // tested.
      double left = designed ? filter.Process(right) : right;
      stage.Process(left, right, static_cast<uint64_t>(i));
      double pinkLeft = 0.0, pinkRight = 0.0;
      if (pink.Active()) pink.NextPair(30.0, &pinkLeft, &pinkRight);
      // One test per sum is enough: an infinite or NaN term cannot give a finite sum.
      fuzz::Require(std::isfinite(left + pinkLeft) && std::isfinite(right + pinkRight),
                    "the card's inputs stay finite");
    }
  }
  if (const std::optional<uint32_t> frames = card.LatencyFrames(44100, 7)) {
    fuzz::Require(*frames <= 44100, "a card's latency is at most a second");
  }
}

}  // namespace

// The first byte picks the parser and the rest is its text; an empty input has no such byte, and
// size - 1 would wrap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::Text(data + 1, size - 1);
  switch (data[0] % 4) {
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
        // Open and short are the two extremes a device can present to the leads.
        DriveCircuit(bench::Dut::Open(), leads);
        DriveCircuit(bench::Dut::Short(), leads);
      }
      break;
    }
    case 3: {
      bench::CardFlaws card;
      std::string error;
      if (bench::ParseCard(text, card, error)) DriveCard(card);
      break;
    }
    // Remainder 2 lands here, so a first byte of 6 tests the noise parser.
    default: {
      std::optional<double> noise;
      std::string error;
      // A successful parse may leave the level unset, so it is tested before being read.
      if (bench::ParseNoise(text, noise, error) && noise) {
        fuzz::Require(std::isfinite(*noise) && *noise <= 0,
                      "noise is a finite level of 0 dBFS or less");
      }
      break;
    }
  }
  return 0;
}
