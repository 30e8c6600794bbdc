#include "engine/precision/Uncertainty.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "engine/Texts.h"
#include "engine/precision/PrecisionMeter.h"

namespace precision {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSlopeStep = 1e-3;
// The loss tangent no lead's insulation exceeds at audio frequencies (PVC's
// is some 0.02 to 0.1).
constexpr double kMostLeadLossTangent = 0.1;

// The mean square of the Blackman window 0.42 - 0.5 cos + 0.08 cos 2x.
constexpr double kBlackmanMeanSquare = 0.42 * 0.42 + 0.5 * 0.5 / 2.0 + 0.08 * 0.08 / 2.0;

// The value the reading shows, from the real inputs in the order
// ExpandedUncertaintyPercent lays them out.
double ValueAt(const std::vector<double>& x, const Calibration& base, double hz,
               const ValueOf& value) {
  Calibration c = base;
  c.openRatio = Complex(x[2], x[3]);
  c.openRatioHigh = Complex(x[4], x[5]);
  c.shortRatioLow = Complex(x[6], x[7]);
  c.shortRatioHigh = Complex(x[8], x[9]);
  c.channelLow = Complex(x[10], x[11]);
  c.channelHigh = Complex(x[12], x[13]);
  c.referenceOhms = x[14];
  const Complex zm = ImpedanceFromRatio(Complex(x[0], x[1]), c.ChannelRatioAt(hz), c.referenceOhms);
  const Complex yo = c.OpenAdmittanceAt(hz) + Complex(x[15], 0.0);
  const Complex zx = Compensate(zm, c.ShortImpedanceAt(hz), yo);
  return value(zx);
}

void AddComplex(std::vector<Input>& inputs, Complex value, double sem, bool used) {
  const double sigma = used ? sem / std::sqrt(2.0) : 0.0;
  inputs.push_back({value.real(), sigma});
  inputs.push_back({value.imag(), sigma});
}

}  // namespace

double OpenConductanceSpread(const Calibration& c, double hz) {
  if (!c.hasOpen || c.hasOpenHigh || !(c.lowHz > 0.0) || hz == c.lowHz) return 0.0;
  // Between a conductance that stays (a resistance across the leads: a line
  // input's own) and one that grows with the frequency (a stray capacitance's
  // constant loss angle): that whole span either way of the one in use. Only
  // as much of the conductance as a cable's dielectric can lose grows so.
  const Complex y = c.OpenAdmittanceAt(c.lowHz);
  const double g = std::min(std::abs(y.real()), kMostLeadLossTangent * std::abs(y.imag()));
  return g * std::abs(hz / c.lowHz - 1.0) / std::sqrt(3.0);
}

double PropagatedSigma(const std::vector<Input>& inputs,
                       const std::function<double(const std::vector<double>&)>& f) {
  std::vector<double> x(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) x[i] = inputs[i].value;
  double sum = 0.0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const double sigma = inputs[i].sigma;
    if (!(sigma > 0.0)) continue;
    // The slope over a small part of the scatter: a linearised propagation,
    // which a wide scatter over a curved formula does not fold back.
    const double h = sigma * kSlopeStep;
    x[i] = inputs[i].value + h;
    const double up = f(x);
    x[i] = inputs[i].value - h;
    const double down = f(x);
    x[i] = inputs[i].value;
    const double share = (up - down) / (2.0 * h) * sigma;
    sum += share * share;
  }
  return std::sqrt(sum);
}

double QuantisationLineNoise(int frames) {
  if (frames <= 0) return 0.0;
  // Each sample carries an error uniform over one step: variance 1/12. The
  // line sums the windowed errors: variance sum(w^2) / 12.
  return std::sqrt(kBlackmanMeanSquare * static_cast<double>(frames) / 12.0);
}

double QuantisationRatioNoise(Complex left, Complex right, int frames) {
  const double l = std::abs(left);
  const double r = std::abs(right);
  if (!(l > 0.0) || !(r > 0.0)) return 0.0;
  const double line = QuantisationLineNoise(frames);
  return std::hypot(line / l, line / r);
}

double ExpandedUncertaintyPercent(const MeasuredValue& measured, const Calibration& calibration,
                                  double hz, Quantity quantity, bool series) {
  const Model model = series ? Model::kSeries : Model::kParallel;
  return ExpandedUncertaintyPercent(measured, calibration, hz, [&](Complex z) {
    return Describe(z, hz, quantity, model).primary;
  });
}

double ExpandedUncertaintyPercent(const MeasuredValue& measured, const Calibration& c, double hz,
                                  const ValueOf& value) {
  const double nominal =
      ValueAt({measured.ratio.ratio.real(), measured.ratio.ratio.imag(), c.openRatio.real(),
               c.openRatio.imag(), c.openRatioHigh.real(), c.openRatioHigh.imag(),
               c.shortRatioLow.real(), c.shortRatioLow.imag(), c.shortRatioHigh.real(),
               c.shortRatioHigh.imag(), c.channelLow.real(), c.channelLow.imag(),
               c.channelHigh.real(), c.channelHigh.imag(), c.referenceOhms, 0.0},
              c, hz, value);
  if (!std::isfinite(nominal) || nominal == 0.0) return kNaN;

  std::vector<Input> inputs;
  inputs.reserve(16);
  // The measured ratio: its scatter and, beside it, the quantisation noise.
  const RatioScatter& m = measured.ratio;
  // The buffers' scatter holds the rounding already where noise dithers it;
  // the resolution is the floor below which no scatter can be seen.
  const double q = measured.quantisation * std::abs(m.ratio) / std::sqrt(2.0);
  inputs.push_back({m.ratio.real(), std::max(m.sigmaRe, q)});
  inputs.push_back({m.ratio.imag(), std::max(m.sigmaIm, q)});
  const bool high = c.IsHigh(hz);
  AddComplex(inputs, c.openRatio, c.openRatioSem, c.hasOpen);
  AddComplex(inputs, c.openRatioHigh, c.openRatioHighSem, c.hasOpenHigh);
  AddComplex(inputs, c.shortRatioLow, c.shortRatioLowSem, c.hasShortLow && !high);
  AddComplex(inputs, c.shortRatioHigh, c.shortRatioHighSem, c.hasShortHigh && high);
  AddComplex(inputs, c.channelLow, c.channelLowSem, c.hasChannels);
  AddComplex(inputs, c.channelHigh, c.channelHighSem, c.hasChannels && high);
  // The reference's tolerance: a rectangular distribution of that half width.
  inputs.push_back({c.referenceOhms,
                    c.referenceOhms * std::max(0.0, measured.toleranceFraction) / std::sqrt(3.0)});
  inputs.push_back({0.0, OpenConductanceSpread(c, hz)});

  const double sigma = PropagatedSigma(
      inputs, [&](const std::vector<double>& x) { return ValueAt(x, c, hz, value); });
  if (!std::isfinite(sigma)) return kNaN;
  return 100.0 * kCoverageFactor * sigma / std::abs(nominal);
}

void RecentRatios::Moments(Complex& mean, double& varRe, double& varIm) const {
  mean = Complex(0.0, 0.0);
  for (int i = 0; i < count_; ++i) mean += ratios_[i];
  mean /= static_cast<double>(count_);
  varRe = 0.0;
  varIm = 0.0;
  for (int i = 0; i < count_; ++i) {
    const Complex d = ratios_[i] - mean;
    varRe += d.real() * d.real();
    varIm += d.imag() * d.imag();
  }
  varRe /= static_cast<double>(count_ - 1);
  varIm /= static_cast<double>(count_ - 1);
}

void RecentRatios::Add(Complex ratio) {
  if (count_ >= kMinBuffers) {
    // A step far beyond the scatter: the buffers before it measured something else.
    Complex mean;
    double varRe = 0.0, varIm = 0.0;
    Moments(mean, varRe, varIm);
    const double spread = std::sqrt(varRe + varIm);
    constexpr double kStep = 8.0;
    if (std::abs(ratio - mean) > kStep * spread + 1e-12 * std::abs(mean)) count_ = 0;
  }
  if (count_ == 0) next_ = 0;
  ratios_[next_] = ratio;
  next_ = (next_ + 1) % kScatterBuffers;
  if (count_ < kScatterBuffers) ++count_;
}

bool RecentRatios::Scatter(double& sigmaRe, double& sigmaIm) const {
  if (count_ < kMinBuffers) return false;
  Complex mean;
  double varRe = 0.0, varIm = 0.0;
  Moments(mean, varRe, varIm);
  sigmaRe = std::sqrt(varRe);
  sigmaIm = std::sqrt(varIm);
  return true;
}

bool ParseTolerance(const std::string& text, double& percent, std::string& error) {
  std::string_view digits(text);
  if (!digits.empty() && digits.back() == '%') digits.remove_suffix(1);
  double v = 0.0;
  const char* end = digits.data() + digits.size();
  const auto parsed = std::from_chars(digits.data(), end, v);
  if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(v) ||
      v < 0.0 || v > 100.0) {
    error = "not a tolerance from 0 to 100 percent: \"" + text + "\" (e.g. 0.1 or 0.05%)";
    return false;
  }
  percent = v;
  return true;
}

std::string FormatPercent(double percent) {
  if (!std::isfinite(percent) || percent < 0.0) return texts::kNoValue;
  // Two significant digits, but no finer than the value's five digits can show.
  constexpr int kMostDecimals = 3;
  double shown = 0.001;  // an uncertainty is never nothing
  int decimals = kMostDecimals;
  if (percent >= 0.001) {
    int exponent = static_cast<int>(std::floor(std::log10(percent)));
    double unit = std::pow(10.0, exponent - 1);
    shown = std::round(percent / unit) * unit;
    if (shown >= std::pow(10.0, exponent + 1)) ++exponent;  // 9.96 became 10
    decimals = std::clamp(1 - exponent, 0, kMostDecimals);
  }
  char text[32];
  const auto end =
      std::to_chars(text, text + sizeof text, shown, std::chars_format::fixed, decimals);
  return std::string(text, end.ptr);
}

}  // namespace precision
