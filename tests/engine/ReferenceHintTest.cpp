// Which reference suits the part: the rule's edges, the decade chosen, the text.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/precision/ReferenceHint.h"

namespace {

TEST(ReferenceHint, OutsideAThirtiethToThirtyTimesTheNearestDecadeIsSuggested) {
  struct Case {
    double z;
    double reference;
    double better;  // 0: the reference in use suits the part
  };
  const Case cases[] = {
      {10000.0, 10000.0, 0.0},  {334.0, 10000.0, 0.0},  // within a thirtieth of 10 k (333.3)
      {300000.0, 10000.0, 0.0},  // thirty times: the edge belongs to the reference
      {333.0, 10000.0, 1000.0},  // outside, and above 10^2.5: 1 k is the nearer decade
      {310.0, 10000.0, 100.0},   // below 10^2.5 (316): 100
      {310000.0, 10000.0, 1e5},  // 10^5.49: the nearer decade is 100 k
      {1.0, 10000.0, 10.0},      // the lowest suggested is 10 ohm
      {0.01, 10000.0, 10.0},    {1.0, 100.0, 10.0},
      {1.0, 10.0, 0.0},         {0.1, 10.0, 0.0},     // nothing lower to suggest
      {0.1, 9.95, 0.0},                               // 10 ohm is the reference in use
      {0.1, 47.0, 10.0},        {1e9, 10000.0, 1e6},  // the highest is 1 Mohm
      {1e9, 1e6, 0.0},          {3.2e6, 10000.0, 1e6},
      {0.0, 10000.0, 0.0},  // nothing to judge by
      {INFINITY, 10000.0, 0.0}, {std::nan(""), 10000.0, 0.0},
      {1.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.z) + " ohm on " + std::to_string(c.reference));
    EXPECT_EQ(precision::BetterReference(c.z, c.reference), c.better);
  }
}

TEST(ReferenceHint, NamesTheDecadeForTheUser) {
  EXPECT_EQ(precision::ReferenceHint(100.0), "use a 100 \u03A9 reference for this part");
  EXPECT_EQ(precision::ReferenceHint(1e6), "use a 1 M\u03A9 reference for this part");
  EXPECT_EQ(precision::ReferenceHint(1e3), "use a 1 k\u03A9 reference for this part");
  EXPECT_EQ(precision::ReferenceHint(0.0), "");
}

}  // namespace
