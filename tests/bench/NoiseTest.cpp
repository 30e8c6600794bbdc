// The bench's input noise: seeded, white, standard normal.

#include "bench/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<double> Draw(uint64_t seed, size_t n) {
  bench::GaussianNoise noise(seed);
  std::vector<double> v(n);
  for (size_t i = 0; i + 1 < n; i += 2) noise.NextPair(&v[i], &v[i + 1]);
  return v;
}

// P(|x| < k) for a standard normal value.
double Within(double k) {
  return std::erf(k / std::sqrt(2.0));
}

}  // namespace

TEST(GaussianNoise, SameSeedSameValuesOtherSeedOthers) {
  EXPECT_EQ(Draw(7, 1000), Draw(7, 1000));
  EXPECT_NE(Draw(7, 1000), Draw(8, 1000));
  bench::GaussianNoise a(7), b(9);
  b.Seed(7);  // seeding again starts the sequence afresh
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Normal(), b.Normal());
}

// Mean 0 and variance 1, and the shape of the normal law from the centre to
// beyond the base layer (3.44 sigma), each within 5 standard errors of 4
// million values.
TEST(GaussianNoise, LevelAndShapeOfTheNormalLaw) {
  constexpr size_t kN = 4'000'000;
  const std::vector<double> v = Draw(1, kN);
  double sum = 0, squares = 0, fourth = 0;
  for (double x : v) {
    sum += x;
    squares += x * x;
    fourth += x * x * x * x;
  }
  const double n = kN;
  EXPECT_NEAR(sum / n, 0.0, 5 / std::sqrt(n));
  EXPECT_NEAR(squares / n, 1.0, 5 * std::sqrt(2 / n));
  EXPECT_NEAR(fourth / n, 3.0, 5 * std::sqrt(96 / n));  // the fourth moment of a normal law

  for (double k : {0.25, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.44, 4.0}) {
    SCOPED_TRACE(k);
    double inside = 0, positive = 0;
    for (double x : v) {
      inside += std::fabs(x) < k;
      positive += x > k;
    }
    const double p = Within(k);
    EXPECT_NEAR(inside / n, p, 5 * std::sqrt(p * (1 - p) / n));
    const double q = (1 - p) / 2;  // each tail alone: the law is symmetric
    EXPECT_NEAR(positive / n, q, 5 * std::sqrt(q * (1 - q) / n) + 1 / n);
  }
}

// White: no correlation between neighbours at any small lag, nor between the
// two values of a pair (the two inputs).
TEST(GaussianNoise, WhiteAndIndependentPerInput) {
  constexpr size_t kN = 2'000'000;
  const std::vector<double> v = Draw(3, kN);
  const double bound = 5 / std::sqrt(static_cast<double>(kN / 2));
  for (size_t lag = 1; lag <= 8; ++lag) {
    SCOPED_TRACE(lag);
    // One input's own sequence (every second value) at this lag.
    double own = 0;
    size_t count = 0;
    for (size_t i = 0; i + 2 * lag < kN; i += 2, ++count) own += v[i] * v[i + 2 * lag];
    EXPECT_NEAR(own / count, 0.0, bound);
  }
  double across = 0;
  for (size_t i = 0; i + 1 < kN; i += 2) across += v[i] * v[i + 1];
  EXPECT_NEAR(across / (kN / 2), 0.0, bound);
}
