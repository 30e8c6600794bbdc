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

constexpr double kTwoPi = 2.0 * std::numbers::pi;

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
  const int32_t bits = NumberOfBitsNeeded(n);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t j = ReverseBits(static_cast<uint32_t>(i), bits);
    outRe[j] = input[i];
    outIm[j] = 0.0;
  }

  // Twiddle factors come from a rotation recurrence restarted at (1, 0) in
  // every block: two sine calls per stage instead of a table or a sine and
  // cosine per factor.
  int32_t half = 1;
  for (int64_t size = 2; size <= n; size *= 2) {
    const double delta = angle / static_cast<double>(size);
    const double s2 = std::sin(delta / 2.0);
    const double alpha = 2.0 * s2 * s2;
    const double beta = std::sin(delta);
    for (int64_t s = 0; s < n; s += size) {
      double c = 1.0;
      double w = 0.0;
      for (int32_t m = 0; m < half; ++m) {
        const int64_t j = s + m;
        const int64_t k = j + half;
        const double tr = c * outRe[k] - w * outIm[k];
        const double ti = c * outIm[k] + w * outRe[k];
        outRe[k] = outRe[j] - tr;
        outIm[k] = outIm[j] - ti;
        outRe[j] = outRe[j] + tr;
        outIm[j] = outIm[j] + ti;
        const double t = alpha * c + beta * w;
        w = w - (alpha * w - beta * c);
        c = c - t;
      }
    }
    half = static_cast<int32_t>(size);
  }
}

void WindowFFT(int32_t n, uint8_t kind, const int16_t* samples, double* outRe, double* outIm) {
  if (n > WindowedInputLength) {
    ReleaseFFTBuffers();
    WindowedInput = std::make_unique<double[]>(static_cast<size_t>(n));
    WindowedInputLength = n;
  }
  double* in = WindowedInput.get();
  const double dn = static_cast<double>(n);
  for (int32_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(samples[i]);
    const double di = static_cast<double>(i);
    // Periodic windows (denominator n): the block is one period of a
    // repeating signal, so the window must be too.
    switch (kind) {
      case kWindowHamming:
        in[i] = (0.54 - 0.46 * std::cos(kTwoPi * di / dn)) * x;
        break;
      case kWindowBlackman:
        in[i] =
            (0.42 - 0.5 * std::cos(kTwoPi * di / dn) + 0.08 * std::cos(2.0 * kTwoPi * di / dn)) * x;
        break;
      default:
        in[i] = x;
        break;
    }
  }
  FFT(n, in, kTwoPi, outRe, outIm);
}

}  // namespace fourier
