#pragma once
// The input noise of the simulated card: white Gaussian noise from a seeded
// generator of our own (xoshiro256** with Box-Muller), so a run is the same
// on every machine and library version.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace bench {

class GaussianNoise {
 public:
  explicit GaussianNoise(uint64_t seed = 1) { Seed(seed); }

  void Seed(uint64_t seed) {
    // splitmix64 spreads the seed over the whole state
    for (uint64_t& word : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }

  // Two independent standard normal values.
  void NextPair(double* a, double* b) {
    // u1 in (0, 1], u2 in [0, 1)
    const double u1 = (static_cast<double>(Next() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(Next() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double t = 2.0 * std::numbers::pi * u2;
    *a = r * std::cos(t);
    *b = r * std::sin(t);
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t Next() {
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  uint64_t s_[4];
};

}  // namespace bench
