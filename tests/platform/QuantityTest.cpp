// Values with a unit, as every option, script and bench text reads them.

#include "platform/Quantity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quantity::Unit;

// The unit is what the caller expects, not something the text must spell out: "20p" read as kFarad
// gives 20 * 1e-12, and a suffix such as "F" may follow.
struct Good {
  const char* text;
  Unit unit;
  double value;
};

TEST(Quantity, ReadsDecimalsPrefixesUnitsAndResistorCodes) {
  // Values are written as number times prefix because the check below is exact: 2.2 * 1e-9 may
  // differ from the literal 2.2e-9 in the last bit. The micro sign's literal is split before "F",
  // since F is a hex digit and would otherwise be taken into the \xB5 escape.
  const Good cases[] = {
      {"4700", Unit::kOhm, 4700},
      {"+4.7e3", Unit::kOhm, 4.7e3},
      {"4.7k", Unit::kOhm, 4.7 * 1e3},
      {"4.7 kOhm", Unit::kOhm, 4.7 * 1e3},
      {"4.7K\xCE\xA9", Unit::kOhm, 4.7 * 1e3},
      {"4k7", Unit::kOhm, 4.7 * 1e3},
      {"0R22", Unit::kOhm, 0.22},
      {"1r5", Unit::kOhm, 1.5},
      {"4M7", Unit::kOhm, 4.7 * 1e6},
      {"2n2", Unit::kFarad, 2.2 * 1e-9},
      {"4u7F", Unit::kFarad, 4.7 * 1e-6},
      {"2.2\xC2\xB5"
       "F",
       Unit::kFarad, 2.2 * 1e-6},
      {"20p", Unit::kFarad, 20 * 1e-12},
      {"4m7H", Unit::kHenry, 4.7 * 1e-3},
      {"0.3u", Unit::kHenry, 0.3 * 1e-6},
      {"11.025k", Unit::kHertz, 11.025 * 1e3},
      {"1kHz", Unit::kHertz, 1e3},
      {"980 hz", Unit::kHertz, 980},
      {"11k025", Unit::kHertz, 11.025 * 1e3},
      {"2us", Unit::kSecond, 2 * 1e-6},
      {"500m", Unit::kSecond, 500 * 1e-3},
      {"90s", Unit::kSecond, 90},
      {"-12dB", Unit::kDecibel, -12},
      {"-85 dBFS", Unit::kDecibel, -85},
      {"0.01", Unit::kNone, 0.01},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -1.0;
    std::string error;
    // A refused row ends the whole test here, so the comparison below never sees a value that was
    // not parsed.
    ASSERT_TRUE(quantity::Parse(c.text, c.unit, c.text, v, error)) << error;
    EXPECT_EQ(v, c.value);
  }
}

TEST(Quantity, RefusesWithAReasonThatNamesTheText) {
  struct Bad {
    const char* text;
    Unit unit;
    const char* reason;
  };
  // The two range rows differ: 1e400 exceeds a double by itself, while 1e300 fits and overflows
  // only once G makes it 1e309.
  const Bad cases[] = {
      {"", Unit::kOhm, "missing value"},
      {"k7", Unit::kOhm, "not a number"},
      {"4k7F", Unit::kOhm, "unknown prefix or unit"},  // a code with the wrong unit
      {"1MF", Unit::kHenry, "unknown prefix or unit"},
      {"1kF", Unit::kHertz, "unknown prefix or unit"},
      {"1,5", Unit::kFarad, "unknown prefix or unit"},  // a point, never a comma
      {"4k7k", Unit::kOhm, "unknown prefix or unit"},
      {"-80kdB", Unit::kDecibel, "unknown prefix or unit"},  // levels take no prefix
      {"1k", Unit::kNone, "unknown prefix or unit"},
      {"1e400", Unit::kOhm, "out of range"},
      {"1e300G", Unit::kOhm, "out of range"},
      {"nan", Unit::kOhm, "not a number"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    // A marker value, so that a refused parse that still wrote to its output shows up.
    double v = -1.0;
    std::string error;
    EXPECT_FALSE(quantity::Parse(c.text, c.unit, "the option", v, error));
    EXPECT_EQ(v, -1.0) << "left alone";
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("\"the option\""), std::string::npos) << error;
  }
}

}  // namespace
