#pragma once
// Synthetic capture buffers: a sine on the right input (the drive) and the
// divider's output on the left input (the junction of the 10 kOhm reference
// and a component of impedance z), as 16-bit little-endian stereo frames.

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace synth {

inline constexpr int kFrames = 16384;
inline constexpr double kRate = 44100.0;
inline constexpr double kReference = 10000.0;

inline std::complex<double> Resistor(double r) {
  return {r, 0.0};
}
inline std::complex<double> Capacitor(double c, double f, double seriesR) {
  return {seriesR, -1.0 / (2 * std::numbers::pi * f * c)};
}
inline std::complex<double> Inductor(double l, double f, double seriesR) {
  return {seriesR, 2 * std::numbers::pi * f * l};
}

struct Tone {
  double frequency = 980.0;
  double amplitude = 19661.0;  // right-channel peak
  double phase = 0.3;          // radians, of the drive
  double noise = 0.0;          // standard deviation in LSB, added to both inputs
  uint32_t seed = 1;
  bool leftSilent = false;
};

inline int16_t Quantise(double v) {
  const double r = std::nearbyint(v);
  if (r > 32767) return 32767;
  if (r < -32768) return -32768;
  return static_cast<int16_t>(r);
}

// Writes frames [0, frames) of one block; `first` is the index of its first
// sample in a continuous recording.
inline void DividerFrames(std::complex<double> z, const Tone& t, uint8_t* out, int frames,
                          int64_t first = 0) {
  const std::complex<double> h = z / (kReference + z);
  std::mt19937 rng(t.seed);
  std::normal_distribution<double> gauss(0.0, t.noise > 0 ? t.noise : 1.0);
  for (int i = 0; i < frames; ++i) {
    const double w = 2 * std::numbers::pi * t.frequency * static_cast<double>(first + i) / kRate;
    double right = t.amplitude * std::cos(w + t.phase);
    double left =
        t.leftSilent ? 0.0 : t.amplitude * std::abs(h) * std::cos(w + t.phase + std::arg(h));
    if (t.noise > 0) {
      right += gauss(rng);
      if (!t.leftSilent) left += gauss(rng);
    }
    const auto l = static_cast<uint16_t>(Quantise(left));
    const auto r = static_cast<uint16_t>(Quantise(right));
    out[4 * i + 0] = static_cast<uint8_t>(l & 0xFF);
    out[4 * i + 1] = static_cast<uint8_t>(l >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(r & 0xFF);
    out[4 * i + 3] = static_cast<uint8_t>(r >> 8);
  }
}

inline std::vector<uint8_t> DividerBuffer(std::complex<double> z, const Tone& t) {
  std::vector<uint8_t> buf(4 * kFrames);
  DividerFrames(z, t, buf.data(), kFrames);
  return buf;
}

// One frame of two raw samples.
inline void PutFrame(std::vector<uint8_t>& buf, int i, int16_t left, int16_t right) {
  const auto l = static_cast<uint16_t>(left);
  const auto r = static_cast<uint16_t>(right);
  buf[4 * i + 0] = static_cast<uint8_t>(l & 0xFF);
  buf[4 * i + 1] = static_cast<uint8_t>(l >> 8);
  buf[4 * i + 2] = static_cast<uint8_t>(r & 0xFF);
  buf[4 * i + 3] = static_cast<uint8_t>(r >> 8);
}

}  // namespace synth
