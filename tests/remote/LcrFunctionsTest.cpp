// The meter's measurement functions against the textbook conversions between
// the series and parallel circuits (Cp = Cs / (1 + D²), Rp = Rs (1 + Q²),
// Lp = Ls (1 + 1/Q²)) for parts whose values are known.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "remote/LcrMeter.h"

namespace {

using remote::Function;

constexpr double kHz = 1000.0;
constexpr double kW = 2 * std::numbers::pi * kHz;

struct FunctionCase {
  Function function;
  std::complex<double> z;
  double a, b;
};

TEST(LcrFunctions, SeriesAndParallelValuesOfKnownParts) {
  // 100 ohm in series with 1 uF; 5 ohm in series with 10 mH; 100 nF alone.
  const double rc = 100, cs = 1e-6, xc = -1 / (kW * cs), d = rc / -xc, qc = 1 / d;
  const double rl = 5, ls = 10e-3, xl = kW * ls, ql = xl / rl;
  const double c0 = 100e-9, x0 = -1 / (kW * c0);
  const std::complex<double> zc(rc, xc), zl(rl, xl), z0(0, x0);
  const double degrees = 180 / std::numbers::pi;
  const FunctionCase cases[] = {
      {Function::kCSRS, zc, cs, rc},
      {Function::kCSD, zc, cs, d},
      {Function::kCSQ, zc, cs, qc},
      {Function::kCPD, zc, cs / (1 + d * d), d},
      {Function::kCPRP, zc, cs / (1 + d * d), rc * (1 + qc * qc)},
      {Function::kCPG, zc, cs / (1 + d * d), 1 / (rc * (1 + qc * qc))},
      {Function::kCPQ, zc, cs / (1 + d * d), qc},
      {Function::kLSRS, zl, ls, rl},
      {Function::kLSQ, zl, ls, ql},
      {Function::kLSD, zl, ls, 1 / ql},
      {Function::kLPQ, zl, ls * (1 + 1 / (ql * ql)), ql},
      {Function::kLPRP, zl, ls * (1 + 1 / (ql * ql)), rl * (1 + ql * ql)},
      {Function::kLPG, zl, ls * (1 + 1 / (ql * ql)), 1 / (rl * (1 + ql * ql))},
      {Function::kLPD, zl, ls * (1 + 1 / (ql * ql)), 1 / ql},
      {Function::kRX, zl, rl, xl},
      {Function::kZTD, zc, std::hypot(rc, xc), std::atan2(xc, rc) * degrees},
      {Function::kZTR, zl, std::hypot(rl, xl), std::atan2(xl, rl)},
      // A capacitor read as an inductor: the negative inductance of the same reactance.
      {Function::kLSRS, z0, -1 / (kW * kW * c0), 0},
      {Function::kGB, z0, 0, kW * c0},
      {Function::kYTD, z0, kW * c0, 90},
      {Function::kYTR, zl, 1 / std::hypot(rl, xl), -std::atan2(xl, rl)},
  };
  for (const FunctionCase& c : cases) {
    SCOPED_TRACE(std::string(remote::FunctionName(c.function)) + " of " +
                 std::to_string(c.z.real()) + (c.z.imag() < 0 ? "" : "+") +
                 std::to_string(c.z.imag()) + "j");
    double a = 0, b = 0;
    remote::FunctionValues(c.function, c.z, kHz, a, b);
    EXPECT_NEAR(a, c.a, 1e-9 * std::fabs(c.a) + 1e-15);
    EXPECT_NEAR(b, c.b, 1e-9 * std::fabs(c.b) + 1e-12);
  }
}

TEST(LcrFunctions, NamesReadInEitherCaseAndWriteInCapitals) {
  Function f = Function::kCPD;
  ASSERT_TRUE(remote::ParseFunction("lsrs", f));
  EXPECT_EQ(f, Function::kLSRS);
  EXPECT_STREQ(remote::FunctionName(f), "LSRS");
  ASSERT_TRUE(remote::ParseFunction("Ytr", f));
  EXPECT_STREQ(remote::FunctionName(f), "YTR");
  EXPECT_FALSE(remote::ParseFunction("LSR", f));
  EXPECT_FALSE(remote::ParseFunction("CPDX", f));
  EXPECT_STREQ(remote::FunctionName(f), "YTR");  // a name refused changes nothing
}

}  // namespace
