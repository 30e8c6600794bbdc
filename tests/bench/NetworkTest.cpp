/*
 * Parses component networks and measured curves from text and compares their complex impedance
 * with closed formulas written out here, at tones from 20 Hz to 20 kHz. The small helpers build
 * the expected value; bench::ParseDut and bench::ComponentImpedance give the actual one. One
 * network and one curve also go through bench::DividerFilter, whose response at the tone it was
 * designed for must equal the plain voltage divider of load and reference. Unusable text must fail
 * with a one-line message and leave the caller's device unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include "bench/Circuit.h"
#include "bench/Dut.h"
#include "bench/Network.h"
#include "platform/CurveFile.h"
#include "tests/TempDir.h"

namespace {

using Z = std::complex<double>;
constexpr double kPi = std::numbers::pi;

Z R(double r) {
  return {r, 0.0};
}
Z L(double h, double f) {
  return {0.0, 2 * kPi * f * h};
}
// The reactance is negative: 100 nF at 980 Hz gives about -1624j ohm. It grows without bound
// towards 0 Hz, so f must be above zero.
Z C(double farad, double f) {
  return {0.0, -1.0 / (2 * kPi * f * farad)};
}
// Product over sum needs finite operands whose sum is not zero. An open branch cannot be passed
// in, so the expected value of "open|R=50" is written directly as 50 ohm.
Z Par(Z a, Z b) {
  return a * b / (a + b);
}
// Coil resistance and inductance in series with the motional part. At f = fs the term f/fs - fs/f
// vanishes and leaves the real peak re * qms / qes: 6.2 * 3.1 / 0.45 is about 42.7 ohm, so the
// resistive total there is about 48.9 ohm.
Z Speaker(double re, double le, double fs, double qms, double qes, double f) {
  return R(re) + L(le, f) + re * qms / qes / Z(1.0, qms * (f / fs - fs / f));
}

// The rows hold functions of frequency so that grouping shows in the result: "R=10+R=1k|C=1u" is
// 10 ohm plus the parallel pair, whereas grouping from the left would put 1010 ohm across the
// capacitor.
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
         // 12 g plus 4 g gives k of about 0.866: fs drops to 41.6 Hz, qms rises to 3.58 and qes to
         // 0.52. Their ratio, and with it the height of the peak, stays the same.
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
    // A network is described by its source text exactly as given, spaces and number forms
    // included.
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
    // Starts as a short, which none of the rows describes, so a parse that fails but still writes
    // its output is noticed below.
    bench::Dut dut = bench::Dut::Short();
    std::string error;
    EXPECT_FALSE(bench::ParseDut(c.text, dut, error));
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(dut, bench::Dut::Short());  // left alone
  }
}

// The filter is designed anew for each tone, so exactness is asked only at the design frequency.
// The analytic response is held to the divider with the 10 kOhm reference, and the digital one at
// 44100 Hz to the analytic one, with a wider bound for the rounding of the filter arithmetic.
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

// A measured curve as a component: read when the text is parsed, its own
// values at its points, interpolated between them, inside a network too, and
// the circuit exact at the tone as for any network.
TEST(BenchCurve, AMeasuredCurveIsTheComponent) {
  const auto dir = MakeTempDir("zintra-bench-curve-");
  ASSERT_FALSE(dir.empty());
  // |Z| a power of f and the phase linear in log f: exact between the points too.
  const auto exact = [](double f) { return std::polar(3.0 * std::pow(f, 0.2), 0.1 * std::log(f)); };
  // Of the tones checked below, 20, 55 and 20000 Hz are points of the curve, while 33, 980 and
  // 11025 Hz fall between points and exercise the interpolation.
  std::vector<curvefile::CurvePoint> points;
  for (const double f : {10.0, 20.0, 55.0, 300.0, 2000.0, 20000.0}) points.push_back({f, exact(f)});
  const std::string path = (dir / "driver.zma").string();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ParseDut opens it. The text must carry nearly all digits of a double to meet the 1e-12 bound
  // below.
  std::ofstream(path) << curvefile::FormatZma(points, {"a test curve"});
  bench::Dut dut, series;
  std::string error;
  ASSERT_TRUE(bench::ParseDut("curve(" + path + ")", dut, error)) << error;
  ASSERT_TRUE(bench::ParseDut("curve( " + path + " )+R=2", series, error)) << error;
  EXPECT_EQ(bench::DescribeDut(dut), "curve(" + path + ")");
  std::filesystem::remove_all(dir);  // read once, when parsed
  for (const double f : {20.0, 33.0, 55.0, 980.0, 11025.0, 20000.0}) {
    SCOPED_TRACE(f);
    EXPECT_LT(std::abs(bench::ComponentImpedance(dut, f) - exact(f)), 1e-12 * std::abs(exact(f)));
    EXPECT_LT(std::abs(bench::ComponentImpedance(series, f) - exact(f) - 2.0), 1e-11);
    bench::DividerFilter filter;
    ASSERT_TRUE(filter.Design(dut, bench::Leads{}, 10000.0, f, 44100.0, error)) << error;
    const Z load = bench::LoadImpedance(dut, bench::Leads{}, f);
    EXPECT_LT(std::abs(filter.Response(f) - load / (10000.0 + load)), 1e-9);
  }
}

TEST(BenchCurve, WhatIsNoUsableCurveIsRefused) {
  const auto dir = MakeTempDir("zintra-bench-curve-");
  // With an empty path, dir / name would be relative and the files would land in the working
  // directory, so the test stops here.
  ASSERT_FALSE(dir.empty());
  const auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  // Falls short at both ends: it starts above 20 Hz and stops below 20000 Hz.
  const std::string narrow = write("narrow.zma", "30 6 1\n1000 7 20\n10000 12 50\n");
  // The second line lacks its third number; the error counts lines from 1.
  const std::string broken = write("broken.zma", "10 6 1\n1000 7\n30000 12 50\n");
  const std::string missing = (dir / "missing.zma").string();
  // The texts contain paths known only at run time, so the rows own strings instead of pointing at
  // literals.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"curve(" + narrow + ")",
       narrow + " covers 30 .. 10000 Hz, but the bench's tone needs 20 .. 20000 Hz"},
      {"curve(" + broken + ")", broken + ": line 2: expected three numbers"},
      {"curve(" + missing + ")", "cannot read " + missing},
      {"curve(" + dir.string() + ")", dir.string() + ": not a regular file"},
      {"curve()", "curve needs a file: curve(FILE.zma)"},
      {"curve " + narrow, "curve needs its file in parentheses"},
      {"R=1+curve(" + narrow, "the \"(\" of \"curve(" + narrow + "\" is not closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bench::Dut dut = bench::Dut::Short();
    std::string error;
    EXPECT_FALSE(bench::ParseDut(c.text, dut, error));
    // rfind from position 0 matches only at the start, so the message must begin with the expected
    // text but may go on after it.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(dut, bench::Dut::Short());
  }
  // Reached even when a row fails, because the loop uses EXPECT, which does not return from the
  // test as ASSERT would.
  std::filesystem::remove_all(dir);
}

}  // namespace
