#include "fourier/Fourier.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace fourier {
namespace {

// The windowed samples of the last WindowFFT call. Allocated on first use and
// reused for every transform that fits, so the buffer cycle allocates nothing.
std::unique_ptr<double[]> WindowedInput;
int32_t WindowedInputLength = 0;

// The window's factors for the last (length, kind) windowed: the buffer cycle
// windows three blocks of one length with one window per buffer, so the
// cosines are worked out once. Each factor is computed exactly as it would be
// inline, so the windowed samples are the same bit for bit.
std::unique_ptr<double[]> WindowFactors;
int32_t WindowFactorsLength = 0;
uint8_t WindowFactorsKind = kWindowNone;

// The twiddle factors of every stage for the last (length, angle)
// transformed: the cosine row of the stage with half-size h at h - 1 of
// TwiddleCos, its sine row at h - 1 of TwiddleSin.
std::unique_ptr<double[]> TwiddleCos;
std::unique_ptr<double[]> TwiddleSin;
int32_t TwiddleLength = 0;
double TwiddleAngle = 0.0;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One block's butterflies: the lower half (re0, im0) with the upper half
// (re0 + half, im0 + half). The rows do not overlap the block, so the
// compiler may keep values in registers and work on several m at once; each
// m still gets exactly the same operations.
void Butterflies(double* __restrict re0, double* __restrict im0, const double* __restrict twC,
                 const double* __restrict twW, int32_t half) {
  double* __restrict re1 = re0 + half;
  double* __restrict im1 = im0 + half;
  for (int32_t m = 0; m < half; ++m) {
    const double tr = twC[m] * re1[m] - twW[m] * im1[m];
    const double ti = twC[m] * im1[m] + twW[m] * re1[m];
    re1[m] = re0[m] - tr;
    im1[m] = im0[m] - ti;
    re0[m] = re0[m] + tr;
    im0[m] = im0[m] + ti;
  }
}

// Works out the twiddle factors of all stages with the rotation recurrence,
// restarted at (1, 0) for each stage; every block of a stage starts the
// recurrence afresh at (1, 0) too, so it meets exactly these factors.
void BuildTwiddles(int32_t n, double angle) {
  TwiddleCos = std::make_unique<double[]>(static_cast<size_t>(n));
  TwiddleSin = std::make_unique<double[]>(static_cast<size_t>(n));
  TwiddleLength = n;
  TwiddleAngle = angle;
  for (int64_t size = 2; size <= n; size *= 2) {
    const auto half = static_cast<int32_t>(size / 2);
    const double delta = angle / static_cast<double>(size);
    const double s2 = std::sin(delta / 2.0);
    const double alpha = 2.0 * s2 * s2;
    const double beta = std::sin(delta);
    double* twC = TwiddleCos.get() + (half - 1);
    double* twW = TwiddleSin.get() + (half - 1);
    double c = 1.0;
    double w = 0.0;
    for (int32_t m = 0; m < half; ++m) {
      twC[m] = c;
      twW[m] = w;
      const double t = alpha * c + beta * w;
      w = w - (alpha * w - beta * c);
      c = c - t;
    }
  }
}

double WindowFactor(uint8_t kind, int32_t i, int32_t n) {
  const double di = static_cast<double>(i);
  const double dn = static_cast<double>(n);
  // Periodic windows (denominator n): the block is one period of a repeating
  // signal, so the window must be too.
  switch (kind) {
    case kWindowHamming:
      return 0.54 - 0.46 * std::cos(kTwoPi * di / dn);
    case kWindowBlackman:
      return 0.42 - 0.5 * std::cos(kTwoPi * di / dn) + 0.08 * std::cos(2.0 * kTwoPi * di / dn);
    default:
      return 1.0;
  }
}

const double* FactorsFor(uint8_t kind, int32_t n) {
  if (WindowFactors == nullptr || WindowFactorsLength != n || WindowFactorsKind != kind) {
    WindowFactors = std::make_unique<double[]>(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      WindowFactors[static_cast<size_t>(i)] = WindowFactor(kind, i, n);
    WindowFactorsLength = n;
    WindowFactorsKind = kind;
  }
  return WindowFactors.get();
}

}  // namespace

bool IsPowerOfTwo(int32_t n) {
  // Doubling from 2 in 64 bits reaches 2^31 without overflow; 1 is not a
  // transform length.
  int64_t p = 2;
  for (int i = 0; i < 31; ++i) {
    if (n == p) return true;
    p *= 2;
  }
  return false;
}

int32_t NumberOfBitsNeeded(int32_t n) {
  const auto u = static_cast<uint32_t>(n);
  for (int32_t i = 0; i < 32; ++i) {
    if ((u >> i) & 1u) return i;
  }
  return 0;
}

uint32_t ReverseBits(uint32_t index, int32_t bits) {
  uint32_t rev = 0;
  for (int32_t i = 0; i < bits; ++i) {
    rev = (rev << 1) | (index & 1u);
    index >>= 1;
  }
  return rev;
}

void ReleaseFFTBuffers() {
  if (WindowedInputLength > 0) {
    WindowedInput.reset();
    WindowedInputLength = 0;
  }
  WindowFactors.reset();
  WindowFactorsLength = 0;
  TwiddleCos.reset();
  TwiddleSin.reset();
  TwiddleLength = 0;
}

int32_t WindowBufferLength() {
  return WindowedInputLength;
}

void FFT(int32_t n, const double* input, double angle, double* outRe, double* outIm) {
  if (!IsPowerOfTwo(n) || n < 2) {
    for (int32_t i = 0; i < n; ++i) {
      outRe[i] = 0.0;
      outIm[i] = 0.0;
    }
    return;
  }
  // Bit-reversed copy, read in reversed order and written in order (the
  // reversal is its own inverse), with the index reversed without branches.
  const int32_t bits = NumberOfBitsNeeded(n);
  for (int32_t j = 0; j < n; ++j) {
    uint32_t r = static_cast<uint32_t>(j);
    r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
    r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
    r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
    r = ((r >> 8) & 0x00FF00FFu) | ((r & 0x00FF00FFu) << 8);
    r = (r >> 16) | (r << 16);
    outRe[j] = input[r >> (32 - bits)];
    outIm[j] = 0.0;
  }

  // Twiddle factors come from a rotation recurrence restarted at (1, 0) in
  // every block, not from a sine and cosine per factor. The recurrence gives
  // the same factor for position m in every block of a stage and in every
  // transform of the same length and angle, so the factors are worked out
  // once and kept: the same butterflies with the same factors, hence the
  // same result bit for bit.
  if (TwiddleLength != n || TwiddleAngle != angle || !TwiddleCos) BuildTwiddles(n, angle);
  for (int64_t size = 2; size <= n; size *= 2) {
    const auto half = static_cast<int32_t>(size / 2);
    const double* twC = TwiddleCos.get() + (half - 1);
    const double* twW = TwiddleSin.get() + (half - 1);
    for (int64_t s = 0; s < n; s += size) Butterflies(outRe + s, outIm + s, twC, twW, half);
  }
}

void WindowFFT(int32_t n, uint8_t kind, const int16_t* samples, double* outRe, double* outIm) {
  if (n > WindowedInputLength) {
    ReleaseFFTBuffers();
    WindowedInput = std::make_unique<double[]>(static_cast<size_t>(n));
    WindowedInputLength = n;
  }
  double* in = WindowedInput.get();
  if (kind == kWindowHamming || kind == kWindowBlackman) {
    const double* w = n > 0 ? FactorsFor(kind, n) : nullptr;
    for (int32_t i = 0; i < n; ++i) in[i] = w[i] * static_cast<double>(samples[i]);
  } else {
    for (int32_t i = 0; i < n; ++i) in[i] = static_cast<double>(samples[i]);
  }
  FFT(n, in, kTwoPi, outRe, outIm);
}

}  // namespace fourier
