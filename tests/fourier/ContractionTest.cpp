// Every target that computes readings is built without floating-point
// contraction: a * b + c must round the product before the sum, as the
// transform's recurrence and the analysis are written. A build that fuses them
// (-mfma or -march=native with contraction on) gives other readings.

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Hidden from the optimiser, so the products below are computed at run time
// with this translation unit's flags.
volatile double g_a = 1.0 + 0x1p-30;
volatile double g_b = 1.0 - 0x1p-30;
volatile double g_c = -1.0;

// The shape of the transform's recurrence, on its own so that nothing else is
// shared with the two-step value below.
[[gnu::noinline]] double MultiplyAdd(double a, double b, double c) {
  return a * b + c;
}

}  // namespace

TEST(ContractionTest, ProductsAreRoundedBeforeTheyAreAdded) {
  const double a = g_a, b = g_b, c = g_c;
  // a * b = 1 - 2^-60 exactly; rounded to double it is 1, so the two-step
  // value is 0, while one rounding of the whole keeps -2^-60.
  ASSERT_EQ(std::fma(a, b, c), -0x1p-60);
  volatile double product = a * b;
  const double twoStep = product + c;
  EXPECT_EQ(twoStep, 0.0);

  EXPECT_EQ(MultiplyAdd(a, b, c), twoStep) << "a * b + c was fused into one rounding";
}
