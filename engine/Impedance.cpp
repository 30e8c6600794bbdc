/*
 * Turns one split stereo buffer into an impedance at the test frequency. The right channel, which
 * drives the circuit, locates the strongest spectrum line near the tone; the left channel
 * (component voltage) and right minus left (voltage across the reference resistor) are then
 * compared at that line. AnalyseBuffer transforms everything, while AnalyseBufferLines computes
 * just the lines it needs with plans kept between calls. Both need the samples already split and
 * BinWidth set, and both overwrite the spectra in the state.
 */
#include "engine/Impedance.h"

#include <cmath>
#include <numbers>

#include "fourier/Fourier.h"
#include "fourier/Trig.h"

double Magnitude(double a, double b) {
  return std::sqrt(a * a + b * b);
}

// The arctangent covers only the right half-plane, so a negative real part shifts it by pi: (-1,
// 1) gives -pi/4 + pi = 3pi/4. Results are not reduced to one range (straight down is 3pi/2),
// which is harmless because ImpedanceAtLine uses only the sine and cosine of differences.
double Phase(double re, double im) {
  constexpr double pi = std::numbers::pi;
  if (re == 0.0) return im >= 0.0 ? pi / 2.0 : 3.0 * pi / 2.0;
  const double angle = fourier::Atan(im / re);
  if (re > 0.0) return angle;
  return im >= 0.0 ? angle + pi : angle - pi;
}

// For 3 Ohm in series with 4 Ohm of reactance the parallel resistance is 25 / 3 = 8.33 Ohm, and
// SeriesToParallelX gives 25 / 4 = 6.25 Ohm.
double SeriesToParallelR(double rs, double xs) {
  if (rs == 0.0) return kInfiniteValue;
  return (rs * rs + xs * xs) / rs;
}

double SeriesToParallelX(double rs, double xs) {
  if (xs == 0.0) return kInfiniteValue;
  return (rs * rs + xs * xs) / xs;
}

int StartLine(double frequency, double binWidth) {
  const double line = std::trunc(frequency / binWidth);
  // A line count far beyond any transform (or no number at all, before the
  // line spacing is known) must not reach the integer conversion.
  if (!(line >= kMinimumStartLine)) return kMinimumStartLine;
  // The limit leaves room for the search to reach kSearchHalfWidth lines further and end on the
  // last array element. An infinite quotient, from a line spacing of zero, ends here too.
  if (line > kSpectrumArrayCapacity - 1 - kSearchHalfWidth) {
    return kSpectrumArrayCapacity - 1 - kSearchHalfWidth;
  }
  return static_cast<int>(line);
}

// A neighbour must be strictly stronger to replace the start line, so a silent buffer returns the
// start line itself.
int FindBestLine(const double* rightRe, const double* rightIm, double frequency, double binWidth) {
  const int b0 = StartLine(frequency, binWidth);
  int best = b0;
  double max = Magnitude(rightRe[b0], rightIm[b0]);
  for (int i = b0 - kSearchHalfWidth; i <= b0 + kSearchHalfWidth; ++i) {
    const double m = Magnitude(rightRe[i], rightIm[i]);
    if (m > max) {
      max = m;
      best = i;
    }
  }
  return best;
}

ImpedanceResult ImpedanceAtLine(const TMeasurementState& state, int best, double frequency,
                                double openCapacitance) {
  double mL = Magnitude(state.LeftRe[best], state.LeftIm[best]);
  if (mL == 0.0) mL = 1.0;
  const double phiL = Phase(state.LeftRe[best], state.LeftIm[best]);
  double mD = Magnitude(state.DiffRe[best], state.DiffIm[best]);
  // Avoids a division by zero. For an all-zero buffer both magnitudes become 1 and both phases
  // pi/2, so the result looks like a resistor equal to the reference; only the Silent flag tells
  // them apart.
  if (mD == 0.0) mD = 1.0;
  const double phiD = Phase(state.DiffRe[best], state.DiffIm[best]);

  // The transform's positive exponent negates every phase, so phiD - phiL is
  // the component voltage's phase relative to the current.
  ImpedanceResult r;
  // Ohm's law on the two voltages: |Z| is the reference resistance times mL / mD. With 10 kOhm, mL
  // half of mD and a phase difference of -pi/2, Rs is about 0 and Xs is -5 kOhm, about 32 nF at
  // 980 Hz.
  double rs = fourier::Cos(phiD - phiL) * (kReferenceResistance * mL) / mD;
  double xs = fourier::Sin(phiD - phiL) * (kReferenceResistance * mL) / mD;
  // A passive component has Rs >= 0; noise can tip an almost pure reactance
  // below zero, and then the reactance's sign goes with it.
  if (rs < 0.0) {
    rs = -rs;
    xs = -xs;
  }
  r.SeriesResistance = rs;
  r.SeriesReactance = xs;
  r.ParallelReactance = SeriesToParallelX(rs, xs);
  r.ParallelResistance = SeriesToParallelR(rs, xs);

  const double omega = frequency * 2.0 * std::numbers::pi;
  const double xp = r.ParallelReactance;
  if (xp > 0.0) {
    r.Capacitance = 0.0;
    // Removes the open leads' capacitance, which lies parallel to the coil and raises its apparent
    // reactance. With omega 10000, xp 1000 Ohm and 10 nF, the result is 1000 / 11000 = 91 mH
    // instead of 100 mH.
    r.Inductance = xp / (omega + omega * omega * xp * openCapacitance);
  } else {
    // The open leads' capacitance is still included here, which is how the open calibration step
    // measures it.
    r.Capacitance = 1.0 / (std::fabs(xp) * omega);
    r.Inductance = 0.0;
  }
  return r;
}

namespace {

bool IsSilent(const TMeasurementState& state, int32_t n) {
  bool silent = true;
  for (int32_t i = 0; i < n && silent; ++i) {
    silent = state.LeftSamples[i] == 0 && state.RightSamples[i] == 0;
  }
  return silent;
}

}  // namespace

ImpedanceResult AnalyseBuffer(TMeasurementState& state, double frequency, int* bestLine) {
  const int32_t n = state.BufferBytes / 4;
  fourier::WindowFFT(n, kAnalysisWindow, state.LeftSamples.data(), state.LeftRe.data(),
                     state.LeftIm.data());
  fourier::WindowFFT(n, kAnalysisWindow, state.RightSamples.data(), state.RightRe.data(),
                     state.RightIm.data());
  fourier::WindowFFT(n, kAnalysisWindow, state.DiffSamples.data(), state.DiffRe.data(),
                     state.DiffIm.data());
  const int best =
      FindBestLine(state.RightRe.data(), state.RightIm.data(), frequency, state.BinWidth);
  if (bestLine != nullptr) *bestLine = best;
  ImpedanceResult result = ImpedanceAtLine(state, best, frequency, state.OpenCapacitance);
  result.Silent = IsSilent(state, n);
  return result;
}

ImpedanceResult AnalyseBufferLines(TMeasurementState& state, double frequency,
                                   AnalysisLinePlans& plans, int* bestLine) {
  const int32_t n = state.BufferBytes / 4;
  const int start = StartLine(frequency, state.BinWidth);
  if (plans.length != n) {
    plans.length = n;
    // No start line is ever -1, so a new buffer length forces both plans to be rebuilt below.
    plans.startLine = -1;
    plans.bestLine = -1;
  }
  if (plans.startLine != start) {
    int32_t lines[2 * kSearchHalfWidth + 1];
    // These are exactly the lines FindBestLine reads, so both must keep using the same half width.
    for (int i = 0; i <= 2 * kSearchHalfWidth; ++i) lines[i] = start - kSearchHalfWidth + i;
    plans.drive = fourier::LinePlan(n, lines, 2 * kSearchHalfWidth + 1);
    plans.startLine = start;
  }
  fourier::WindowFFTLines(plans.drive, kAnalysisWindow, state.RightSamples.data(),
                          state.RightRe.data(), state.RightIm.data());
  const int best =
      FindBestLine(state.RightRe.data(), state.RightIm.data(), frequency, state.BinWidth);
  if (bestLine != nullptr) *bestLine = best;
  // The left and difference channels have to wait until the best line is known; their plan is
  // rebuilt only when that line moves.
  if (plans.bestLine != best) {
    const int32_t line = best;
    plans.best = fourier::LinePlan(n, &line, 1);
    plans.bestLine = best;
  }
  fourier::WindowFFTLines(plans.best, kAnalysisWindow, state.LeftSamples.data(),
                          state.LeftRe.data(), state.LeftIm.data());
  fourier::WindowFFTLines(plans.best, kAnalysisWindow, state.DiffSamples.data(),
                          state.DiffRe.data(), state.DiffIm.data());
  ImpedanceResult result = ImpedanceAtLine(state, best, frequency, state.OpenCapacitance);
  result.Silent = IsSilent(state, n);
  return result;
}
