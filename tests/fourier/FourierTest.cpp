#include "fourier/Fourier.h"
#include "fourier/Trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace fourier;

namespace {

constexpr double kPi = std::numbers::pi;

// Real and imaginary parts in two arrays of equal length, as the transform takes them. A fill such
// as 99.0 marks elements the transform has not written.
struct Spectrum {
  std::vector<double> re, im;
  explicit Spectrum(size_t n, double fill = 0.0) : re(n, fill), im(n, fill) {}
};

// The defining sum with a positive exponent, evaluated directly.
std::complex<double> NaiveLine(const std::vector<double>& x, size_t k) {
  const double n = static_cast<double>(x.size());
  std::complex<double> sum = 0.0;
  for (size_t j = 0; j < x.size(); ++j) {
    // The index product is reduced modulo the length before it becomes an angle, so the phase
    // stays below one turn and large j * k cost no accuracy. With 16 samples, j = 5 and k = 7 give
    // 35 % 16 = 3, the same point of the circle.
    const double phase = 2.0 * kPi * static_cast<double>((j * k) % x.size()) / n;
    sum += x[j] * std::polar(1.0, phase);
  }
  return sum;
}

// Releases the work buffers on both sides of a test, so a test that reads the buffer length starts
// from zero whatever ran before it.
class FourierTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseFFTBuffers(); }
  void TearDown() override { ReleaseFFTBuffers(); }
};

}  // namespace

TEST_F(FourierTest, PowerOfTwoAndBitHelpers) {
  EXPECT_FALSE(IsPowerOfTwo(1));
  EXPECT_FALSE(IsPowerOfTwo(0));
  EXPECT_FALSE(IsPowerOfTwo(-2));
  EXPECT_FALSE(IsPowerOfTwo(6));
  EXPECT_FALSE(IsPowerOfTwo(INT32_MIN));  // 2^31 as a bit pattern, but negative
  EXPECT_TRUE(IsPowerOfTwo(2));
  EXPECT_TRUE(IsPowerOfTwo(16384));
  EXPECT_TRUE(IsPowerOfTwo(1 << 30));

  // The result is the index of the lowest set bit, which equals log2 only for a power of two:
  // 16384 is 2^14, while 12 is 0b1100 and gives 2. Check the length with IsPowerOfTwo before
  // relying on it.
  EXPECT_EQ(NumberOfBitsNeeded(2), 1);
  EXPECT_EQ(NumberOfBitsNeeded(16384), 14);
  EXPECT_EQ(NumberOfBitsNeeded(12), 2);  // lowest set bit

  EXPECT_EQ(ReverseBits(1, 4), 8u);
  EXPECT_EQ(ReverseBits(0b0110, 4), 0b0110u);
  EXPECT_EQ(ReverseBits(0b0011, 5), 0b11000u);
  EXPECT_EQ(ReverseBits(0xFFu, 3), 0b111u);  // only the lowest bits count
}

TEST_F(FourierTest, LengthsThatAreNotPowersOfTwoGiveZeroLines) {
  for (int32_t n : {1, 3, 6, 100}) {
    SCOPED_TRACE(n);
    // One element more than the length, so that a write just past the end shows up in the guard
    // value.
    std::vector<double> in(static_cast<size_t>(n) + 1, 7.0);
    Spectrum out(static_cast<size_t>(n) + 1, 99.0);
    FFT(n, in.data(), 2 * kPi, out.re.data(), out.im.data());
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(out.re[static_cast<size_t>(i)], 0.0);
      EXPECT_EQ(out.im[static_cast<size_t>(i)], 0.0);
    }
    EXPECT_EQ(out.re.back(), 99.0);  // nothing beyond n is written
    EXPECT_EQ(out.im.back(), 99.0);

    std::vector<int16_t> samples(static_cast<size_t>(n), 1000);
    Spectrum wout(static_cast<size_t>(n), 99.0);
    WindowFFT(n, kWindowBlackman, samples.data(), wout.re.data(), wout.im.data());
    for (size_t i = 0; i < wout.re.size(); ++i) EXPECT_EQ(wout.re[i], 0.0);
  }
  // For zero and negative lengths there is no line to clear, so the outputs keep their marker. The
  // null sample pointer passes only if the length is turned away before a sample is read.
  for (int32_t n : {0, -4}) {
    Spectrum out(4, 99.0);
    std::vector<double> in(4, 1.0);
    FFT(n, in.data(), 2 * kPi, out.re.data(), out.im.data());
    WindowFFT(n, kWindowNone, nullptr, out.re.data(), out.im.data());
    EXPECT_EQ(out.re[0], 99.0);
    EXPECT_EQ(out.im[0], 99.0);
  }
}

TEST_F(FourierTest, ConstantBlockHasOnlyTheZeroLine) {
  constexpr int32_t n = 16384;
  std::vector<int16_t> samples(n, -1234);
  Spectrum out(n);
  WindowFFT(n, kWindowNone, samples.data(), out.re.data(), out.im.data());
  EXPECT_NEAR(out.re[0], 16384.0 * -1234.0, 1e-6);
  EXPECT_NEAR(out.im[0], 0.0, 1e-6);
  double worst = 0.0;
  for (int32_t k = 1; k < n; ++k) {
    worst =
        std::max(worst, std::hypot(out.re[static_cast<size_t>(k)], out.im[static_cast<size_t>(k)]));
  }
  EXPECT_LT(worst, 1e-3);
}

TEST_F(FourierTest, CosineOfSixteenSamplesSitsAtLinesThreeAndThirteen) {
  std::vector<double> in(16);
  for (size_t j = 0; j < 16; ++j) in[j] = std::cos(2 * kPi * 3 * static_cast<double>(j) / 16);
  const std::vector<double> copy = in;
  Spectrum out(16);
  FFT(16, in.data(), 2 * kPi, out.re.data(), out.im.data());
  for (size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    const double expected = (k == 3 || k == 13) ? 8.0 : 0.0;
    EXPECT_NEAR(out.re[k], expected, 1e-12);
    EXPECT_NEAR(out.im[k], 0.0, 1e-12);
  }
  EXPECT_EQ(in, copy);  // the input is left as it was
}

TEST_F(FourierTest, MatchesTheDefiningSumWithAPositiveExponent) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int32_t n : {2, 4, 64, 1024}) {
    SCOPED_TRACE(n);
    std::vector<double> in(static_cast<size_t>(n));
    for (double& v : in) v = dist(rng);
    Spectrum out(static_cast<size_t>(n));
    FFT(n, in.data(), 2 * kPi, out.re.data(), out.im.data());
    for (size_t k = 0; k < in.size(); ++k) {
      const std::complex<double> want = NaiveLine(in, k);
      // The tolerance grows with the length because the sums do: 2e-9 at 2 samples, about 1e-6 at
      // 1024.
      ASSERT_NEAR(out.re[k], want.real(), 1e-9 * n) << "line " << k;
      ASSERT_NEAR(out.im[k], want.imag(), 1e-9 * n) << "line " << k;
    }
  }
  // A negative angle gives the conjugate spectrum of a real input.
  std::vector<double> in(32);
  for (double& v : in) v = dist(rng);
  Spectrum pos(32), neg(32);
  FFT(32, in.data(), 2 * kPi, pos.re.data(), pos.im.data());
  FFT(32, in.data(), -2 * kPi, neg.re.data(), neg.im.data());
  for (size_t k = 0; k < 32; ++k) {
    EXPECT_NEAR(neg.re[k], pos.re[k], 1e-12);
    EXPECT_NEAR(neg.im[k], -pos.im[k], 1e-12);
  }
}

// The impedance analysis reads a line's phase as the negative of the signal's
// and scales it by the window's mean value.
TEST_F(FourierTest, WindowedToneLineHasNegatedPhaseAndWindowGain) {
  constexpr int32_t n = 16384;
  constexpr double amplitude = 20000.0;
  constexpr double theta = 0.7;
  // A whole number of periods in the block, so the tone falls exactly on one line and does not
  // leak into others.
  constexpr int f = 364;
  std::vector<int16_t> samples(n);
  for (int32_t j = 0; j < n; ++j) {
    samples[static_cast<size_t>(j)] =
        static_cast<int16_t>(std::lround(amplitude * std::cos(2 * kPi * f * j / n + theta)));
  }
  struct Case {
    uint8_t kind;
    double mean;
  };
  for (const Case c :
       {Case{kWindowNone, 1.0}, Case{kWindowHamming, 0.54}, Case{kWindowBlackman, 0.42}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Spectrum out(n);
    WindowFFT(n, c.kind, samples.data(), out.re.data(), out.im.data());
    const std::complex<double> line(out.re[f], out.im[f]);
    // A cosine of amplitude A gives A * n / 2 on its line: 20000 * 8192 = 163840000. The cosine
    // terms of a window only move signal to lines one or two away, so this line keeps the constant
    // term as its factor; with Blackman it is 0.42 times as large.
    EXPECT_NEAR(std::abs(line) / (amplitude * n / 2 * c.mean), 1.0, 1e-4);
    EXPECT_NEAR(std::arg(line), -theta, 1e-4);
  }
}

// An impulse at position i puts the window's factor at i onto line 0.
TEST_F(FourierTest, WindowFactorsArePeriodicForms) {
  constexpr int32_t n = 64;
  auto factor = [&](uint8_t kind, int32_t i) {
    std::vector<int16_t> samples(n, 0);
    samples[static_cast<size_t>(i)] = 10000;
    Spectrum out(n);
    WindowFFT(n, kind, samples.data(), out.re.data(), out.im.data());
    return out.re[0] / 10000.0;
  };
  // At index 0 both cosines are 1, so Hamming gives 0.54 - 0.46 = 0.08 and Blackman 0.42 - 0.5 +
  // 0.08 = 0.
  EXPECT_NEAR(factor(kWindowHamming, 0), 0.08, 1e-12);
  EXPECT_NEAR(factor(kWindowBlackman, 0), 0.0, 1e-12);
  EXPECT_NEAR(factor(kWindowNone, 5), 1.0, 1e-12);
  EXPECT_NEAR(factor(kWindowHamming, n / 2), 1.0, 1e-12);  // peak at n/2, not (n-1)/2
  EXPECT_NEAR(factor(kWindowBlackman, n / 2), 1.0, 1e-12);
  EXPECT_NEAR(factor(kWindowHamming, n / 4), 0.54, 1e-12);
  // A quarter of the way in, the first cosine is 0 and the second, at twice the angle, is -1,
  // which leaves 0.42 - 0.08 = 0.34.
  EXPECT_NEAR(factor(kWindowBlackman, n / 4), 0.42 - 0.08, 1e-12);
  // The periodic form mirrors i onto n - i, so 1 pairs with 63 and index 0 has no partner. A
  // window stretched over n - 1 steps would pair 0 with 63 and fail here.
  for (int32_t i = 1; i < n / 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(factor(kWindowHamming, i), factor(kWindowHamming, n - i), 1e-12);
    EXPECT_NEAR(factor(kWindowBlackman, i), factor(kWindowBlackman, n - i), 1e-12);
  }
}

TEST_F(FourierTest, WorkBufferOnlyGrowsAndIsReleased) {
  EXPECT_EQ(WindowBufferLength(), 0);
  std::vector<int16_t> samples(1024, 3);
  Spectrum out(1024);
  WindowFFT(256, kWindowBlackman, samples.data(), out.re.data(), out.im.data());
  EXPECT_EQ(WindowBufferLength(), 256);
  WindowFFT(1024, kWindowBlackman, samples.data(), out.re.data(), out.im.data());
  EXPECT_EQ(WindowBufferLength(), 1024);
  // A shorter block must not shrink the buffer, so the length still reads 1024 after 16 samples.
  WindowFFT(16, kWindowNone, samples.data(), out.re.data(), out.im.data());
  EXPECT_EQ(WindowBufferLength(), 1024);
  EXPECT_NEAR(out.re[0], 16 * 3.0, 1e-12);  // the shorter block is transformed, not the old one
  ReleaseFFTBuffers();
  EXPECT_EQ(WindowBufferLength(), 0);
  ReleaseFFTBuffers();  // a second release is harmless
  EXPECT_EQ(WindowBufferLength(), 0);
  // After a release the next transform has to allocate again, and at its own length, not the
  // former 1024.
  WindowFFT(32, kWindowNone, samples.data(), out.re.data(), out.im.data());
  EXPECT_EQ(WindowBufferLength(), 32);
}

// The windowed transform is exactly the transform of the samples multiplied
// by the window's formula, whichever lengths and kinds came before.
TEST_F(FourierTest, WindowFFTIsBitIdenticalToTheWindowFormula) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> dist(-32768, 32767);
  struct Case {
    int32_t n;
    uint8_t kind;
  };
  // The order matters: lengths and kinds alternate and the first case returns later, so window
  // factors carried over from a call with another length or kind would show as a mismatch.
  for (const Case c :
       {Case{16384, kWindowBlackman}, Case{16384, kWindowHamming}, Case{512, kWindowHamming},
        Case{512, kWindowBlackman}, Case{16384, kWindowBlackman}, Case{64, kWindowNone}}) {
    SCOPED_TRACE(::testing::Message() << c.n << " kind " << static_cast<int>(c.kind));
    const size_t n = static_cast<size_t>(c.n);
    std::vector<int16_t> samples(n);
    for (int16_t& s : samples) s = static_cast<int16_t>(dist(rng));
    std::vector<double> windowed(n);
    for (size_t i = 0; i < n; ++i) {
      const double x = samples[i];
      const double di = static_cast<double>(i);
      const double dn = c.n;
      double w = 1.0;
      // Uses Cos and not std::cos, since a difference in the last bit of a factor would already
      // break the exact comparison below.
      if (c.kind == kWindowHamming) w = 0.54 - 0.46 * Cos(2 * kPi * di / dn);
      if (c.kind == kWindowBlackman)
        w = 0.42 - 0.5 * Cos(2 * kPi * di / dn) + 0.08 * Cos(4 * kPi * di / dn);
      windowed[i] = w * x;
    }
    Spectrum want(n), got(n);
    FFT(c.n, windowed.data(), 2 * kPi, want.re.data(), want.im.data());
    WindowFFT(c.n, c.kind, samples.data(), got.re.data(), got.im.data());
    // Vector equality compares values, so 0.0 and -0.0 count as equal here; SameBits is the
    // stricter check.
    ASSERT_EQ(got.re, want.re);
    ASSERT_EQ(got.im, want.im);
  }
}

namespace {

// Rounds a product on its own, whatever the compiler's flags, so the
// reference below cannot fuse a multiply into the following add.
double Rounded(double x) {
  volatile double v = x;
  return v;
}

// The transform exactly as the analysis defines it: bit-reversed copy, then
// per stage and per block the twiddle recurrence restarted at (1, 0).
void ReferenceFFT(int32_t n, const double* input, double angle, double* re, double* im) {
  const int32_t bits = NumberOfBitsNeeded(n);
  for (int32_t i = 0; i < n; ++i) {
    // Puts the input in the order that lets the stages work in place: with 8 samples, index 1
    // (001) goes to 4 (100). The length must be a power of two, and the outputs must not overlap
    // the input, which is still being read.
    const uint32_t j = ReverseBits(static_cast<uint32_t>(i), bits);
    re[j] = input[i];
    im[j] = 0.0;
  }
  int32_t half = 1;
  for (int32_t size = 2; size <= n; size *= 2) {
    const double delta = angle / size;
    // This is 1 - cos(delta) written with the half angle, which keeps its digits when delta is
    // small and the cosine is close to 1.
    const double alpha = 2.0 * std::sin(delta / 2.0) * std::sin(delta / 2.0);
    const double beta = std::sin(delta);
    for (int32_t s = 0; s < n; s += size) {
      // The twiddle restarts in each block, so rounding errors build up over at most half a block.
      // Carrying it on, or taking it from a table, would change the last bits.
      double c = 1.0, w = 0.0;
      for (int32_t m = 0; m < half; ++m) {
        // Pairs an element with the one half a block further on: for size 4 and s = 4, m = 1
        // combines 5 and 7.
        const int32_t j = s + m, k = j + half;
        const double tr = Rounded(c * re[k]) - Rounded(w * im[k]);
        const double ti = Rounded(c * im[k]) + Rounded(w * re[k]);
        // The upper element is written first, while re[j] and im[j] still hold their old values;
        // the lower one is then updated in place.
        re[k] = re[j] - tr;
        im[k] = im[j] - ti;
        re[j] = re[j] + tr;
        im[j] = im[j] + ti;
        // One step of rotation by delta. The decrease of c is held in t because the update of w
        // still needs the old c. For size 4 and a full turn, alpha and beta are 1, and (1, 0)
        // becomes (0, 1).
        const double t = Rounded(alpha * c) + Rounded(beta * w);
        w = w - (Rounded(alpha * w) - Rounded(beta * c));
        c = c - t;
      }
    }
    half = size;
  }
}

// These strings also become the parameterised test names, which GoogleTest requires to be unique.
// A new path without its own case would fall into the default and clash with "plain".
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

}  // namespace

namespace fourier {

// Found by argument-dependent lookup: the paths print as their names.
void PrintTo(ButterflyPath path, std::ostream* os) {
  *os << PathName(path);
}

}  // namespace fourier

namespace {

// Runs the transform on each butterfly path this CPU has, one after another.
class FourierPathTest : public FourierTest, public ::testing::WithParamInterface<ButterflyPath> {
 protected:
  void SetUp() override {
    FourierTest::SetUp();
    // A skip in SetUp leaves out the test body, but TearDown still runs.
    if (!UseButterflyPath(GetParam())) GTEST_SKIP() << PathName(GetParam()) << " not on this CPU";
  }
  void TearDown() override {
    // The selected path stays in force after the test, so the fastest one is put back for the
    // tests that follow.
    UseFastestButterflyPath();
    FourierTest::TearDown();
  }
};

// Values of a recorded block, with exact zeros of both signs among them.
std::vector<double> BlockValues(size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> dist(-32768.0, 32767.0);
  std::vector<double> v(n);
  // Zeros fall on indices 3, 10, 17 and so on, negative where the index is odd: 3 holds -0.0 and
  // 10 holds 0.0.
  for (size_t i = 0; i < n; ++i) v[i] = i % 7 == 3 ? (i % 2 ? -0.0 : 0.0) : dist(rng);
  return v;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // Comparing bytes tells -0.0 from 0.0, which == does not, so a path that loses the sign of a
  // zero fails.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST_P(FourierPathTest, BitIdenticalToTheDefiningRecurrenceAtEveryLength) {
  std::mt19937 rng(5);
  // Starts at 2, where there is a single butterfly, fewer than the four doubles an AVX2 register
  // holds, so the short lengths exercise the handling of partial vectors.
  for (int32_t n = 2; n <= 65536; n *= 2) {
    // The angle 1.0 is not a full turn, so twiddles fixed for a full circle, such as an exact
    // quarter turn, would give wrong bits.
    for (double angle : {2 * kPi, -2 * kPi, 1.0}) {
      SCOPED_TRACE(::testing::Message() << n << " angle " << angle);
      const std::vector<double> in = BlockValues(static_cast<size_t>(n), rng);
      Spectrum want(in.size()), got(in.size(), 99.0);
      ReferenceFFT(n, in.data(), angle, want.re.data(), want.im.data());
      FFT(n, in.data(), angle, got.re.data(), got.im.data());
      ASSERT_TRUE(SameBits(got.re, want.re));
      ASSERT_TRUE(SameBits(got.im, want.im));
    }
  }
}

// The fused window, copy and first stages give the same bits as windowing
// into a buffer and running the defining recurrence on it.
TEST_P(FourierPathTest, WindowedTransformBitIdenticalAtEveryLengthAndWindow) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> dist(-32768, 32767);
  for (int32_t n = 2; n <= 32768; n *= 2) {
    for (uint8_t kind : {kWindowBlackman, kWindowNone, kWindowHamming}) {
      SCOPED_TRACE(::testing::Message() << n << " kind " << static_cast<int>(kind));
      const size_t len = static_cast<size_t>(n);
      std::vector<int16_t> samples(len);
      for (int16_t& s : samples) s = static_cast<int16_t>(dist(rng));
      // The lowest 16-bit value, which has no positive counterpart, and a zero are in the block at
      // every length; at 2 samples they are the whole block.
      samples[0] = -32768;
      samples[len - 1] = 0;
      std::vector<double> windowed(len);
      for (size_t i = 0; i < len; ++i) {
        const double di = static_cast<double>(i), dn = n;
        double w = 1.0;
        if (kind == kWindowHamming) w = 0.54 - Rounded(0.46 * Cos(2 * kPi * di / dn));
        if (kind == kWindowBlackman) {
          w = 0.42 - Rounded(0.5 * Cos(2 * kPi * di / dn)) + Rounded(0.08 * Cos(4 * kPi * di / dn));
        }
        // This product is not part of a sum, so it needs no Rounded. Without a window the sample
        // is taken as it is.
        windowed[i] = kind == kWindowNone ? samples[i] : w * samples[i];
      }
      Spectrum want(len), got(len, 99.0);
      ReferenceFFT(n, windowed.data(), 2 * kPi, want.re.data(), want.im.data());
      WindowFFT(n, kind, samples.data(), got.re.data(), got.im.data());
      ASSERT_TRUE(SameBits(got.re, want.re));
      ASSERT_TRUE(SameBits(got.im, want.im));
    }
  }
}

// The list is fixed when tests are registered, before the CPU is asked, so paths it lacks appear
// as skipped and not as missing.
INSTANTIATE_TEST_SUITE_P(Paths, FourierPathTest,
                         ::testing::Values(ButterflyPath::kPlain, ButterflyPath::kSse2,
                                           ButterflyPath::kAvx2),
                         [](const auto& p) { return std::string(PathName(p.param)); });

TEST_F(FourierTest, FastestPathIsTheDefaultAndUnknownPathsAreRefused) {
  EXPECT_TRUE(HasButterflyPath(ButterflyPath::kPlain));
  EXPECT_TRUE(HasButterflyPath(ActiveButterflyPath()));
#if defined(__x86_64__)
  EXPECT_TRUE(HasButterflyPath(ButterflyPath::kSse2));  // every x86-64 has it
  EXPECT_NE(ActiveButterflyPath(), ButterflyPath::kPlain);
#endif
  // A refusal can only be provoked on a CPU without AVX2; elsewhere this part does nothing. A
  // refused request must leave the earlier selection in force.
  if (!HasButterflyPath(ButterflyPath::kAvx2)) {
    const ButterflyPath before = ActiveButterflyPath();
    EXPECT_FALSE(UseButterflyPath(ButterflyPath::kAvx2));
    EXPECT_EQ(ActiveButterflyPath(), before);
  }
}

namespace {

// Each thread has its own work buffers and tables, made on its first
// transform and freed when it ends; threads that come and go (the file
// analysis's workers) get the same bits as the thread that stays, and ending
// them frees what they made (the leak checker sees a cache never freed, the
// address sanitizer one freed twice).
TEST(FourierThreads, ThreadsThatComeAndGoTransformAlike) {
  constexpr int32_t n = 4096;
  std::vector<int16_t> samples(n);
  std::mt19937 rng(11);
  for (int16_t& v : samples) v = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
  std::vector<double> wantRe(n), wantIm(n);
  WindowFFT(n, kWindowHamming, samples.data(), wantRe.data(), wantIm.data());
  for (int round = 0; round < 40; ++round) {
    std::vector<std::vector<double>> re(4, std::vector<double>(n)), im(4, std::vector<double>(n));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Two lengths, so a thread's tables are made, dropped and made again.
        std::vector<double> scratchRe(n / 2), scratchIm(n / 2);
        WindowFFT(n / 2, kWindowBlackman, samples.data(), scratchRe.data(), scratchIm.data());
        WindowFFT(n, kWindowHamming, samples.data(), re[t].data(), im[t].data());
      });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
      ASSERT_EQ(std::memcmp(re[t].data(), wantRe.data(), n * sizeof(double)), 0) << round;
      ASSERT_EQ(std::memcmp(im[t].data(), wantIm.data(), n * sizeof(double)), 0) << round;
    }
  }
}

}  // namespace
