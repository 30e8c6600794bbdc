/*
 * Checks how impedance curves are read from text, written as ZMA and looked up at a frequency
 * between their points. The two reader tests run tables of texts through ReadCurve, comparing
 * either the points or the error with its line number, and a third does so through a file on disk.
 * The writer test formats generated points, parses the text with strtod, then passes it to
 * ReadCurve to close the loop. The interpolation tests use a curve with a known formula, then
 * frequencies outside a curve. The failure cases also check that output arguments keep their
 * earlier values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>

#include "engine/sweep/Sweep.h"
#include "platform/CurveFile.h"
#include "tests/TempDir.h"

namespace {

using Complex = std::complex<double>;
// std::arg returns radians while the texts hold degrees: pi/2 becomes 90.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Polar, as the curve texts give it; the reader's points hold a complex z, so the tests convert
// back before comparing.
struct Expected {
  double hz, abs, degrees;
};

TEST(CurveReader, ReadsEachFormOfCurve) {
  // The second point carries a flag, and the table cases still expect both points back: a clipped
  // point is read like the others.
  std::vector<sweep::Point> swept = {{20, Complex(6.5, 0.25), 0, 64},
                                     {21, Complex(7.0, -1.5), sweep::kFlagClipped, 64}};
  const std::string table = sweep::FormatTable(swept);
  const struct {
    const char* name;
    std::string text;
    std::vector<Expected> points;
  } cases[] = {
      {"ZMA with its header",
       "* measured by someone\n* 2026-12-31\n10 6.1 3.5\n20.5 7.25 -4\n",
       {{10, 6.1, 3.5}, {20.5, 7.25, -4}}},
      {"tabs, CRLF, a byte order mark, blank lines",
       "\xEF\xBB\xBF\t10\t6.1\t3.5\r\n\r\n20.5  7.25\t-4\r\n",
       {{10, 6.1, 3.5}, {20.5, 7.25, -4}}},
      {"commas with a header row",
       "Freq(Hz),Magnitude(Ohm),Phase(Deg)\n10, 6.1 ,3.5\n20.5,7.25,-4",
       {{10, 6.1, 3.5}, {20.5, 7.25, -4}}},
      {"every comment mark, a header row after comments",
       "# hash\n; semicolon\n\"quoted\"\n  * star after blanks\nf Z phase\n1e1 +6.1 3.5\n"
       "2.05E1 7.25 -4.0\n",
       {{10, 6.1, 3.5}, {20.5, 7.25, -4}}},
      {"the phase at its limits", "10 6.1 -180\n20 7 180\n", {{10, 6.1, -180}, {20, 7, 180}}},
      {"the saved sweep table",
       table,
       {{20, std::abs(swept[0].z), std::arg(swept[0].z) * kDegrees},
        {21, std::abs(swept[1].z), std::arg(swept[1].z) * kDegrees}}},
      {"a sweep table of earlier versions, its notes after the header",
       table.substr(0, table.find('\n') + 1) + "# fs_hz = 48\n# model = lossy\n" +
           table.substr(table.find('\n') + 1),
       {{20, std::abs(swept[0].z), std::arg(swept[0].z) * kDegrees},
        {21, std::abs(swept[1].z), std::arg(swept[1].z) * kDegrees}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<curvefile::CurvePoint> points;
    std::string error;
    ASSERT_TRUE(curvefile::ReadCurve(c.text, points, error)) << error;
    ASSERT_EQ(points.size(), c.points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      // The frequency is compared exactly, but magnitude and phase have gone through a complex
      // number and back, so the next two checks allow for rounding.
      EXPECT_EQ(points[i].hz, c.points[i].hz);
      EXPECT_NEAR(std::abs(points[i].z), c.points[i].abs, 1e-14 * c.points[i].abs);
      // The -180 case passes only when z keeps a negative (or negative zero) imaginary part;
      // otherwise std::arg gives +180 and the difference is 360.
      EXPECT_NEAR(std::arg(points[i].z) * kDegrees, c.points[i].degrees, 1e-12);
    }
  }
}

TEST(CurveReader, RefusesBadLinesWithTheirNumber) {
  const struct {
    const char* name;
    // A std::string rather than a C string, so that the NUL case keeps its 15 bytes; cut at the
    // NUL, its second line would be a plain two-field error.
    std::string text;
    const char* error;
  } cases[] = {
      {"two fields", "* h\n10 6 3\n20 7\n", "line 3: expected three numbers"},
      {"four fields", "10 6 3 1\n",
       "line 1: expected three numbers (frequency, |Z| in ohms, "
       "phase in degrees), found 4 fields"},
      {"a word among the numbers", "10 6 3\n20 seven 3\n", "line 2: expected three numbers"},
      {"a second header row", "f z p\n10 6 3\nf z p\n", "line 3: expected three numbers"},
      {"a decimal comma is not guessed", "10,5 6,1 3\n", "line 1: expected three numbers"},
      {"an empty comma field", "10,,3\n", "line 1: expected three numbers"},
      {"frequencies falling", "10 6 3\n20 6 3\n15 6 3\n", "line 3: the frequencies must rise"},
      {"a frequency twice", "10 6 3\n10 6 3\n", "line 2: the frequencies must rise"},
      {"no frequency", "0 6 3\n", "line 1: the frequency must be above 0 Hz"},
      {"a negative magnitude", "10 -6 3\n", "line 1: |Z| must be a positive number of ohms"},
      {"a zero magnitude", "10 0 3\n", "line 1: |Z| must be a positive number of ohms"},
      {"a phase past 180", "10 6 180.5\n", "line 1: the phase must lie within -180 to 180"},
      {"infinity", "10 inf 3\n", "line 1: expected three numbers"},
      {"not a number", "10 6 nan\n", "line 1: expected three numbers"},
      {"hexadecimal", "10 6 3\n0x20 6 3\n", "line 2: expected three numbers"},
      {"a NUL byte", std::string("10 6 3\n20 6\0 3\n", 15), "line 2: a NUL byte"},
      {"nothing but comments", "* a\n# b\n\n", "the file holds no impedance points"},
      {"nothing at all", "", "the file holds no impedance points"},
      {"a header row alone", "freq mag phase\n", "the file holds no impedance points"},
      {"a sweep table with a short row", "f_hz,z_re_ohm,z_im_ohm\n# a = 1\n20,6\n",
       "line 3: not a sweep point"},
      {"a sweep table without points", "f_hz,z_re_ohm,z_im_ohm\n# a = 1\n",
       "the sweep holds no points"},
      {"a sweep table's point of no impedance", "f_hz,z_re_ohm,z_im_ohm\n20,0,0\n",
       "line 2: |Z| must be a positive number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One recognisable point put in beforehand, to show that a refused text neither clears nor
    // extends the caller's list.
    std::vector<curvefile::CurvePoint> points = {{1.0, Complex(1.0, 0.0)}};
    std::string error;
    EXPECT_FALSE(curvefile::ReadCurve(c.text, points, error));
    // rfind from position 0 can match only at the start, so this is a prefix test: a case may give
    // just the beginning of a longer message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    ASSERT_EQ(points.size(), 1u);  // left alone
  }
}

TEST(CurveReader, FileErrorsNameTheFile) {
  const auto dir = MakeTempDir("zintra-curve-");
  ASSERT_FALSE(dir.empty());
  const std::string bad = (dir / "bad.zma").string();
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // ReadCurveFile opens it.
  std::ofstream(bad) << "10 6 3\n20 6\n";
  std::vector<curvefile::CurvePoint> points;
  std::string error;
  EXPECT_FALSE(curvefile::ReadCurveFile(bad, points, error));
  EXPECT_EQ(error, bad +
                       ": line 2: expected three numbers (frequency, |Z| in ohms, phase in "
                       "degrees), found 2 fields");
  EXPECT_FALSE(curvefile::ReadCurveFile((dir / "missing.zma").string(), points, error));
  EXPECT_EQ(error, "cannot read " + (dir / "missing.zma").string());
  // Only EXPECT checks stand between creating the directory and this line, so it is removed even
  // when one of them fails.
  std::filesystem::remove_all(dir);
}

TEST(ZmaFile, WritesWhatAnotherReaderReadsBackExactly) {
  // Values with all their digits in use, over the span of real curves.
  std::vector<curvefile::CurvePoint> points;
  // Spaced evenly in log frequency from 10 Hz (i = 0) to 20000 Hz (i = 49). The extra point at
  // 21000 Hz must stay above these, as the reader refuses frequencies that do not rise.
  for (int i = 0; i < 50; ++i) {
    const double hz = 10.0 * std::pow(2000.0, i / 49.0);
    points.push_back({hz, std::polar(3.0 + std::sqrt(2.0 + i), std::sin(i * 0.7) * 1.3)});
  }
  points.push_back({21000.0, Complex(1e-3 / 3.0, -1e-4 / 7.0)});  // small: an exponent form
  const std::string text = curvefile::FormatZma(points, {"Zintra", "reference 10000 ohm"});
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "* Zintra");
  std::getline(lines, line);
  EXPECT_EQ(line, "* reference 10000 ohm");
  // An independent reader: the C library's strtod in the C locale, fields
  // separated by single spaces.
  for (const curvefile::CurvePoint& p : points) {
    SCOPED_TRACE(p.hz);
    ASSERT_TRUE(std::getline(lines, line));
    // Also rules out tabs, commas, carriage returns and words such as inf or nan.
    EXPECT_EQ(line.find_first_not_of("0123456789.e+- "), std::string::npos) << line;
    const char* at = line.c_str();
    char* end = nullptr;
    const double hz = std::strtod(at, &end);
    // Each call starts where the previous one stopped; strtod skips the space in between.
    const double abs = std::strtod(end, &end);
    const double degrees = std::strtod(end, &end);
    EXPECT_EQ(*end, '\0');
    // Exact equality needs enough digits to restore a double (17 significant ones suffice) and,
    // for the phase, the same rounding in the conversion to degrees as here.
    EXPECT_EQ(hz, p.hz);
    EXPECT_EQ(abs, std::abs(p.z));
    EXPECT_EQ(degrees, std::arg(p.z) * kDegrees);
  }
  EXPECT_FALSE(std::getline(lines, line));
  // And our own reader gives the points back.
  std::vector<curvefile::CurvePoint> back;
  std::string error;
  ASSERT_TRUE(curvefile::ReadCurve(text, back, error)) << error;
  ASSERT_EQ(back.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(back[i].hz, points[i].hz);
    // Not exact like the text: z is rebuilt from magnitude and degrees, which costs a few units in
    // the last place.
    EXPECT_NEAR(std::abs(back[i].z - points[i].z), 0.0, 1e-15 * std::abs(points[i].z));
  }
}

TEST(CurveInterpolation, ExactOnCurvesStraightInLogFrequency) {
  // |Z| a power of f and the phase linear in log f: the rule interpolates
  // these exactly, between the points as at them. A linear axis or a linear
  // magnitude would not.
  const auto exact = [](double hz) {
    // For example, 500 Hz lies log(5)/log(10) = 0.699 of the way from 100 to 1000 Hz. The
    // magnitudes there are 12.62 and 31.70, and 12.62 * (31.70 / 12.62)^0.699 gives 24.02, the
    // formula's own value; a straight line over a linear axis would give about 21.1.
    return std::polar(2.0 * std::pow(hz, 0.4), 0.3 - 0.05 * std::log(hz));
  };
  std::vector<curvefile::CurvePoint> points;
  for (const double hz : {10.0, 35.0, 100.0, 1000.0, 20000.0}) points.push_back({hz, exact(hz)});
  for (const double hz : {10.0, 12.5, 35.0, 70.0, 99.9, 500.0, 1000.0, 19999.0, 20000.0}) {
    SCOPED_TRACE(hz);
    Complex z;
    std::string error;
    ASSERT_TRUE(curvefile::InterpolateCurve(points, hz, z, error)) << error;
    EXPECT_NEAR(std::abs(z - exact(hz)), 0.0, 1e-12 * std::abs(exact(hz)));
  }
  // At a point, its own value to the bit.
  Complex z;
  std::string error;
  ASSERT_TRUE(curvefile::InterpolateCurve(points, 35.0, z, error));
  // Compared without tolerance: a value recomputed through logarithms and a polar form could
  // differ in its last bits.
  EXPECT_EQ(z, points[1].z);
}

TEST(CurveInterpolation, RefusesFrequenciesOutsideTheCurve) {
  const std::vector<curvefile::CurvePoint> points = {{20.0, Complex(6.0, 1.0)},
                                                     {2000.0, Complex(8.0, 4.0)}};
  // Just outside either end, then values without a logarithm. NaN compares false with both limits,
  // so a check written only as "below the first or above the last" would let it through.
  for (const double hz : {19.99, 2000.5, 0.0, -5.0, std::nan("")}) {
    SCOPED_TRACE(hz);
    Complex z(1.0, 2.0);
    std::string error;
    EXPECT_FALSE(curvefile::InterpolateCurve(points, hz, z, error));
    EXPECT_NE(error.find("outside the curve's 20 .. 2000 Hz"), std::string::npos) << error;
    EXPECT_EQ(z, Complex(1.0, 2.0));
  }
  Complex z;
  std::string error;
  // Refused although 20 Hz is exactly the single point's frequency: the number of points counts
  // before any match.
  EXPECT_FALSE(curvefile::InterpolateCurve({points[0]}, 20.0, z, error));
  EXPECT_EQ(error, "a curve needs at least two points");
}

}  // namespace
