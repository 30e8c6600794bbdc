// The platform-independent sine, cosine and arc tangent: within one unit in
// the last place of a long double reference over the arguments the analysis
// meets, and exact where the value is.

#include "fourier/Trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using fourier::Atan;
using fourier::Cos;
using fourier::Sin;

// |got - exact| in units of the last place of the exact value rounded to double.
double UlpError(double got, long double exact) {
  const double rounded = static_cast<double>(exact);
  const double ulp = std::nextafter(std::fabs(rounded), std::numeric_limits<double>::infinity()) -
                     std::fabs(rounded);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

// sin and cos in long double for |x| <= 5 pi, the reference: reduced by pi/2
// given to 142 bits in three parts (k times the first two exact), then their
// series to the 27th power. Written here because the runtimes' long double
// sines differ: one of them loses bits near multiples of pi.
void ReferenceSinCos(double x, long double& sine, long double& cosine) {
  constexpr long double kA = 0xc90fdaa221p-39L, kB = 0x68c234c4c6p-79L,
                        kC = 0x628b80dc1cd12902p-143L;
  const long double k = std::nearbyint(static_cast<long double>(x) / (kA + kB));
  const long double r = ((static_cast<long double>(x) - k * kA) - k * kB) - k * kC;
  long double s = 0, c = 0, term = 1;  // term: r^n / n!
  for (int n = 0; n <= 27; ++n) {
    if (n % 2 == 0) {
      c += (n % 4 == 0 ? term : -term);
    } else {
      s += (n % 4 == 1 ? term : -term);
    }
    term = term * r / (n + 1);
  }
  const int q = static_cast<int>(static_cast<long long>(k) & 3);
  const long double qs[] = {s, c, -s, -c}, qc[] = {c, -s, -c, s};
  sine = qs[q];
  cosine = qc[q];
}

TEST(TrigTest, WithinOneUlpOverTheAnalysisRange) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> angle(-4 * std::numbers::pi, 4 * std::numbers::pi);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  double worstSin = 0, worstCos = 0, worstAtan = 0;
  for (int i = 0; i < 200000; ++i) {
    // Angles over two turns each way, small angles, and slopes from 1e-12 to 1e12.
    const double x = i % 2 == 0 ? angle(rng) : std::ldexp(unit(rng), -static_cast<int>(i % 30));
    const double y = std::ldexp(unit(rng), static_cast<int>(i % 80) - 40);
    long double sine = 0, cosine = 0;
    ReferenceSinCos(x, sine, cosine);
    worstSin = std::fmax(worstSin, UlpError(Sin(x), sine));
    worstCos = std::fmax(worstCos, UlpError(Cos(x), cosine));
    worstAtan = std::fmax(worstAtan, UlpError(Atan(y), std::atan(static_cast<long double>(y))));
  }
  EXPECT_LT(worstSin, 1.0);
  EXPECT_LT(worstCos, 1.0);
  EXPECT_LT(worstAtan, 1.0);
}

TEST(TrigTest, ExactValuesSignsAndNonFiniteArguments) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kHalfPi = std::numbers::pi / 2;
  EXPECT_EQ(Cos(0.0), 1.0);
  EXPECT_TRUE(std::signbit(Sin(-0.0)));
  EXPECT_TRUE(std::signbit(Atan(-0.0)));
  EXPECT_EQ(Sin(1e-20), 1e-20);
  EXPECT_EQ(Sin(kHalfPi), 1.0);
  EXPECT_EQ(Cos(std::numbers::pi), -1.0);
  EXPECT_EQ(Atan(1.0), std::numbers::pi / 4);
  EXPECT_EQ(Atan(kInf), kHalfPi);
  EXPECT_EQ(Atan(-kInf), -kHalfPi);
  EXPECT_EQ(Atan(1e300), kHalfPi);
  EXPECT_TRUE(std::isnan(Sin(kInf)));
  EXPECT_TRUE(std::isnan(Cos(-kInf)));
  EXPECT_TRUE(std::isnan(Atan(std::numeric_limits<double>::quiet_NaN())));
  // Odd and even, bit for bit, which the phases of a spectrum line rely on.
  for (double x : {0.3, 1.0, 2.5, 7.0, 12.0}) {
    EXPECT_EQ(Sin(-x), -Sin(x)) << x;
    EXPECT_EQ(Cos(-x), Cos(x)) << x;
    EXPECT_EQ(Atan(-x), -Atan(x)) << x;
  }
  // Far arguments are reduced coarsely but stay values of a sine.
  EXPECT_LE(std::fabs(Sin(1e300)), 1.0);
}

}  // namespace
