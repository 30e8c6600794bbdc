#pragma once
// Spectrum analysis: a windowed, iterative radix-2 FFT over 16-bit samples.
//
// X[k] = sum_j x[j] * exp(+i * angle * j * k / n), no scaling. WindowFFT passes
// angle = 2*pi, so the phase read from a line is the negative of the signal's.
// One module-wide work buffer holds the windowed samples; it only grows, and
// ReleaseFFTBuffers frees it, together with the window factors and twiddle
// rows kept beside it for the last length used. Not thread-safe: used from
// one thread.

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

}  // namespace fourier
