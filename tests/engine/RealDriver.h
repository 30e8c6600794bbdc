#pragma once
// Impedance curves of a driver that is not the model the fit assumes: the
// voice coil a leakage inductance in series with the eddy currents of a
// conducting pole piece (Vanderkooy's diffusion model,
// jωL0 tanh(√(jωτ)) / √(jωτ): a plain inductance far below 1/τ, a
// semi-inductance of phase 45° far above), the suspension's compliance
// creeping (Knudsen and Jensen's
// Cms(ω) = C0 (1 − λ log10(jω/ωs))), a cone breakup resonance in series, and
// noise and bad points on top. The fits know none of these: what they get
// wrong on such curves is what they would get wrong on a real driver.

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/CurveFile.h"

namespace testdriver {

using Complex = std::complex<double>;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct RealDriver {
  std::string name;
  double re = 0.0;     // ohm
  double le0 = 0.0;    // henry, the leakage inductance
  double l0 = 0.0;     // henry, the pole piece's inductance at low frequencies
  double tau = 0.0;    // seconds, its diffusion time
  double bl = 0.0;     // T·m
  double mms = 0.0;    // kg
  double c0 = 0.0;     // m/N, the compliance at the resonance
  double rms = 0.0;    // kg/s
  double creep = 0.0;  // λ
  double breakupHz = 0.0, breakupOhm = 0.0, breakupQ = 0.0;  // none when breakupHz is 0

  // The undamped resonance of the moving mass on the compliance at resonance.
  double Ws(double addedKg = 0.0) const { return 1.0 / std::sqrt((mms + addedKg) * c0); }

  Complex Compliance(double w) const {
    const Complex log10jw = (std::log(Complex(0.0, w / Ws()))) / std::log(10.0);
    return c0 * (1.0 - creep * log10jw);
  }
  Complex Mechanical(double w, double addedKg) const {
    return rms + Complex(0.0, w * (mms + addedKg)) + 1.0 / (Complex(0.0, w) * Compliance(w));
  }
  Complex Impedance(double hz, double addedKg = 0.0) const {
    const double w = kTwoPi * hz;
    const Complex x = std::sqrt(Complex(0.0, w * tau));
    Complex z = re + Complex(0.0, w * le0) + Complex(0.0, w * l0) * std::tanh(x) / x +
                bl * bl / Mechanical(w, addedKg);
    if (breakupHz > 0.0) {
      z += breakupOhm / Complex(1.0, breakupQ * (hz / breakupHz - breakupHz / hz));
    }
    return z;
  }

  // The parameters an ideal fitter finds at the resonance: fs where the
  // mechanical reactance vanishes, Qms from the mechanical resistance there
  // (the creep's loss included) and Qes from Re.
  double Fs(double addedKg = 0.0) const {
    double lo = 0.5 * Ws(addedKg), hi = 2.0 * Ws(addedKg);
    for (int i = 0; i < 200; ++i) {
      const double mid = std::sqrt(lo * hi);
      (Mechanical(mid, addedKg).imag() < 0.0 ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi) / kTwoPi;
  }
  double Qms() const {
    const double w = kTwoPi * Fs();
    return w * mms / Mechanical(w, 0.0).real();
  }
  double Qes() const { return kTwoPi * Fs() * mms * re / (bl * bl); }
};

inline std::vector<RealDriver> Drivers() {
  return {
      // name, Re, Le0, L0, τ, Bl, Mms, C0, Rms, λ, breakup Hz, ohm, Q
      {"woofer 8 inch", 5.6, 0.1e-3, 1.5e-3, 5e-4, 7.4, 0.026, 0.72e-3, 1.3, 0.04, 2800.0, 1.0,
       6.0},
      {"full range 4 inch", 3.3, 0.05e-3, 0.4e-3, 2e-4, 3.9, 0.0042, 0.85e-3, 0.45, 0.05, 4200.0,
       0.6, 8.0},
      {"subwoofer 12 inch", 3.4, 0.2e-3, 3.5e-3, 1e-3, 15.5, 0.140, 0.34e-3, 3.1, 0.03, 1500.0, 1.2,
       5.0},
  };
}

struct CurveOptions {
  double addedKg = 0.0;
  double noise = 0.0;  // relative, per component (0.003: 0.3 % of |Z|)
  bool badPoints = false;
  unsigned seed = 1;
};

// 240 log-spaced points from 10 Hz to 20 kHz, as measurement programs export.
inline std::vector<curvefile::CurvePoint> Curve(const RealDriver& d, const CurveOptions& o) {
  std::mt19937 rng(o.seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<curvefile::CurvePoint> points;
  constexpr int kCount = 240;
  for (int i = 0; i < kCount; ++i) {
    const double hz = 10.0 * std::pow(2000.0, static_cast<double>(i) / (kCount - 1));
    Complex z = d.Impedance(hz, o.addedKg);
    if (o.noise > 0.0) z += std::abs(z) * o.noise * Complex(noise(rng), noise(rng));
    points.push_back({hz, z});
  }
  if (o.badPoints) {
    // A knock on the table at 100 points in (about 90 Hz): |Z| 30 % high; a
    // glitch at 150 (about 1 kHz): the phase 25 degrees off.
    points[100].z *= 1.3;
    points[150].z *= std::polar(1.0, 25.0 * std::numbers::pi / 180.0);
  }
  return points;
}

}  // namespace testdriver
