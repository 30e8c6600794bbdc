#include "fourier/Trig.h"

#include <cmath>
#include <cstdint>

namespace fourier {

namespace {

// pi/2 in three parts: the first two have 33 and 31 significant bits, so k
// times either is exact for |k| < 2^20; the third is the rest, rounded.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a4p-34;
constexpr double kHalfPi3 = 0x1.13198a2e03707p-65;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// Where the reduction above stays exact.
constexpr double kReductionLimit = 0x1p19;
constexpr double kTwoPi = 0x1.921fb54442d18p+2;

// atan of the points the arc tangent is reduced to, each as a rounded value
// and the rest: 1/2, 1, 3/2 and infinity.
constexpr double kAtanHi[] = {0x1.dac670561bb4fp-2, 0x1.921fb54442d18p-1, 0x1.f730bd281f69bp-1,
                              0x1.921fb54442d18p+0};
constexpr double kAtanLo[] = {0x1.a2b7f222f65e2p-56, 0x1.1a62633145c07p-55, 0x1.007887af0cbbdp-56,
                              0x1.1a62633145c07p-54};

constexpr double Factorial(int n) {
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// sin r for |r| <= pi/4: the Taylor series to r^17 (the next term is below
// 1e-19 of r), summed from its smallest term.
// `d` is a small correction to r (the rest of its reduction).
double SinKernel(double r, double d) {
  constexpr double c[] = {-1.0 / Factorial(3),  1.0 / Factorial(5),   -1.0 / Factorial(7),
                          1.0 / Factorial(9),   -1.0 / Factorial(11), 1.0 / Factorial(13),
                          -1.0 / Factorial(15), 1.0 / Factorial(17)};
  const double z = r * r;
  double p = c[7];
  for (int i = 6; i >= 0; --i) p = c[i] + z * p;
  return r + (d * (1.0 - 0.5 * z) + r * z * p);
}

// cos r for |r| <= pi/4, to r^18; 1 - r^2/2 is summed with its rounding
// error carried, so the result keeps its last bits.
double CosKernel(double r, double d) {
  constexpr double c[] = {1.0 / Factorial(4),   -1.0 / Factorial(6), 1.0 / Factorial(8),
                          -1.0 / Factorial(10), 1.0 / Factorial(12), -1.0 / Factorial(14),
                          1.0 / Factorial(16),  -1.0 / Factorial(18)};
  const double z = r * r;
  double q = c[7];
  for (int i = 6; i >= 0; --i) q = c[i] + z * q;
  const double half = 0.5 * z;
  const double w = 1.0 - half;
  return w + (((1.0 - w) - half) + (z * z * q - r * d));
}

// x = k * pi/2 + r + d with |r| <= about pi/4 and d the part of r below its
// last bit; returns r, d and k mod 4.
double Reduce(double x, double& d, int& quadrant) {
  if (!(std::fabs(x) < kReductionLimit)) x = std::fmod(x, kTwoPi);  // exact, if coarse
  const double k = std::nearbyint(x * kTwoOverPi);
  quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
  const double t = x - k * kHalfPi1;  // exact: k * kHalfPi1 is, and lies near x
  const double r = t - k * kHalfPi2;
  d = ((t - r) - k * kHalfPi2) - k * kHalfPi3;
  return r;
}

// atan u for |u| <= 7/16: the series to u^49 (the next term is below 1e-18
// of u), summed from its smallest term.
double AtanKernel(double u) {
  const double z = u * u;
  double p = 0.0;
  for (int n = 24; n >= 1; --n) p = (n % 2 == 0 ? 1.0 : -1.0) / (2 * n + 1) + z * p;
  return u + u * z * p;
}

}  // namespace

double Sin(double x) {
  if (!std::isfinite(x)) return x - x;
  if (std::fabs(x) < 0x1p-27) return x;  // sin x rounds to x (and keeps the sign of 0)
  int q = 0;
  double d = 0.0;
  const double r = Reduce(x, d, q);
  switch (q) {
    case 0:
      return SinKernel(r, d);
    case 1:
      return CosKernel(r, d);
    case 2:
      return -SinKernel(r, d);
    default:
      return -CosKernel(r, d);
  }
}

double Cos(double x) {
  if (!std::isfinite(x)) return x - x;
  int q = 0;
  double d = 0.0;
  const double r = Reduce(x, d, q);
  switch (q) {
    case 0:
      return CosKernel(r, d);
    case 1:
      return -SinKernel(r, d);
    case 2:
      return -CosKernel(r, d);
    default:
      return SinKernel(r, d);
  }
}

double Atan(double x) {
  if (std::isnan(x)) return x;
  const double t = std::fabs(x);
  // atan t = atan c + atan((t - c) / (1 + t c)) for the point c nearest t.
  int at = -1;
  double u = t;
  if (t >= 7.0 / 16) {
    if (t < 11.0 / 16) {
      at = 0, u = (2.0 * t - 1.0) / (2.0 + t);
    } else if (t < 19.0 / 16) {
      at = 1, u = (t - 1.0) / (t + 1.0);
    } else if (t < 39.0 / 16) {
      at = 2, u = (t - 1.5) / (1.0 + 1.5 * t);
    } else {
      at = 3, u = -1.0 / t;
    }
  }
  const double a = at < 0 ? AtanKernel(u) : kAtanHi[at] + (AtanKernel(u) + kAtanLo[at]);
  return std::signbit(x) ? -a : a;
}

}  // namespace fourier
