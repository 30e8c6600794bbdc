#pragma once
// Spectrum analysis: a windowed, iterative radix-2 FFT over 16-bit samples.
//
// X[k] = sum_j x[j] * exp(+i * angle * j * k / n), no scaling. WindowFFT passes
// angle = 2*pi, so the phase read from a line is the negative of the signal's.
// One work buffer per thread holds the window's factors for the last length
// and kind (the windowed samples go straight into the first stage); it only
// grows, and ReleaseFFTBuffers frees it, together with the twiddle rows kept
// for the last length and angle. Each thread that transforms has its own.
//
// The butterflies run on the fastest code this CPU has (AVX2, SSE2 or plain
// C++). Every path does the same operations in the same order, so the output
// is the same bit for bit on all of them.

#include <cstdint>

namespace fourier {

inline constexpr uint8_t kWindowNone = 0;
inline constexpr uint8_t kWindowHamming = 1;
inline constexpr uint8_t kWindowBlackman = 2;

// Windows n samples into the work buffer and transforms them with angle 2*pi.
void WindowFFT(int32_t n, uint8_t kind, const int16_t* samples, double* outRe, double* outIm);

// Transforms n real values. A length that is not a power of two from 2 up gives
// n zero lines (none for n <= 0). `input` is not changed.
void FFT(int32_t n, const double* input, double angle, double* outRe, double* outIm);

bool IsPowerOfTwo(int32_t n);
int32_t NumberOfBitsNeeded(int32_t n);
uint32_t ReverseBits(uint32_t index, int32_t bits);
void ReleaseFFTBuffers();

// The work buffer's length in doubles (0 when there is none).
int32_t WindowBufferLength();

enum class ButterflyPath : uint8_t { kPlain, kSse2, kAvx2 };

// Whether this build and CPU can run `path` (kPlain always).
bool HasButterflyPath(ButterflyPath path);
ButterflyPath ActiveButterflyPath();
// Runs every later transform, on every thread, on `path`; false and no change
// when it is not available. For comparing the paths.
bool UseButterflyPath(ButterflyPath path);
void UseFastestButterflyPath();

}  // namespace fourier
