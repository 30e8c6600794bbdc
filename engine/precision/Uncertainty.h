#pragma once
// The uncertainty of a precision reading: how far the true value may lie from
// the value shown, stated as an expanded uncertainty (coverage factor k = 2,
// about 95 % for a normal distribution) in percent of the value.
//
// It is made of what was measured, not of a table of figures:
//  - the scatter of the buffers that make the value: the standard deviation of
//    one buffer's ratio left/right over the recent buffers (a reading of one
//    buffer), or the standard error of an average (a reading of several);
//  - the scatter of the calibration: the standard error of each averaged ratio
//    (open, short, channels) the compensation uses at that frequency;
//  - the converter's resolution: 16-bit quantisation adds noise of a step over
//    the square root of twelve to every sample, which the windowed transform
//    turns into a fixed noise on each spectrum line (QuantisationLineNoise);
//    against the lines' measured magnitudes it is a relative noise of the
//    ratio. Where the input's noise dithers the rounding the buffers' scatter
//    holds it already, so it is the floor of the scatter, not added to it;
//  - the reference's stated tolerance, a bound of a rectangular distribution
//    (standard uncertainty tolerance / sqrt 3);
//  - the open leads' conductance where it is used at a frequency it was not
//    measured at: what the calibration knows tells a resistance across the
//    leads (the same conductance at every frequency) from a stray
//    capacitance's loss (a conductance that grows with the frequency) only
//    where both frequencies were measured (OpenConductanceSpread).
// Each enters the compensation formula as it is used: the reading is worked
// out again with each real input moved by its standard uncertainty either
// way, and the halves of the differences are added in quadrature (a
// linearised propagation through the complex arithmetic, whatever the model
// and quantity). The inputs are taken as independent; a complex input's real
// and imaginary parts each carry its stated scatter over the square root of
// two (a circular scatter, as noise on a spectrum line has).
//
// Pure arithmetic: no device, no measurement state.

#include <functional>
#include <string>
#include <vector>

#include "engine/precision/Precision.h"

namespace precision {

struct Calibration;  // engine/precision/PrecisionMeter.h

inline constexpr double kCoverageFactor = 2.0;
inline constexpr double kDefaultReferenceTolerancePercent = 0.1;

// One real input of a formula and its standard uncertainty.
struct Input {
  double value = 0.0;
  double sigma = 0.0;
};

// The standard uncertainty of f(inputs) by the linearised propagation above:
// sqrt(sum (df/dx_i sigma_i)^2), each slope taken over a small part of its
// input's scatter. Inputs with no scatter cost nothing. Not a finite number when f is not finite at
// the moved inputs.
double PropagatedSigma(const std::vector<Input>& inputs,
                       const std::function<double(const std::vector<double>&)>& f);

// The noise of one spectrum line of the Blackman-windowed transform of `frames`
// 16-bit samples from quantisation alone: the standard deviation of its
// complex value |X - E X|, in the transform's units (no scaling).
double QuantisationLineNoise(int frames);

// The relative noise a ratio left/right gets from quantisation: both lines'
// quantisation noise against their magnitudes. 0 without lines.
double QuantisationRatioNoise(Complex left, Complex right, int frames);

// A buffer's ratio and its standard uncertainty as a complex number (the
// parts' standard deviations).
struct RatioScatter {
  Complex ratio{0.0, 0.0};
  double sigmaRe = 0.0;
  double sigmaIm = 0.0;
};

// What the meter measured for the value it shows.
struct MeasuredValue {
  RatioScatter ratio;            // of the buffer shown (or of the mean of several)
  double quantisation = 0.0;     // relative noise of that ratio from quantisation
  double toleranceFraction = 0;  // the reference's stated tolerance, 0.001 for 0.1 %
};

// The standard uncertainty (siemens) of the open leads' conductance at `hz`
// when the open was measured at the low test frequency only: the span from
// the conductance there to that conductance scaled with the frequency, as a
// rectangular distribution of that half width; of the conductance only what
// a lead's insulation can lose (a loss tangent up to 0.1 of the open's
// susceptance), the rest being a resistance. 0 where it was measured.
double OpenConductanceSpread(const Calibration& calibration, double hz);

// What is stated of the compensated impedance: a value worked out of it.
using ValueOf = std::function<double(Complex z)>;

// The expanded uncertainty (k = 2) in percent of `value` of the impedance that
// `measured` gives at `hz` through `calibration` (the channels, open and short
// it holds, each with its standard error); not a finite number when the value
// is none.
double ExpandedUncertaintyPercent(const MeasuredValue& measured, const Calibration& calibration,
                                  double hz, const ValueOf& value);
// The same for the reading's primary value in `quantity` and the model
// (`series`) of the reading.
double ExpandedUncertaintyPercent(const MeasuredValue& measured, const Calibration& calibration,
                                  double hz, Quantity quantity, bool series);

// The running scatter of the recent buffers' ratios: the last kScatterBuffers
// of them while they belong together. A ratio far outside the scatter so far
// (the part was changed) starts afresh, and so does Clear (a new frequency,
// mode or calibration).
class RecentRatios {
 public:
  static constexpr int kScatterBuffers = 16;
  // Fewer buffers than this give no scatter to trust.
  static constexpr int kMinBuffers = 8;

  void Clear() { count_ = 0; }
  void Add(Complex ratio);
  int Count() const { return count_; }
  // The standard deviation of one buffer's ratio, per part; false while fewer
  // than kMinBuffers belong together.
  bool Scatter(double& sigmaRe, double& sigmaIm) const;

 private:
  void Moments(Complex& mean, double& varRe, double& varIm) const;
  Complex ratios_[kScatterBuffers];
  int next_ = 0;
  int count_ = 0;
};

// A tolerance in percent as the user writes it: "0.1", "0.05%", "0" (C locale
// notation). False with a one-line reason unless finite and from 0 to 100.
bool ParseTolerance(const std::string& text, double& percent, std::string& error);

// An uncertainty for the eye: two significant digits, at most three decimals,
// never shown as zero ("0.008", "0.12", "1.5", "23"); "-----" when none.
std::string FormatPercent(double percent);

}  // namespace precision
