#include "app/ReadoutText.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>
#include <string>

#include "engine/precision/Precision.h"

namespace {

// An ideal part's loss comes out as noise of either sign: D and Q show the
// meter's limit and Rp the least it can be, never a negative Q of -605780.
TEST(ReadoutText, ALossBelowTheResolutionShowsTheLimitsNotTheNoise) {
  const double w = 2 * std::numbers::pi * 1000;
  const double xs = w * 10e-3;  // 10 mH: 62.832 ohm
  struct Case {
    const char* name;
    double rs;
    bool lossless;
  };
  const Case cases[] = {
      {"noise below 0", -xs / 605780, true},
      {"noise above 0", xs / 20000, true},
      {"exactly 0", 0.0, true},
      {"just at the resolution", xs * 1e-4, false},
      {"a real coil, Q 6.3", 10.0, false},
      {"over-compensated well beyond the noise", -1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const precision::Reading r = precision::Describe(
        {c.rs, xs}, 1000, precision::Quantity::kInductance, precision::Model::kSeries);
    const std::string text = readout::SecondaryText(r);
    EXPECT_NE(text.find("Rs  " + precision::FormatSi(c.rs, "\u03A9") + " "), std::string::npos)
        << text;
    EXPECT_NE(text.find("ESR  " + precision::FormatSi(c.rs, "\u03A9")), std::string::npos) << text;
    if (c.lossless) {
      EXPECT_NE(text.find("D  < 0.0001     Q  > 10000     "), std::string::npos) << text;
      EXPECT_NE(text.find("Rp  > 628.32 k\u03A9\n"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("D  " + precision::FormatPlain(r.d) + "     Q  " +
                          precision::FormatPlain(r.q) + "     "),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Rp  " + precision::FormatSi(r.rp, "\u03A9") + "\n"), std::string::npos)
          << text;
    }
  }
  // A resistor has no reactance to compare its loss with: D has no value, Q is 0.
  const std::string resistor = readout::SecondaryText(precision::Describe(
      {4700.0, 0.0}, 1000, precision::Quantity::kResistance, precision::Model::kSeries));
  EXPECT_NE(resistor.find("D  -----     Q  0.0000     "), std::string::npos) << resistor;
}

}  // namespace
