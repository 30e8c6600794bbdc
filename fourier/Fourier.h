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
#include <vector>

namespace fourier {

inline constexpr uint8_t kWindowNone = 0;
inline constexpr uint8_t kWindowHamming = 1;
inline constexpr uint8_t kWindowBlackman = 2;

// Windows n samples into the work buffer and transforms them with angle 2*pi.
void WindowFFT(int32_t n, uint8_t kind, const int16_t* samples, double* outRe, double* outIm);

// Transforms n real values. A length that is not a power of two from 2 up gives
// n zero lines (none for n <= 0). `input` is not changed.
void FFT(int32_t n, const double* input, double angle, double* outRe, double* outIm);

// The butterflies that some lines of an n-point transform depend on, worked
// out once for lines that are wanted block after block. Line k of the output
// depends, after the stage of half-size h, only on the places whose index is
// k modulo 2h; the other butterflies of that stage can be left out.
class LinePlan {
 public:
  LinePlan() = default;
  // Lines outside [0, n) and repeated lines are left out; a length that is not
  // a power of two from 2 up keeps the lines, which then transform to 0.
  LinePlan(int32_t n, const int32_t* lines, int32_t count);

  int32_t length() const { return n_; }
  // The wanted lines, ascending.
  const std::vector<int32_t>& lines() const { return lines_; }
  // The butterflies of the stage of half-size h = 4 << stage, ascending: each
  // entry is the butterfly's place m in its block (0 <= m < h) shifted left by
  // two, with kLow set when its lower output (m) is used and kHigh when its
  // upper one (m + h) is. The first two stages are always run whole.
  static constexpr uint32_t kLow = 1;
  static constexpr uint32_t kHigh = 2;
  const uint32_t* StageBegin(int32_t stage) const { return entries_.data() + starts_[stage]; }
  const uint32_t* StageEnd(int32_t stage) const { return entries_.data() + starts_[stage + 1]; }

 private:
  int32_t n_ = 0;
  std::vector<int32_t> lines_;
  std::vector<uint32_t> entries_;
  std::vector<uint32_t> starts_;
};

// The plan's lines of WindowFFT(plan.length(), kind, samples, ...), each the
// same bit for bit on every path, into outRe[line] and outIm[line]; the
// other places of the arrays are not written.
void WindowFFTLines(const LinePlan& plan, uint8_t kind, const int16_t* samples, double* outRe,
                    double* outIm);
// The same for FFT(plan.length(), input, angle, ...).
void FFTLines(const LinePlan& plan, const double* input, double angle, double* outRe,
              double* outIm);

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
