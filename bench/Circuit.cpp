#include "bench/Circuit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace bench {
namespace {

// Polynomial in p = s / w0, lowest power first.
using Poly = std::vector<double>;

Poly Add(const Poly& a, const Poly& b) {
  Poly r(std::max(a.size(), b.size()), 0.0);
  for (size_t i = 0; i < a.size(); ++i) r[i] += a[i];
  for (size_t i = 0; i < b.size(); ++i) r[i] += b[i];
  return r;
}

Poly Mul(const Poly& a, const Poly& b) {
  if (a.empty() || b.empty()) return {};
  Poly r(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
  return r;
}

Poly Scale(const Poly& a, double k) {
  Poly r = a;
  for (double& c : r) c *= k;
  return r;
}

void Trim(Poly& a) {
  while (!a.empty() && a.back() == 0.0) a.pop_back();
}

// An impedance num/den; den == 0 is an open circuit, num == 0 a short.
struct Rational {
  Poly num, den;
};

Rational Series(const Rational& x, const Rational& y) {
  return {Add(Mul(x.num, y.den), Mul(y.num, x.den)), Mul(x.den, y.den)};
}

Rational Parallel(const Rational& x, const Rational& y) {
  return {Mul(x.num, y.num), Add(Mul(x.num, y.den), Mul(y.num, x.den))};
}

Rational Resistance(double ohm) {
  return {{ohm}, {1.0}};
}
// 1 / (s C) = 1 / (p w0 C); a zero capacitance is an open circuit.
Rational CapacitiveReactance(double farad, double w0) {
  return {{1.0}, {0.0, w0 * farad}};
}
// s L = p w0 L
Rational InductiveReactance(double henry, double w0) {
  return {{0.0, w0 * henry}, {1.0}};
}
Rational OpenCircuit() {
  return {{1.0}, {0.0}};
}

Rational ComponentRational(const Dut& dut, double w0) {
  switch (dut.kind) {
    case DutKind::kOpen:
      return OpenCircuit();
    case DutKind::kShort:
      return Resistance(0.0);
    case DutKind::kResistor:
      return Resistance(dut.value);
    case DutKind::kCapacitor:
      return Series(Resistance(dut.series), CapacitiveReactance(dut.value, w0));
    case DutKind::kInductor:
      return Series(Resistance(dut.series), InductiveReactance(dut.value, w0));
    case DutKind::kNetwork: {
      // At the tone any network is a resistance in series with one inductance
      // or one capacitance; the filter is exact there, as for a single part,
      // and stays of low order whatever the network.
      const std::complex<double> z = ComponentImpedance(dut, w0 / (2.0 * std::numbers::pi));
      if (std::isinf(z.real())) return OpenCircuit();
      const Rational r = Resistance(z.real());
      if (z.imag() > 0.0) return Series(r, InductiveReactance(z.imag() / w0, w0));
      if (z.imag() < 0.0) return Series(r, CapacitiveReactance(-1.0 / (w0 * z.imag()), w0));
      return r;
    }
  }
  return OpenCircuit();
}

std::complex<double> Evaluate(const Poly& a, std::complex<double> x) {
  std::complex<double> r = 0.0;
  for (size_t i = a.size(); i-- > 0;) r = r * x + a[i];
  return r;
}

}  // namespace

DividerFilter::DividerFilter() {
  b_[0] = 1.0;
}

std::complex<double> InputImpedance::At(double hz) const {
  const std::complex<double> y(1.0 / ohms, 2.0 * std::numbers::pi * hz * farads);
  return 1.0 / y;
}

std::complex<double> InParallel(std::complex<double> z1, std::complex<double> z2) {
  if (std::isinf(z1.real())) return z2;
  if (std::isinf(z2.real())) return z1;
  return z1 * z2 / (z1 + z2);
}

namespace {

// At the tone any load is a resistance in series with one inductance or one
// capacitance: the filter stays exact there and of low order.
Rational EquivalentAtTone(std::complex<double> z, double w0) {
  if (std::isinf(z.real())) return OpenCircuit();
  const Rational r = Resistance(z.real());
  if (z.imag() > 0.0) return Series(r, InductiveReactance(z.imag() / w0, w0));
  if (z.imag() < 0.0) return Series(r, CapacitiveReactance(-1.0 / (w0 * z.imag()), w0));
  return r;
}

struct Coefficients {
  std::array<double, DividerFilter::kMaxOrder + 1> b{}, a{};
  int order = 0;
};

// The digital divider `series` over `load`, prewarped at the tone w0.
bool DesignDivider(const Rational& load, double series, double w0, double sampleRate,
                   Coefficients& out, std::string& error) {
  // H = Zload / (Rref + Zload) = num / (Rref den + num)
  Poly num = load.num;
  Poly den = Add(Scale(load.den, series), load.num);
  Trim(num);
  Trim(den);
  if (den.empty()) {
    error = "divider without denominator";
    return false;
  }
  const size_t order = std::max(num.size(), den.size()) - 1;
  if (order > static_cast<size_t>(DividerFilter::kMaxOrder)) {
    error = "divider order too high";
    return false;
  }
  num.resize(order + 1, 0.0);
  den.resize(order + 1, 0.0);

  // Bilinear substitution p = K (1 - x) / (1 + x), x = z^-1, K = 1 / tan(w0 T / 2):
  // multiply through by (1 + x)^order.
  const double k = 1.0 / std::tan(w0 / sampleRate / 2.0);
  Poly bz(order + 1, 0.0), az(order + 1, 0.0);
  double kPower = 1.0;
  for (size_t i = 0; i <= order; ++i) {
    Poly term{kPower};
    for (size_t j = 0; j < i; ++j) term = Mul(term, {1.0, -1.0});
    for (size_t j = i; j < order; ++j) term = Mul(term, {1.0, 1.0});
    bz = Add(bz, Scale(term, num[i]));
    az = Add(az, Scale(term, den[i]));
    kPower *= k;
  }
  const double a0 = az[0];
  out.b.fill(0.0);
  out.a.fill(0.0);
  for (size_t i = 0; i <= order; ++i) {
    out.b[i] = bz[i] / a0;
    out.a[i] = az[i] / a0;
  }
  out.order = static_cast<int>(order);
  return true;
}

}  // namespace

bool DividerFilter::Design(const Dut& dut, const Leads& leads, double referenceOhms, double toneHz,
                           double sampleRate, std::string& error,
                           const std::optional<InputImpedance>& input) {
  if (!(toneHz > 0.0 && toneHz < sampleRate / 2.0)) {
    error = "tone frequency outside 0 .. half the sample rate";
    return false;
  }
  const double w0 = 2.0 * std::numbers::pi * toneHz;
  Rational load;
  if (input) {
    load = EquivalentAtTone(InParallel(LoadImpedance(dut, leads, toneHz), input->At(toneHz)), w0);
  } else {
    // The stray capacitance's loss is a conductance w C tan(delta); it is taken
    // at the tone, where the filter is exact.
    Rational stray = OpenCircuit();
    if (leads.capacitance > 0.0) {
      stray = CapacitiveReactance(leads.capacitance, w0);
      if (leads.lossTangent > 0.0) {
        stray = Parallel(stray, Resistance(1.0 / (w0 * leads.capacitance * leads.lossTangent)));
      }
    }
    Rational branch = Series(ComponentRational(dut, w0), Resistance(leads.resistance));
    if (leads.inductance > 0.0) branch = Series(branch, InductiveReactance(leads.inductance, w0));
    load = Parallel(branch, stray);
  }
  Coefficients c;
  if (!DesignDivider(load, referenceOhms, w0, sampleRate, c, error)) return false;
  dut_ = dut;
  leads_ = leads;
  input_ = input;
  source_ = false;
  Adopt(c.b, c.a, c.order, referenceOhms, toneHz, sampleRate);
  return true;
}

bool DividerFilter::DesignSource(std::complex<double> load, double sourceOhms, double toneHz,
                                 double sampleRate, std::string& error) {
  if (!(toneHz > 0.0 && toneHz < sampleRate / 2.0)) {
    error = "tone frequency outside 0 .. half the sample rate";
    return false;
  }
  const double w0 = 2.0 * std::numbers::pi * toneHz;
  Coefficients c;
  if (!DesignDivider(EquivalentAtTone(load, w0), sourceOhms, w0, sampleRate, c, error)) {
    return false;
  }
  source_ = true;
  load_ = load;
  Adopt(c.b, c.a, c.order, sourceOhms, toneHz, sampleRate);
  return true;
}

void DividerFilter::Adopt(const Taps& b, const Taps& a, int order, double referenceOhms,
                          double toneHz, double sampleRate) {
  referenceOhms_ = referenceOhms;
  toneHz_ = toneHz;
  sampleRate_ = sampleRate;
  b_ = b;
  a_ = a;
  order_ = order;
  Reset();
}

void DividerFilter::ContinueFrom(const double* inputs, const double* outputs) {
  // In the transposed direct form, z_i = sum over k > i of
  // b_k x[n - k + i] - a_k y[n - k + i], x[n - m] being inputs[m - 1].
  for (int i = 0; i < order_; ++i) {
    double z = 0.0;
    for (int k = i + 1; k <= order_; ++k) {
      z += b_[k] * inputs[k - i - 1] - a_[k] * outputs[k - i - 1];
    }
    z_[i] = z;
  }
}

void DividerFilter::Reset() {
  z_.fill(0.0);
}

std::complex<double> DividerFilter::Response(double hz) const {
  const std::complex<double> x = std::polar(1.0, -2.0 * std::numbers::pi * hz / sampleRate_);
  Poly b(b_.begin(), b_.begin() + order_ + 1), a(a_.begin(), a_.begin() + order_ + 1);
  return Evaluate(b, x) / Evaluate(a, x);
}

std::complex<double> DividerFilter::AnalyticResponse(double hz) const {
  if (source_) return std::isinf(load_.real()) ? 1.0 : load_ / (referenceOhms_ + load_);
  std::complex<double> z = LoadImpedance(dut_, leads_, hz);
  if (input_) z = InParallel(z, input_->At(hz));
  if (std::isinf(z.real())) return 1.0;
  return z / (referenceOhms_ + z);
}

}  // namespace bench
