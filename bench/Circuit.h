#pragma once
// The measuring circuit as a time-domain filter: the voltage at the junction
// of the reference resistor and the load, for a given drive voltage.
//
// The analytic divider is H(s) = Zload(s) / (Rref + Zload(s)), a rational
// function of s of order at most 2 (the load is built from R, L and C). It is
// made digital with the bilinear transform prewarped at the tone frequency f0:
//   s = w0 / tan(w0 T / 2) * (1 - z^-1) / (1 + z^-1),  w0 = 2 pi f0
// which maps z = exp(j w0 T) exactly onto s = j w0. The digital filter's
// response at the tone therefore equals the analytic divider to rounding
// error, whatever the component, and the bench measures the meter, not itself.
// Away from f0 the response is the bilinear approximation (frequency warped),
// which is of no concern: the meter reads one spectrum line.
//
// The polynomials are kept in the normalised variable p = s / w0, so the
// coefficients stay near unity for component values across many decades.

#include <array>
#include <complex>
#include <optional>
#include <string>

#include "bench/Dut.h"

namespace bench {

// A sound card input's own impedance: a resistance in parallel with a capacitance.
struct InputImpedance {
  double ohms = 0.0;    // above 0
  double farads = 0.0;  // 0: none
  std::complex<double> At(double hz) const;
  friend bool operator==(const InputImpedance&, const InputImpedance&) = default;
};

// z1 in parallel with z2; an infinite one (real part inf) is an open circuit.
std::complex<double> InParallel(std::complex<double> z1, std::complex<double> z2);

class DividerFilter {
 public:
  static constexpr int kMaxOrder = 4;

  // A pass-through (H = 1) until designed.
  DividerFilter();

  // Designs the filter for `sampleRate` so that it equals the divider exactly
  // at `toneHz`, and clears its state. False with the reason in `error`, the
  // filter as it was, for a tone outside 0 < toneHz < sampleRate / 2 (or a
  // divider the filter cannot hold).
  // With `input`, the junction is loaded by that impedance too (a sound card
  // input's own), and the filter is exact at the tone as before.
  bool Design(const Dut& dut, const Leads& leads, double referenceOhms, double toneHz,
              double sampleRate, std::string& error,
              const std::optional<InputImpedance>& input = std::nullopt);
  // A divider of `sourceOhms` over a load that is `load` at `toneHz`, exact
  // there (an output's source resistance and what it drives); clears the state.
  bool DesignSource(std::complex<double> load, double sourceOhms, double toneHz, double sampleRate,
                    std::string& error);
  // Sets the memory as if the present design had turned `inputs` into
  // `outputs` (most recent first, Order() of each): after a redesign for a
  // slightly different tone the output goes on from the signal's own history,
  // without the transient of a filter started at rest.
  void ContinueFrom(const double* inputs, const double* outputs);
  // Clears the filter's memory (the circuit at rest).
  void Reset();

  double Process(double x) {
    const double y = b_[0] * x + z_[0];
    for (int i = 0; i + 1 < order_; ++i) z_[i] = b_[i + 1] * x - a_[i + 1] * y + z_[i + 1];
    if (order_ > 0) z_[order_ - 1] = b_[order_] * x - a_[order_] * y;
    return y;
  }

  // The digital filter's response at `hz`.
  std::complex<double> Response(double hz) const;
  // The analytic divider Z/(Rref + Z) at `hz` for the design's component and
  // leads (and input); for a DesignSource, the divider at its tone.
  std::complex<double> AnalyticResponse(double hz) const;

  int Order() const { return order_; }
  double ToneHz() const { return toneHz_; }

 private:
  using Taps = std::array<double, kMaxOrder + 1>;
  // Takes a designed divider for the tone and rate and starts from rest.
  void Adopt(const Taps& b, const Taps& a, int order, double referenceOhms, double toneHz,
             double sampleRate);

  Taps b_{};
  Taps a_{};
  std::array<double, kMaxOrder> z_{};
  int order_ = 0;
  double sampleRate_ = 44100.0;
  double toneHz_ = 0.0;
  double referenceOhms_ = 10000.0;
  Dut dut_;
  Leads leads_;
  std::optional<InputImpedance> input_;
  bool source_ = false;  // DesignSource: load_ over referenceOhms_
  std::complex<double> load_;
};

}  // namespace bench
