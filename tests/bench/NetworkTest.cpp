#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "bench/Circuit.h"
#include "bench/Dut.h"
#include "bench/Network.h"

namespace {

using Z = std::complex<double>;
constexpr double kPi = std::numbers::pi;

Z R(double r) {
  return {r, 0.0};
}
Z L(double h, double f) {
  return {0.0, 2 * kPi * f * h};
}
Z C(double farad, double f) {
  return {0.0, -1.0 / (2 * kPi * f * farad)};
}
Z Par(Z a, Z b) {
  return a * b / (a + b);
}
Z Speaker(double re, double le, double fs, double qms, double qes, double f) {
  return R(re) + L(le, f) + re * qms / qes / Z(1.0, qms * (f / fs - fs / f));
}

TEST(BenchNetwork, SeriesParallelParenthesesAndTheLoudspeaker) {
  const struct {
    const char* text;
    std::function<Z(double)> z;
  } cases[] = {
      {"R=8+L=1m", [](double f) { return R(8) + L(1e-3, f); }},
      {"R=1k|C=100n", [](double f) { return Par(R(1000), C(100e-9, f)); }},
      {"R=1k || C=100n", [](double f) { return Par(R(1000), C(100e-9, f)); }},
      // '|' binds tighter than '+'.
      {"R=10+R=1k|C=1u", [](double f) { return R(10) + Par(R(1000), C(1e-6, f)); }},
      {"(R=1k+L=10m)|C=1u", [](double f) { return Par(R(1000) + L(10e-3, f), C(1e-6, f)); }},
      {"C=100n,esr=0.5+L=2m,r=1.5",
       [](double f) { return R(0.5) + C(100e-9, f) + R(1.5) + L(2e-3, f); }},
      {"R=1e+3+R=5", [](double) { return R(1005); }},  // the exponent's sign is no series '+'
      {"open|R=50", [](double) { return R(50); }},
      {"short+R=50", [](double) { return R(50); }},
      {"((R=2))", [](double) { return R(2); }},
      {"speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45,mms=12g)",
       [](double f) { return Speaker(6.2, 0.4e-3, 48, 3.1, 0.45, f); }},
      // An added mass lowers fs by sqrt(mms/(mms+mass)) and raises both Qs by its inverse.
      {"speaker(re=6.2, le=0.4mH, fs=48Hz, qms=3.1, qes=0.45, mms=12g, mass=4g)",
       [](double f) {
         const double k = std::sqrt(12.0 / 16.0);
         return Speaker(6.2, 0.4e-3, 48 * k, 3.1 / k, 0.45 / k, f);
       }},
      {"speaker(re=4,le=0,fs=60,qms=4,qes=0.5)+R=0.3",
       [](double f) { return Speaker(4, 0.0, 60, 4, 0.5, f) + R(0.3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bench::Dut dut;
    std::string error;
    ASSERT_TRUE(bench::ParseDut(c.text, dut, error)) << error;
    EXPECT_EQ(dut.kind, bench::DutKind::kNetwork);
    EXPECT_EQ(bench::DescribeDut(dut), c.text);
    for (const double f : {20.0, 48.0, 980.0, 11025.0, 20000.0}) {
      SCOPED_TRACE(f);
      const Z want = c.z(f), got = bench::ComponentImpedance(dut, f);
      EXPECT_LT(std::abs(got - want), 1e-12 * std::abs(want) + 1e-12);
    }
  }
  // A single component stays what it was, exponent or not.
  bench::Dut one;
  std::string error;
  ASSERT_TRUE(bench::ParseDut("R=1e+3", one, error)) << error;
  EXPECT_EQ(one, bench::Dut::Resistor(1000.0));
}

TEST(BenchNetwork, BadNetworksNameTheBadPart) {
  const struct {
    const char* text;
    const char* names;  // what the one-line error must mention
  } cases[] = {
      {"R=8+", "missing"},
      {"R=8+X=3", "X"},
      {"(R=8+L=1m", "not closed"},
      {"R=8)", ")"},
      {"R=8|C=1q", "q"},
      {"speaker(re=6.2,fs=48,qms=3.1,qes=0.45)", "le="},
      {"speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45,mass=5g)", "mms="},
      {"speaker(re=6.2,le=0.4m,fs=abc,qms=3.1,qes=0.45)", "fs"},
      {"speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45,colour=red)", "colour"},
      {"speaker(re=6.2,le=0.4m,fs=48,fs=50,qms=3.1,qes=0.45)", "twice"},
      {"speaker re=6", "parentheses"},
      {"speaker(re=6.2", "not closed"},
      {"((((((((((((((((((((((((((((((((((R=1))))))))))))))))))))))))))))))))))", "32 deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bench::Dut dut = bench::Dut::Short();
    std::string error;
    EXPECT_FALSE(bench::ParseDut(c.text, dut, error));
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(dut, bench::Dut::Short());  // left alone
  }
}

TEST(BenchNetwork, TheCircuitIsExactAtEveryToneForANetwork) {
  bench::Dut dut;
  std::string error;
  ASSERT_TRUE(
      bench::ParseDut("speaker(re=6.2,le=0.4m,fs=48,qms=3.1,qes=0.45)|C=10u+R=0.1", dut, error))
      << error;
  const bench::Leads leads;
  for (const double f : {20.0, 47.0, 48.0, 1000.0, 11025.0, 20000.0}) {
    SCOPED_TRACE(f);
    bench::DividerFilter filter;
    ASSERT_TRUE(filter.Design(dut, leads, 10000.0, f, 44100.0, error)) << error;
    const Z analytic = filter.AnalyticResponse(f);
    const Z load = bench::LoadImpedance(dut, leads, f);
    EXPECT_LT(std::abs(analytic - load / (10000.0 + load)), 1e-12);
    EXPECT_LT(std::abs(filter.Response(f) - analytic), 1e-9 * std::abs(analytic));
  }
}

}  // namespace
