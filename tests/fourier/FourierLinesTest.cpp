// The transform of a few lines against the whole transform, bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fourier/Fourier.h"

using namespace fourier;

namespace {

constexpr double kPi = std::numbers::pi;
// What the places that must not be written hold.
constexpr double kUntouched = 12345.5;

const char* PathName(ButterflyPath path) {
  switch (path) {
    case ButterflyPath::kAvx2:
      return "avx2";
    case ButterflyPath::kSse2:
      return "sse2";
    default:
      return "plain";
  }
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The sets of lines an n-point transform is asked for: every line, the
// analysis's run of 41 around a tone, one line, the ends and the middle, and
// random subsets (sparse and dense).
std::vector<std::vector<int32_t>> LineSets(int32_t n, std::mt19937& rng) {
  std::vector<std::vector<int32_t>> sets;
  std::vector<int32_t> all(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) all[static_cast<size_t>(k)] = k;
  sets.push_back(all);
  std::uniform_int_distribution<int32_t> line(0, n - 1);
  std::vector<int32_t> run;
  const int32_t from = line(rng);
  for (int32_t k = from - 20; k <= from + 20; ++k) run.push_back(((k % n) + n) % n);
  sets.push_back(run);
  sets.push_back({line(rng)});
  sets.push_back({0, n / 2, n - 1});
  for (int32_t count : {5, n / 3 + 1}) {
    std::vector<int32_t> some;
    for (int32_t i = 0; i < count; ++i) some.push_back(line(rng));
    sets.push_back(some);
  }
  return sets;
}

// Runs on each butterfly path this CPU has, one after another.
class FourierLinesTest : public ::testing::TestWithParam<ButterflyPath> {
 protected:
  void SetUp() override {
    ReleaseFFTBuffers();
    if (!UseButterflyPath(GetParam())) GTEST_SKIP() << PathName(GetParam()) << " not on this CPU";
  }
  void TearDown() override {
    UseFastestButterflyPath();
    ReleaseFFTBuffers();
  }
};

// Every wanted line has the whole transform's bits; no other place is written.
void ExpectLines(const LinePlan& plan, const std::vector<double>& wantRe,
                 const std::vector<double>& wantIm, const std::vector<double>& gotRe,
                 const std::vector<double>& gotIm) {
  std::vector<bool> wanted(gotRe.size(), false);
  for (int32_t k : plan.lines()) wanted[static_cast<size_t>(k)] = true;
  for (size_t k = 0; k < gotRe.size(); ++k) {
    if (wanted[k]) {
      ASSERT_TRUE(SameBits(gotRe[k], wantRe[k]) && SameBits(gotIm[k], wantIm[k]))
          << "line " << k << ": " << gotRe[k] << " " << gotIm[k] << " against " << wantRe[k] << " "
          << wantIm[k];
    } else {
      ASSERT_TRUE(gotRe[k] == kUntouched && gotIm[k] == kUntouched) << "line " << k << " written";
    }
  }
}

}  // namespace

TEST_P(FourierLinesTest, WindowedLinesBitIdenticalToTheWholeTransform) {
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  // Up and down again: the work areas of the longer lengths serve the shorter.
  std::vector<int32_t> lengths;
  for (int32_t n = 2; n <= 32768; n *= 2) lengths.push_back(n);
  for (int32_t n = 16384; n >= 2; n /= 4) lengths.push_back(n);
  for (int32_t n : lengths) {
    for (uint8_t kind : {kWindowBlackman, kWindowNone, kWindowHamming}) {
      const size_t len = static_cast<size_t>(n);
      std::vector<int16_t> samples(len);
      for (int16_t& s : samples) s = static_cast<int16_t>(sample(rng));
      samples[0] = -32768;
      std::vector<double> wantRe(len), wantIm(len);
      WindowFFT(n, kind, samples.data(), wantRe.data(), wantIm.data());
      for (const std::vector<int32_t>& lines : LineSets(n, rng)) {
        SCOPED_TRACE(::testing::Message() << n << " kind " << static_cast<int>(kind) << ", "
                                          << lines.size() << " lines from " << lines[0]);
        const LinePlan plan(n, lines.data(), static_cast<int32_t>(lines.size()));
        std::vector<double> gotRe(len, kUntouched), gotIm(len, kUntouched);
        WindowFFTLines(plan, kind, samples.data(), gotRe.data(), gotIm.data());
        ExpectLines(plan, wantRe, wantIm, gotRe, gotIm);
      }
    }
  }
}

// Any real input, exact zeros of both signs among it, and other angles.
TEST_P(FourierLinesTest, LinesOfRealValuesBitIdenticalAtEveryAngle) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> value(-32768.0, 32767.0);
  for (int32_t n = 2; n <= 8192; n *= 2) {
    for (double angle : {2 * kPi, -2 * kPi, 1.0}) {
      const size_t len = static_cast<size_t>(n);
      std::vector<double> in(len);
      for (size_t i = 0; i < len; ++i) in[i] = i % 7 == 3 ? (i % 2 ? -0.0 : 0.0) : value(rng);
      std::vector<double> wantRe(len), wantIm(len);
      FFT(n, in.data(), angle, wantRe.data(), wantIm.data());
      for (const std::vector<int32_t>& lines : LineSets(n, rng)) {
        SCOPED_TRACE(::testing::Message() << n << " angle " << angle << ", " << lines.size()
                                          << " lines from " << lines[0]);
        const LinePlan plan(n, lines.data(), static_cast<int32_t>(lines.size()));
        std::vector<double> gotRe(len, kUntouched), gotIm(len, kUntouched);
        FFTLines(plan, in.data(), angle, gotRe.data(), gotIm.data());
        ExpectLines(plan, wantRe, wantIm, gotRe, gotIm);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FourierLinesTest,
                         ::testing::Values(ButterflyPath::kPlain, ButterflyPath::kSse2,
                                           ButterflyPath::kAvx2),
                         [](const auto& p) { return std::string(PathName(p.param)); });

TEST(LinePlanTest, KeepsEachLineOnceAndOnlyTheButterfliesItNeeds) {
  const int32_t lines[] = {700, -1, 5, 1024, 700, 1023};
  const LinePlan plan(1024, lines, 6);
  EXPECT_EQ(plan.length(), 1024);
  EXPECT_EQ(plan.lines(), (std::vector<int32_t>{5, 700, 1023}));

  // One line needs one butterfly of each stage, and of it one output: line
  // 700 after the stage of half-size h is the place 700 mod 2h.
  const int32_t one = 700;
  const LinePlan single(1024, &one, 1);
  int32_t stage = 0;
  for (uint32_t h = 4; h < 1024; h *= 2, ++stage) {
    SCOPED_TRACE(h);
    ASSERT_EQ(single.StageEnd(stage) - single.StageBegin(stage), 1);
    const uint32_t r = 700 % (2 * h);
    EXPECT_EQ(*single.StageBegin(stage), (r % h) << 2 | (r < h ? LinePlan::kLow : LinePlan::kHigh));
  }

  // Two lines h apart share the butterfly of the stage of half-size h.
  const int32_t pair[] = {3, 3 + 64};
  const LinePlan shared(1024, pair, 2);
  const int32_t stage64 = 4;  // h = 4 << 4
  ASSERT_EQ(shared.StageEnd(stage64) - shared.StageBegin(stage64), 1);
  EXPECT_EQ(*shared.StageBegin(stage64), 3u << 2 | LinePlan::kLow | LinePlan::kHigh);
}

TEST(LinePlanTest, LengthsThatAreNotPowersOfTwoGiveZeroLinesAndNoPlanWritesNothing) {
  const int32_t lines[] = {0, 3, 11};
  const std::vector<int16_t> samples(12, 1000);
  const std::vector<double> values(12, 1000.0);
  std::vector<double> re(12, kUntouched), im(12, kUntouched);
  const LinePlan plan(12, lines, 3);
  WindowFFTLines(plan, kWindowBlackman, samples.data(), re.data(), im.data());
  for (int32_t k = 0; k < 12; ++k) {
    const bool wanted = k == 0 || k == 3 || k == 11;
    EXPECT_EQ(re[static_cast<size_t>(k)], wanted ? 0.0 : kUntouched) << k;
    EXPECT_EQ(im[static_cast<size_t>(k)], wanted ? 0.0 : kUntouched) << k;
  }
  re.assign(12, kUntouched);
  FFTLines(plan, values.data(), 2 * kPi, re.data(), im.data());
  EXPECT_EQ(re[3], 0.0);

  // No lines at a valid length: nothing is computed or written.
  const LinePlan none(8, lines, 0);
  std::vector<double> r8(8, kUntouched), i8(8, kUntouched);
  WindowFFTLines(none, kWindowHamming, samples.data(), r8.data(), i8.data());
  for (size_t k = 0; k < 8; ++k) EXPECT_TRUE(r8[k] == kUntouched && i8[k] == kUntouched) << k;
}
