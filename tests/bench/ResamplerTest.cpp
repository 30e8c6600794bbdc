// The playback side's rate converter, whichever build it is (libsoxr on Linux,
// the polyphase filter on Windows): a tone keeps its amplitude and its timing
// across the conversion, and a reset forgets the previous sound.

#include "bench/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Converts `seconds` of a sine of `hz` at `inRate`, fed in chunks, and
// returns the largest deviation of the output from the ideal sine at 44100
// Hz, once the converter has settled (the first and last 10 ms left out).
double WorstError(double inRate, double hz, double seconds) {
  bench::Resampler r;
  EXPECT_TRUE(r.Reset(inRate, 44100.0));
  const auto total = static_cast<size_t>(inRate * seconds);
  std::vector<double> in(total);
  for (size_t i = 0; i < total; ++i) {
    in[i] = 0.9 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / inRate);
  }
  std::vector<double> out;
  std::vector<double> room(4096);
  for (size_t pos = 0; pos < total;) {
    const size_t chunk = std::min<size_t>(1000, total - pos);
    size_t used = 0, made = 0;
    r.Process(in.data() + pos, chunk, used, room.data(), room.size(), made);
    EXPECT_TRUE(used > 0 || made > 0);
    pos += used;
    out.insert(out.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(made));
  }
  const auto expected = static_cast<size_t>(44100.0 * seconds);
  EXPECT_GT(out.size(), expected * 9 / 10);  // the converter may hold some back
  double worst = 0.0;
  for (size_t k = 441; k + 441 < out.size(); ++k) {
    const double ideal =
        0.9 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(k) / 44100.0);
    worst = std::max(worst, std::abs(out[k] - ideal));
  }
  return worst;
}

TEST(Resampler, ToneKeepsAmplitudeAndTiming) {
  struct Case {
    double inRate, hz;
  };
  for (const Case c :
       {Case{96000, 980}, Case{96000, 11025}, Case{48000, 11025}, Case{22050, 980}}) {
    EXPECT_LT(WorstError(c.inRate, c.hz, 0.5), 2e-3) << c.inRate << " Hz, tone " << c.hz;
  }
}

TEST(Resampler, ResetForgetsThePreviousSound) {
  bench::Resampler r;
  ASSERT_TRUE(r.Reset(96000, 44100));
  std::vector<double> loud(9600, 1.0), silence(9600, 0.0), out(8192);
  size_t used = 0, made = 0;
  r.Process(loud.data(), loud.size(), used, out.data(), out.size(), made);
  ASSERT_TRUE(r.Reset(96000, 44100));
  double peak = 0.0;
  for (int round = 0; round < 3; ++round) {
    r.Process(silence.data(), silence.size(), used, out.data(), out.size(), made);
    for (size_t k = 0; k < made; ++k) peak = std::max(peak, std::abs(out[k]));
  }
  EXPECT_LT(peak, 1e-9);
}

}  // namespace
