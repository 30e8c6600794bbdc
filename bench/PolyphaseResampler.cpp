// A rational polyphase converter: the rates in whole hertz, the ratio reduced
// to up/down factors L/M, one Kaiser-windowed sinc prototype of kTaps * L
// coefficients split into L phases of kTaps each. The pass band reaches 77 % of
// the lower Nyquist frequency (17 kHz at 44100 Hz, well above the 11025 Hz
// test tone) with a stop band below -80 dB.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "bench/Resampler.h"

namespace bench {
namespace {

constexpr size_t kTaps = 64;            // coefficients per phase
constexpr unsigned long kMaxUp = 4096;  // larger factors would need megabytes of table
constexpr double kPassShare = 0.77;
constexpr double kKaiserBeta = 8.0;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

struct Resampler::Impl {
  unsigned long inRate = 0, outRate = 0;
  unsigned long up = 0, down = 0;
  std::vector<double> phases;   // phase p's taps at [p * kTaps, (p + 1) * kTaps), newest first
  std::vector<double> history;  // 2 * kTaps: each sample stored twice, so a window is contiguous
  size_t head = 0;              // where the next sample goes (and again at head + kTaps)
  unsigned long t = 0;          // next output's position after the newest sample, in 1/up steps

  // The filter's delay is taken out: output k is the signal at input time
  // k * down / up, as the first output comes once the filter's centre has
  // reached the first input sample.
  void Clear() {
    std::fill(history.begin(), history.end(), 0.0);
    head = 0;
    t = up + kTaps / 2 * up;
  }
  bool Build() {
    const unsigned long g = std::gcd(inRate, outRate);
    up = outRate / g;
    down = inRate / g;
    if (up > kMaxUp) return false;
    const size_t length = kTaps * up;
    const double cutoff = kPassShare * 0.5 * static_cast<double>(std::min(inRate, outRate)) /
                          (static_cast<double>(inRate) * static_cast<double>(up));
    const double centre = static_cast<double>(kTaps / 2 * up);  // a whole number of steps
    const double norm = BesselI0(kKaiserBeta);
    std::vector<double> prototype(length);
    for (size_t i = 0; i < length; ++i) {
      const double x = static_cast<double>(i) - centre;
      const double arg = 2.0 * cutoff * x;
      const double sinc =
          x == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
      const double r = x / centre;
      const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
      prototype[i] = 2.0 * cutoff * static_cast<double>(up) * sinc * window;
    }
    phases.assign(length, 0.0);
    for (unsigned long p = 0; p < up; ++p) {
      for (size_t j = 0; j < kTaps; ++j) phases[p * kTaps + j] = prototype[p + j * up];
    }
    history.assign(2 * kTaps, 0.0);
    return true;
  }
  double Output(unsigned long phase) const {
    // history[head + kTaps - 1] is the newest sample; walk back kTaps samples.
    const double* h = &phases[phase * kTaps];
    const double* x = &history[head + kTaps - 1];
    double sum = 0.0;
    for (size_t j = 0; j < kTaps; ++j) sum += h[j] * *(x - j);
    return sum;
  }
  void Push(double v) {
    history[head] = v;
    history[head + kTaps] = v;
    head = (head + 1) % kTaps;
  }
};

Resampler::Resampler() : impl_(std::make_unique<Impl>()) {}
Resampler::~Resampler() = default;

bool Resampler::Reset(double inRate, double outRate) {
  Impl& s = *impl_;
  const double whole = 1e7;
  if (!(inRate >= 1.0 && inRate <= whole && outRate >= 1.0 && outRate <= whole) ||
      inRate != std::floor(inRate) || outRate != std::floor(outRate)) {
    s.up = 0;
    return false;
  }
  const auto in = static_cast<unsigned long>(inRate);
  const auto out = static_cast<unsigned long>(outRate);
  if (s.up == 0 || s.inRate != in || s.outRate != out) {
    s.inRate = in;
    s.outRate = out;
    if (!s.Build()) {
      s.up = 0;
      return false;
    }
  }
  s.Clear();
  return true;
}

void Resampler::Process(const double* in, size_t inCount, size_t& used, double* out, size_t outRoom,
                        size_t& made) {
  used = made = 0;
  Impl& s = *impl_;
  if (s.up == 0) return;
  for (;;) {
    while (s.t < s.up) {
      if (made == outRoom) return;
      out[made++] = s.Output(s.t);
      s.t += s.down;
    }
    if (used == inCount) return;
    s.Push(in[used++]);
    s.t -= s.up;
  }
}

}  // namespace bench
