// The bench's input noise per frame (one value for each input) against the
// Box-Muller pair it replaced (a logarithm, a square root, a sine and a
// cosine per frame), on the same generator of uniform bits.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "bench/Noise.h"

namespace {

// xoshiro256** seeded like the bench, with Box-Muller on top: the reference.
class BoxMuller {
 public:
  BoxMuller() {
    uint64_t seed = 1;
    for (uint64_t& word : s_) {
      seed += 0x9E3779B97F4A7C15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  void NextPair(double* a, double* b) {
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

constexpr int kFrames = 16384;  // one capture buffer

template <typename Noise>
void NoiseOfOneBuffer(benchmark::State& st) {
  Noise noise;
  double left = 0, right = 0;
  for (auto _ : st) {
    for (int i = 0; i < kFrames; ++i) {
      noise.NextPair(&left, &right);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
    }
  }
  st.SetItemsProcessed(st.iterations() * kFrames);
}

void BM_BenchNoise(benchmark::State& st) {
  NoiseOfOneBuffer<bench::GaussianNoise>(st);
}
void BM_BoxMullerNoise(benchmark::State& st) {
  NoiseOfOneBuffer<BoxMuller>(st);
}

}  // namespace

BENCHMARK(BM_BenchNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxMullerNoise)->Unit(benchmark::kMicrosecond);
