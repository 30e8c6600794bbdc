/*
 * Turns a frequency response into FIR taps and runs sample blocks through them by overlap-save.
 * Design samples the response line by line and transforms it into taps_; Process then takes the
 * taps' transform from SpectrumFor at the size the block needs, and carries the last frames_ - 1
 * inputs over to the next call in history_. Until a Design succeeds, Process returns without
 * writing its outputs.
 */
#include "bench/PeriodicCircuit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bench {

// Nothing is scaled here: a forward and a backward pass together multiply by the length, so
// callers divide by it.
void Transform(std::vector<std::complex<double>>& x, int sign) {
  const size_t n = x.size();
  // j counts in bit-reversed order (for n = 8: 4, 2, 6, ...); swapping only when i < j keeps a
  // pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t half = 1; half < n; half <<= 1) {
    const double angle = sign * std::numbers::pi / static_cast<double>(half);
    for (size_t m = 0; m < half; ++m) {
      const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(m));
      for (size_t start = m; start < n; start += 2 * half) {
        const std::complex<double> t = w * x[start + half];
        x[start + half] = x[start] - t;
        x[start] += t;
      }
    }
  }
}

bool PeriodicCircuit::Design(int frames, double rate,
                             const std::function<std::complex<double>(double)>& response,
                             double exactHz) {
  frames_ = 0;
  if (frames < 4 * kLeadFrames || frames > 65536 || (frames & (frames - 1)) != 0 || !(rate > 0.0))
    return false;
  std::vector<std::complex<double>> h(frames);
  const int half = frames / 2;
  const int blendFrom =
      std::min(half - 1, static_cast<int>(std::ceil(exactHz * frames / rate)) + 1);
  for (int k = 0; k <= half; ++k) {
    // No tone at DC: the response just above it keeps the taps finite.
    std::complex<double> v = response(k == 0 ? rate / frames * 1e-3 : k * rate / frames);
    // A single line that is not finite would spoil all the taps.
    if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) v = 1.0;
    if (k > blendFrom) {
      const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (k - blendFrom) /
                                            static_cast<double>(half - blendFrom));
      v = (1.0 - w) * v + w * std::abs(v);
    }
    if (k == 0 || k == half) v = v.real();  // a real signal's lines there are real
    v *= std::polar(1.0, -2.0 * std::numbers::pi * k * kLeadFrames / frames);
    h[k] = v;
    if (k > 0 && k < half) h[frames - k] = std::conj(v);
  }
  Transform(h, +1);
  taps_.resize(frames);
  for (int m = 0; m < frames; ++m) taps_[m] = h[m].real() / frames;
  frames_ = frames;
  // The cached spectra belong to the old taps.
  spectra_.clear();
  Reset();
  return true;
}

void PeriodicCircuit::Reset() {
  history_.assign(frames_ > 0 ? frames_ - 1 : 0, 0.0);
}

// The reference holds only until a call adds another size, as push_back may move the entries.
// `size` must be at least frames_.
const PeriodicCircuit::Spectrum& PeriodicCircuit::SpectrumFor(size_t size) {
  for (const Spectrum& s : spectra_) {
    if (s.size == size) return s;
  }
  Spectrum s;
  s.size = size;
  s.lines.assign(size, 0.0);
  for (int m = 0; m < frames_; ++m) s.lines[m] = taps_[m];
  Transform(s.lines, -1);
  spectra_.push_back(std::move(s));
  return spectra_.back();
}

void PeriodicCircuit::Process(const double* in, double* junction, double* delayed, size_t n) {
  if (frames_ == 0 || n == 0) return;
  const size_t keep = history_.size();
  size_t size = 1;
  while (size < keep + n) size <<= 1;
  const Spectrum& spectrum = SpectrumFor(size);
  work_.assign(size, 0.0);
  for (size_t i = 0; i < keep; ++i) work_[i] = history_[i];
  for (size_t i = 0; i < n; ++i) work_[keep + i] = in[i];
  // The next history before the outputs (which may be `in`) are written.
  if (n >= keep) {
    for (size_t i = 0; i < keep; ++i) history_[i] = in[n - keep + i];
  } else {
    history_.erase(history_.begin(), history_.begin() + static_cast<long>(n));
    history_.insert(history_.end(), in, in + n);
  }
  // Taken before the transform overwrites work_; keep is at least 127, so the index cannot go
  // below zero.
  for (size_t i = 0; i < n; ++i) delayed[i] = work_[keep + i - kLeadFrames].real();
  Transform(work_, -1);
  for (size_t i = 0; i < size; ++i) work_[i] *= spectrum.lines[i];
  Transform(work_, +1);
  // Outputs keep .. keep + n - 1 of the circular convolution are the linear ones.
  for (size_t i = 0; i < n; ++i) junction[i] = work_[keep + i].real() / static_cast<double>(size);
}

}  // namespace bench
