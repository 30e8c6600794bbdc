/*
 * Feeds tables of good and bad text to the bench's three option parsers, for the device under
 * test, the leads and the noise level. Each parser returns success as a bool, writes the value
 * through one reference and the reason for a refusal through another. Good rows check the parsed
 * numbers, and for devices also that the description parses back to an equal device. Bad rows
 * check that the message names the offending piece and that the output still holds what it held
 * before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bench/Dut.h"

namespace {

using bench::Dut;
using bench::DutKind;

// The value is in ohm, farad or henry according to the kind; series is the esr of a capacitor or
// the r of an inductor, in ohm. Both are 0 for open and short.
struct GoodDut {
  const char* text;
  DutKind kind;
  double value;
  double series;
};

// Case matters for the prefix but not for the keys: "R=50m" is 0.05 ohm and "r=1M" is 1e6 ohm. In
// a code such as "4k7" the letter marks the decimal point and scales as well, giving 4.7 * 1000.
TEST(ParseDut, AcceptsComponentsWithPrefixesAndUnits) {
  // Some literals are split after a hex escape because the escape takes every hex digit that
  // follows: written in one piece, the F or 5 after \xB5 or \xBC would become part of the escape.
  const GoodDut cases[] = {
      {"open", DutKind::kOpen, 0, 0},
      {" SHORT ", DutKind::kShort, 0, 0},
      {"R=4.7k", DutKind::kResistor, 4700, 0},
      {"r=1M", DutKind::kResistor, 1e6, 0},
      {"R=50m", DutKind::kResistor, 0.05, 0},
      {"R=1.5ohm", DutKind::kResistor, 1.5, 0},
      {"R=2.2k\xCE\xA9", DutKind::kResistor, 2200, 0},    // Greek capital omega
      {"R=330\xE2\x84\xA6", DutKind::kResistor, 330, 0},  // ohm sign
      {"R=10MOhm", DutKind::kResistor, 10e6, 0},
      {"R=1e3", DutKind::kResistor, 1000, 0},
      {"R=4.7 kOhm", DutKind::kResistor, 4700, 0},
      {"C=100n", DutKind::kCapacitor, 100e-9, 0},
      {"C=100nF", DutKind::kCapacitor, 100e-9, 0},
      {"C=2.2u", DutKind::kCapacitor, 2.2e-6, 0},
      {"C=2.2\xC2\xB5"
       "F",
       DutKind::kCapacitor, 2.2e-6, 0},  // micro sign
      {"C=2.2\xCE\xBC"
       "F",
       DutKind::kCapacitor, 2.2e-6, 0},  // Greek mu
      {"C=47pF,esr=0.5", DutKind::kCapacitor, 47e-12, 0.5},
      {"c=1mF, ESR=20mohm", DutKind::kCapacitor, 1e-3, 0.02},
      {"L=1MH", DutKind::kInductor, 1e6, 0},  // M is mega for every quantity
      {"L=10mH", DutKind::kInductor, 10e-3, 0},
      {"L=10m,r=8", DutKind::kInductor, 10e-3, 8},
      {"L=1.5uH,r=0", DutKind::kInductor, 1.5e-6, 0},
      {"L = 2H , r = 1k", DutKind::kInductor, 2, 1000},
      // Resistor codes: the prefix, or R for none, stands for the decimal point.
      {"R=4k7", DutKind::kResistor, 4700, 0},
      {"R=2K2", DutKind::kResistor, 2200, 0},
      {"R=1R5", DutKind::kResistor, 1.5, 0},
      {"R=0r22", DutKind::kResistor, 0.22, 0},
      {"R=4M7", DutKind::kResistor, 4.7e6, 0},
      {"R=4k7\xCE\xA9", DutKind::kResistor, 4700, 0},
      {"R=4k7 ohm", DutKind::kResistor, 4700, 0},
      {"C=2n2", DutKind::kCapacitor, 2.2e-9, 0},
      {"C=4u7F,esr=0R1", DutKind::kCapacitor, 4.7e-6, 0.1},
      {"C=1\xC2\xB5"
       "5",
       DutKind::kCapacitor, 1.5e-6, 0},
      {"C=47p", DutKind::kCapacitor, 47e-12, 0},
      {"L=4m7H,r=1R5", DutKind::kInductor, 4.7e-3, 1.5},
      {"L=100u", DutKind::kInductor, 100e-6, 0},
  };
  for (const GoodDut& c : cases) {
    SCOPED_TRACE(c.text);
    Dut dut;
    std::string error;
    ASSERT_TRUE(bench::ParseDut(c.text, dut, error)) << error;
    EXPECT_EQ(dut.kind, c.kind);
    // The tolerance is relative, so an expected 0 leaves none and must be met exactly.
    EXPECT_NEAR(dut.value, c.value, std::abs(c.value) * 1e-12);
    EXPECT_NEAR(dut.series, c.series, std::abs(c.series) * 1e-12);
    // The text form parses back to the same device.
    Dut again;
    // Only the device has to survive the round trip, not the wording. The comparison has no
    // tolerance, so the description must print enough digits to restore the same doubles.
    ASSERT_TRUE(bench::ParseDut(bench::DescribeDut(dut), again, error)) << error;
    EXPECT_EQ(again, dut);
  }
}

// Shared by the bad rows of all three parsers. Where errorPart contains quotes, the message must
// quote exactly that piece of the input.
struct BadText {
  const char* text;
  const char* errorPart;  // what the one-line error must name
};

// The quoted piece starts where the number stops making sense: "4k7k" reports "k7k". Size is
// judged after scaling, so "R=1001G" is 1.001e12 ohm and over the limit, and "C=1M5" is 1.5e6 F.
// "1e999" does not fit a double and is out of range, while "1e308" fits and meets the limit
// instead.
TEST(ParseDut, NamesTheBadPartAndKeepsTheOldDevice) {
  const BadText cases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"capacitor", "\"capacitor\""},
      {"X=5", "\"X\""},
      {"R=", "missing value"},
      {"R=abc", "\"abc\""},
      {"R=4.7q", "\"q\""},
      {"R=4.7kF", "\"kF\""},  // a farad is no resistance
      {"C=100nH", "\"nH\""},
      {"L=10mF", "\"mF\""},
      {"R=0", "above 0"},
      {"R=-5", "above 0"},
      {"C=nan", "not a number"},
      {"R=inf", "not a number"},
      {"R=1e999", "out of range"},
      {"R=4.7k,esr=1", "no options"},
      {"C=1u,r=1", "\"r=1\""},
      {"L=1m,esr=1", "\"esr=1\""},
      {"C=1u,esr=1,esr=2", "twice"},
      {"C=1u,esr=-1", "negative"},
      {"C=1u,", "empty option"},
      {"open,R=1", "no options"},
      {"R=4k7k", "\"k7k\""},
      {"R=4k7.5", "\"k7.5\""},
      {"C=2n2H", "\"n2H\""},
      {"R=4q7", "\"q7\""},
      // Values past what the circuit's arithmetic carries name the limit.
      {"R=1e308", "limit of 1e12 ohm"},
      {"R=1.1T", "\"T\""},
      {"R=1001G", "limit of 1e12 ohm"},
      {"C=1.5F", "limit of 1 F"},
      {"C=1MF", "limit of 1 F"},  // a megafarad, not a millifarad
      {"C=1u,esr=2e12", "limit of 1e12 ohm"},
      {"L=2e6", "limit of 1e6 H"},
      {"L=1m,r=1e300", "limit of 1e12 ohm"},
      {"R=1001G0", "limit of 1e12 ohm"},  // a resistor code has the same limits
      {"C=1M5", "limit of 1 F"},
  };
  for (const BadText& c : cases) {
    SCOPED_TRACE(c.text);
    // 123 ohm occurs in none of the rows, so any write to the device by a failing parse shows up
    // in the last check.
    Dut dut = Dut::Resistor(123);
    std::string error;
    EXPECT_FALSE(bench::ParseDut(c.text, dut, error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(dut, Dut::Resistor(123));
  }
}

// The same leads object goes through all the good texts on purpose: a parse changes only the parts
// it names, and the others keep the values of earlier calls.
TEST(ParseLeads, TakesEitherPartInAnyOrder) {
  bench::Leads leads;
  std::string error;
  ASSERT_TRUE(bench::ParseLeads("r=0.1,c=30p", leads, error)) << error;
  EXPECT_DOUBLE_EQ(leads.resistance, 0.1);
  EXPECT_DOUBLE_EQ(leads.capacitance, 30e-12);
  ASSERT_TRUE(bench::ParseLeads("C=0", leads, error)) << error;  // keeps the resistance
  EXPECT_DOUBLE_EQ(leads.resistance, 0.1);
  EXPECT_EQ(leads.capacitance, 0.0);
  ASSERT_TRUE(bench::ParseLeads(" c = 1nF , r = 20mOhm ", leads, error)) << error;
  EXPECT_DOUBLE_EQ(leads.resistance, 0.02);
  EXPECT_DOUBLE_EQ(leads.capacitance, 1e-9);
  // No text so far has named tan, so this is still the default loss tangent.
  EXPECT_DOUBLE_EQ(leads.lossTangent, 0.01);
  ASSERT_TRUE(bench::ParseLeads("l=0.5u", leads, error)) << error;
  EXPECT_DOUBLE_EQ(leads.inductance, 0.5e-6);
  ASSERT_TRUE(bench::ParseLeads("tan=0", leads, error)) << error;
  EXPECT_EQ(leads.lossTangent, 0.0);
  ASSERT_TRUE(bench::ParseLeads("TAN=2e-3,r=0", leads, error)) << error;
  EXPECT_DOUBLE_EQ(leads.lossTangent, 0.002);
  EXPECT_EQ(leads.resistance, 0.0);

  // The loss tangent is a plain ratio and takes no prefix, so "tan=1k" is refused at the k.
  const BadText bad[] = {{"", "empty"},
                         {"r=1,r=2", "twice"},
                         {"x=1", "\"x=1\""},
                         {"r=1,c", "\"c\""},
                         {"r=-1", "negative"},
                         {"c=1nH", "\"nH\""},
                         {"r=0.1,,c=1p", "empty"},
                         {"tan=1k", "\"k\""},
                         {"tan=-0.1", "negative"},
                         {"r=1e13", "limit of 1e12 ohm"},
                         {"c=2", "limit of 1 F"},
                         {"l=1e7", "limit of 1e6 H"},
                         {"tan=1e7", "limit of 1e6"}};
  for (const BadText& c : bad) {
    SCOPED_TRACE(c.text);
    // Parsing is all or nothing: in "r=0.1,,c=1p" the first part is good, yet the leads must still
    // equal the defaults afterwards.
    bench::Leads kept;
    std::string reason;
    EXPECT_FALSE(bench::ParseLeads(c.text, kept, reason));
    EXPECT_NE(reason.find(c.errorPart), std::string::npos) << reason;
    EXPECT_EQ(kept, bench::Leads{});
  }
}

// The level is relative to full scale, so 0 is the highest one accepted and 3 is refused. The unit
// may be left out.
TEST(ParseNoise, TakesDecibelsOrOff) {
  std::optional<double> noise;
  std::string error;
  ASSERT_TRUE(bench::ParseNoise("-90", noise, error)) << error;
  EXPECT_EQ(noise, -90.0);
  ASSERT_TRUE(bench::ParseNoise("-72.5dBFS", noise, error)) << error;
  EXPECT_EQ(noise, -72.5);
  ASSERT_TRUE(bench::ParseNoise("-100 dB", noise, error)) << error;
  EXPECT_EQ(noise, -100.0);
  ASSERT_TRUE(bench::ParseNoise("0", noise, error)) << error;
  EXPECT_EQ(noise, 0.0);
  // The variable holds 0.0 from the line before, so "OFF" has to clear it; no noise is an empty
  // optional, distinct from a level of 0 dB.
  ASSERT_TRUE(bench::ParseNoise("OFF", noise, error)) << error;
  EXPECT_EQ(noise, std::nullopt);

  const BadText bad[] = {
      {"3", "above 0"}, {"loud", "\"loud\""}, {"-90dBm", "\"dBm\""}, {"", "missing"}};
  for (const BadText& c : bad) {
    SCOPED_TRACE(c.text);
    // Starts with a level set, so a failing parse that resets the optional is caught as well as
    // one that stores another number.
    std::optional<double> kept = -90.0;
    std::string reason;
    EXPECT_FALSE(bench::ParseNoise(c.text, kept, reason));
    EXPECT_NE(reason.find(c.errorPart), std::string::npos) << reason;
    EXPECT_EQ(kept, -90.0);
  }
}

}  // namespace
