#pragma once
// The input noise of the simulated card: white Gaussian noise from a seeded
// generator of our own (xoshiro256** with a ziggurat of 128 layers), so a run
// is the same on every machine. Almost every value costs one draw, one table
// look-up and one multiply; only the wedges and the tail beyond 3.44 sigma
// (about 1.2 % of the values) call exp or log.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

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
    *a = Normal();
    *b = Normal();
  }

  // One standard normal value.
  double Normal() {
    const Layers& z = Ziggurat();
    for (;;) {
      const uint64_t bits = Next();
      const double u = 2.0 * Unit(bits) - 1.0;                   // [-1, 1)
      const auto i = static_cast<size_t>(bits & (kLayers - 1));  // bits below the 53 of u
      if (std::fabs(u) < z.ratio[i]) return u * z.x[i];          // inside the layer's rectangle
      if (i == 0) return Tail(u < 0.0);
      // The wedge between the rectangle and the curve.
      const double x = u * z.x[i];
      const double f0 = std::exp(-0.5 * (z.x[i] * z.x[i] - x * x));
      const double f1 = std::exp(-0.5 * (z.x[i + 1] * z.x[i + 1] - x * x));
      if (f1 + Unit(Next()) * (f0 - f1) < 1.0) return x;
    }
  }

 private:
  static constexpr size_t kLayers = 128;
  // Where the base layer's tail starts, and the area of each layer.
  static constexpr double kTailStart = 3.442619855899;
  static constexpr double kLayerArea = 9.91256303526217e-3;

  // x[i]: the right edge of layer i (x[0] is the base layer's width as a
  // rectangle of the common area); ratio[i] = x[i + 1] / x[i], the share of
  // layer i that lies under the curve for certain.
  struct Layers {
    std::array<double, kLayers + 1> x{};
    std::array<double, kLayers> ratio{};
    Layers() {
      double f = std::exp(-0.5 * kTailStart * kTailStart);
      x[0] = kLayerArea / f;
      x[1] = kTailStart;
      x[kLayers] = 0.0;
      for (size_t i = 2; i < kLayers; ++i) {
        x[i] = std::sqrt(-2.0 * std::log(kLayerArea / x[i - 1] + f));
        f = std::exp(-0.5 * x[i] * x[i]);
      }
      for (size_t i = 0; i < kLayers; ++i) ratio[i] = x[i + 1] / x[i];
    }
  };
  static const Layers& Ziggurat() {
    static const Layers layers;
    return layers;
  }

  // The upper 53 bits as a number in [0, 1).
  static double Unit(uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }
  // The same in (0, 1], for a logarithm.
  double OpenUnit() { return (static_cast<double>(Next() >> 11) + 1.0) * 0x1.0p-53; }

  // A value beyond kTailStart (Marsaglia's method for the normal tail).
  double Tail(bool negative) {
    double x = 0.0, y = 0.0;
    do {
      x = std::log(OpenUnit()) / kTailStart;
      y = std::log(OpenUnit());
    } while (-2.0 * y < x * x);
    return negative ? x - kTailStart : kTailStart - x;
  }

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

// 1/f noise beside a white noise of rms sigma: its density is the white one's
// times corner / f, within 0.25 dB from 10 Hz to 2 kHz and 0.6 dB up to
// 15 kHz (0.5 dB low at 2 Hz). Made as a sum of one-pole low-passes one
// octave apart, from 0.5 Hz up, each fed by its own normal values: a sum of Lorentzians whose
// levels fall as 1 / corner adds up to 1 / f. Its own seeded generator, so
// the white noise beside it draws what it always drew.
class PinkNoise {
 public:
  PinkNoise() = default;
  PinkNoise(double cornerHz, double sampleRate, uint64_t seed) : normal_(seed) {
    // One-sided white density 2 sigma^2 / fs; the Lorentzians' levels
    // A_i = (2 ln 2 / pi) K / f_i add up to K / f, K = that density times the corner.
    const double k = 2.0 / sampleRate * cornerHz;
    for (double f = 0.5; f < sampleRate / 2.0; f *= 2.0) {
      Pole p;
      p.a = std::exp(-2.0 * std::numbers::pi * f / sampleRate);
      const double level = 2.0 * std::numbers::ln2 / std::numbers::pi * k / f;
      // One pole's low-frequency density is 2 c^2 / (fs (1 - a)^2).
      p.c = (1.0 - p.a) * std::sqrt(level * sampleRate / 2.0);
      poles_.push_back(p);
    }
  }
  bool Active() const { return !poles_.empty(); }
  // The next two independent values (left and right) for a white noise of rms `sigma`.
  void NextPair(double sigma, double* left, double* right) {
    double l = 0.0, r = 0.0;
    for (Pole& p : poles_) {
      p.left = p.a * p.left + p.c * normal_.Normal();
      p.right = p.a * p.right + p.c * normal_.Normal();
      l += p.left;
      r += p.right;
    }
    *left = sigma * l;
    *right = sigma * r;
  }

 private:
  struct Pole {
    double a = 0.0, c = 0.0, left = 0.0, right = 0.0;
  };
  GaussianNoise normal_;
  std::vector<Pole> poles_;
};

}  // namespace bench
