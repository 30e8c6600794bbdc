/*
 * Pins down how numbers become text and how text is read back, including rounding, the switch to
 * scientific form and the decimal separator of the current locale. Most tests run tables of values
 * with their exact text, and the parser is checked against the writer's own output. The
 * DecimalComma tests change the process-wide numeric locale through a guard object, so its
 * lifetime decides which separator the calls in between see.
 */
#include "engine/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Switches LC_NUMERIC for one test and puts the previous setting back.
class ScopedNumericLocale {
 public:
  explicit ScopedNumericLocale(const char* name) {
    // With a null name setlocale only reports the current setting. The text it returns may be
    // overwritten by a later call, so it is copied into a string before the switch.
    previous_ = std::setlocale(LC_NUMERIC, nullptr);
    // If the locale is not installed, setlocale returns null and changes nothing; ok() then lets
    // the test be skipped.
    ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

// A locale with a decimal comma; scripts/install-deps.sh generates de_DE.UTF-8.
#define REQUIRE_COMMA_LOCALE(guard)                                                      \
  ScopedNumericLocale guard("de_DE.UTF-8");                                              \
  if (!guard.ok()) {                                                                     \
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (run scripts/install-deps.sh)"; \
  }

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsTheBinaryValueOnceToTheDecimalsWithinSevenDigits) {
  // Whichever limit cuts first decides, the decimals or the seven significant digits: 60.0024
  // stops at one decimal, while 123456789 keeps 1234568 and is filled up with zeros. Rounding to
  // seven digits and then to the decimals would turn 1.2349996 into 1.235 and then 1.24, so both
  // limits have to be applied in a single rounding.
  const FixedCase cases[] = {
      {60.0024, 1, "60.0"},
      {60.0, 1, "60.0"},
      {100.0, 1, "100.0"},
      {0.0, 2, "0.00"},
      {-0.0, 1, "0.0"},
      {4.7, 2, "4.70"},
      {9.999996, 2, "10.00"},  // the seventh digit carries into a new decade
      {9.994999, 2, "9.99"},
      {1.2349996, 2, "1.23"},  // one rounding: no carry from a seven-digit 1.235000
      {4.7049996, 2, "4.70"},
      {1.2344996, 2, "1.23"},
      {12.34567, 1, "12.3"},
      {12.35, 1, "12.3"},  // the double nearest 12.35 lies below the half
      {-12.35, 1, "-12.3"},
      {12.375, 1, "12.4"},
      {0.125, 2, "0.12"},   // an exact binary half goes to the even digit
      {-0.004, 2, "0.00"},  // no sign on a zero result
      {0.005, 2, "0.01"},
      {0.0049, 2, "0.00"},
      {0.00001, 1, "0.0"},
      {1234567.89, 1, "1234568.0"},  // seven digits: the rest is zero
      {123456789.0, 2, "123456800.00"},
      {59.99999, 1, "60.0"},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " with " << c.decimals << " decimals");
    EXPECT_EQ(numfmt::FormatFixed(c.value, c.decimals), c.text);
  }
}

TEST(FormatInteger, RoundsHalfToEven) {
  // Halves go to the even neighbour, so 1.5 and 2.5 both give 2, and a result of zero carries no
  // sign. 1e20 is beyond a 64-bit integer and must still be written digit by digit.
  const std::pair<double, const char*> cases[] = {
      {999.7, "1000"},
      {0.5, "0"},
      {1.5, "2"},
      {2.5, "2"},
      {-0.5, "0"},
      {-0.4, "0"},
      {-1.5, "-2"},
      {-2.5, "-2"},
      {123.49, "123"},
      {0.0, "0"},
      {4.5e15, "4500000000000000"},
      {1e20, "100000000000000000000"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(numfmt::FormatInteger(value), text);
  }
}

TEST(FormatGeneral15, PlainAndScientificForms) {
  // Plain form covers magnitudes from 0.0001 up to, but not including, 1E15. The exponent has
  // neither a plus sign nor leading zeros.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {10000.0, "10000"},
      {123456.789, "123456.789"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00009, "9E-5"},
      {1e-9, "1E-9"},
      {1.5e-10, "1.5E-10"},
      {-4.7e-12, "-4.7E-12"},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {9999999999999999.0, "1E16"},  // rounds to 16 digits: scientific
      {0.1 + 0.2, "0.3"},            // 15 digits hide the binary noise
      {1.0 / 3.0, "0.333333333333333"},
      {2.0e300, "2E300"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(numfmt::FormatGeneral15(value), text);
  }
}

TEST(ParseLocaleDouble, ReadsWhatTheWriterProducesAndRejectsTheRest) {
  // The largest double, 1.7976931348623157E308, is written with 15 digits as 1.79769313486232E308,
  // slightly more than a double can hold. The reader has to accept that text all the same, while
  // one more in the last digit is refused below.
  for (double v :
       {0.0, 1.0, -2.5, 10000.0, 0.0001, 9e-5, 1e-9, -4.7e-12, 1e15, 123456.789, 1.0 / 3.0,
        12.345678901234, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(v);
    double back = -1;
    ASSERT_TRUE(numfmt::ParseLocaleDouble(numfmt::FormatGeneral15(v), back));
    // The texts are compared, not the doubles: 15 digits do not always identify a double, and 1/3
    // comes back with a slightly different value.
    EXPECT_EQ(numfmt::FormatGeneral15(back), numfmt::FormatGeneral15(v));
  }
  double v = 0;
  EXPECT_TRUE(numfmt::ParseLocaleDouble("  1.5e-9\t", v));
  EXPECT_DOUBLE_EQ(v, 1.5e-9);
  EXPECT_TRUE(numfmt::ParseLocaleDouble("+3", v));
  EXPECT_EQ(v, 3.0);
  EXPECT_TRUE(numfmt::ParseLocaleDouble("4.7E-12\r\n", v));
  EXPECT_DOUBLE_EQ(v, 4.7e-12);

  v = 42;
  // Several of these, such as inf, nan and 0x10, are valid for the C library's own conversion, so
  // passing the text straight to it would not be enough. Values out of range at either end are
  // refused too, although the smallest denormal above is accepted.
  for (const char* bad : {"", "  ", "1,5", "abc", "1.5x", "1e", "--1", "inf", "nan", "0x10", "1 2",
                          "1e999", ".", "1.79769313486233E308", "1e-400"}) {
    EXPECT_FALSE(numfmt::ParseLocaleDouble(bad, v)) << '"' << bad << '"';
  }
  EXPECT_EQ(v, 42) << "a failed parse leaves the value alone";
}

TEST(RoundHalfEven, Halves) {
  EXPECT_EQ(numfmt::RoundHalfEven(12.5), 12.0);
  EXPECT_EQ(numfmt::RoundHalfEven(13.5), 14.0);
  EXPECT_EQ(numfmt::RoundHalfEven(120.83333), 121.0);
  EXPECT_EQ(numfmt::RoundHalfEven(-3.5), -4.0);
  // NaN has no neighbour to round to and passes through.
  EXPECT_TRUE(std::isnan(numfmt::RoundHalfEven(NAN)));
}

TEST(DecimalComma, EveryFormatFollowsTheUsersSeparator) {
  // The macro declares the guard in the test's own scope, so the comma stays in force until the
  // test ends.
  REQUIRE_COMMA_LOCALE(locale);
  EXPECT_EQ(numfmt::DecimalSeparator(), ",");
  EXPECT_EQ(numfmt::FormatFixed(60.0024, 1), "60,0");
  EXPECT_EQ(numfmt::FormatFixed(4.7, 2), "4,70");
  EXPECT_EQ(numfmt::FormatInteger(1234567.0), "1234567") << "no thousands separator";
  EXPECT_EQ(numfmt::FormatGeneral15(0.00012345), "0,00012345");
  EXPECT_EQ(numfmt::FormatGeneral15(-4.7e-12), "-4,7E-12");

  double v = 0;
  EXPECT_TRUE(numfmt::ParseLocaleDouble("4,7E-12", v));
  EXPECT_DOUBLE_EQ(v, 4.7e-12);
  EXPECT_TRUE(numfmt::ParseLocaleDouble("0", v));
  EXPECT_EQ(v, 0.0);
  EXPECT_FALSE(numfmt::ParseLocaleDouble("4.7", v)) << "a point is not this user's separator";
}

TEST(DecimalComma, SeparatorIsReadAtEachCall) {
  {
    // The inner block ends the guard's life and restores the earlier locale before the last check.
    // A separator remembered from the first call would still print a comma there.
    REQUIRE_COMMA_LOCALE(locale);
    EXPECT_EQ(numfmt::FormatFixed(2.5, 1), "2,5");
  }
  EXPECT_EQ(numfmt::FormatFixed(2.5, 1), "2.5");
}

}  // namespace
