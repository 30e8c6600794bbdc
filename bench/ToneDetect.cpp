/*
 * Estimates the left channel's cycle count, then corrects it by comparing the power of nearby DFT
 * lines.
 */
#include "bench/ToneDetect.h"

#include <cmath>
#include <numbers>

namespace bench {

double DetectToneFrequency(const platform::WaveImage& image) {
  const uint32_t n = image.frames;
  if (n < 2 || image.rate == 0) return 0.0;
  long cycles = 0;
  // Starting from the last frame counts a crossing at the loop's seam too.
  double previous = image.Left(n - 1);
  for (uint32_t i = 0; i < n; ++i) {
    const double x = image.Left(i);
    if (previous <= 0.0 && x > 0.0) ++cycles;
    previous = x;
  }
  if (cycles == 0) return 0.0;
  long best = cycles;
  double bestPower = -1.0;
  for (long k = cycles - 2; k <= cycles + 2; ++k) {
    // If no candidate lies strictly between 0 and n / 2, the crossing count itself stands.
    if (k <= 0 || k >= static_cast<long>(n) / 2) continue;
    // Goertzel recursion for k cycles per image.
    const double w = 2.0 * std::numbers::pi * static_cast<double>(k) / n;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
      const double s0 = image.Left(i) + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The squared magnitude follows from the last two states alone, without the phase.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = k;
    }
  }
  return static_cast<double>(best) * image.rate / n;
}

}  // namespace bench
