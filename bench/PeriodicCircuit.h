#pragma once
// The measuring circuit for a looped period: exact at every line of it.
//
// DividerFilter is exact at one tone. A multitone played as a looped period of
// N frames has its tones on the lines k rate / N, and for a signal of period N
// the filter with the N-periodic impulse response
//   h[m] = 1/N sum_k H(k rate / N) exp(+2 pi i k m / N),  m = 0 .. N-1,
// gives exactly the circular convolution, the analytic divider H at every line.
// It is a real FIR filter of N taps, run block by block by overlap-save with a
// transform of twice the period or more: any signal goes through it (the
// start of a sound, a change of volume), and a signal that repeats with the
// period comes out exact once the filter's memory holds only it.
//
// An analog divider's phase at half the rate is not that of a real filter
// there, and sampled as it is the taps would fall off only as 1/m on both
// sides: a change would ring through the whole period. Above `exactHz` (the
// top of the band the tones use) the response is therefore blended smoothly
// into its magnitude, real at half the rate; the taps then die out within a
// few dozen frames on both sides of the present. So that the filter needs no
// frames from the future, both inputs are delayed by kLeadFrames: the drive
// as it reaches the right input, and the junction (its response times
// exp(-2 pi i f kLeadFrames / rate)); their ratio is the divider at every line.
//
// Not thread-safe; a value (copied for the bench's recording again).

#include <complex>
#include <functional>
#include <vector>

namespace bench {

class PeriodicCircuit {
 public:
  static constexpr int kLeadFrames = 32;

  // The response for a period of `frames` (a power of two from 128 to 65536)
  // at `rate`; `response(hz)` is the divider at hz. Clears the history.
  // False (inactive) for another length.
  bool Design(int frames, double rate, const std::function<std::complex<double>(double)>& response,
              double exactHz = 20000.0);
  void Off() { frames_ = 0; }
  bool Active() const { return frames_ > 0; }
  int Frames() const { return frames_; }
  void Reset();
  // `n` input samples to `n` junction samples and the `n` input samples
  // kLeadFrames before them, in order (all three may be the same array).
  void Process(const double* in, double* junction, double* delayed, size_t n);

 private:
  struct Spectrum {
    size_t size = 0;
    std::vector<std::complex<double>> lines;
  };
  const Spectrum& SpectrumFor(size_t size);

  int frames_ = 0;
  std::vector<double> taps_;     // h[0 .. frames_ - 1]
  std::vector<double> history_;  // the last frames_ - 1 inputs, oldest first
  std::vector<Spectrum> spectra_;
  std::vector<std::complex<double>> work_;
};

// In-place radix-2 transform of `x` (a power of two long), exponent sign `sign`.
void Transform(std::vector<std::complex<double>>& x, int sign);

}  // namespace bench
