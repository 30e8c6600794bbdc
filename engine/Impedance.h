#pragma once
// Impedance analysis: from the spectra of the left (component), right (drive)
// and difference (reference resistor) channels at the test tone's line to the
// component's impedance, its parallel equivalent and its C or L.
//
// The measuring circuit is a 10 kOhm reference resistor in series with the
// component: Z = 10000 * left / (right - left). The functions here take the
// test frequency as a parameter, so the offline analysis of recordings runs
// the very same arithmetic as the meter without a tone generator.

#include <cstdint>

#include "engine/MeasurementState.h"
#include "fourier/Fourier.h"

inline constexpr double kReferenceResistance = 10000.0;  // ohm
inline constexpr double kInfiniteValue = 3e38;           // an infinite Rp or Xp
inline constexpr int kMinimumStartLine = 30;
inline constexpr int kSearchHalfWidth = 20;
inline constexpr uint8_t kAnalysisWindow = 2;  // Blackman

struct ImpedanceResult {
  double SeriesResistance = 0.0;    // Rs, ohm, never negative
  double SeriesReactance = 0.0;     // Xs, ohm, positive for an inductor
  double ParallelResistance = 0.0;  // Rp, ohm; 3e38 when Rs is exactly 0
  double ParallelReactance = 0.0;   // Xp, ohm; 3e38 when Xs is exactly 0
  double Capacitance = 0.0;         // farad, when Xp <= 0; else 0
  double Inductance = 0.0;          // henry, when Xp > 0; else 0
  // Both inputs were digital silence (every sample 0: a muted capture, a
  // suspended sound server). The arithmetic then gives the reference
  // resistor itself (Rs = 10000, Xs = 0), which is no reading: the display,
  // the log and the offline analysis show no value for it.
  bool Silent = false;
};

// sqrt(a*a + b*b)
double Magnitude(double a, double b);
// Angle of re + i*im in radians; pi/2 for re = 0 and im >= 0 (the zero phasor
// included), 3*pi/2 for re = 0 and im < 0.
double Phase(double re, double im);
// (rs*rs + xs*xs) / rs, or 3e38 when rs is exactly 0.
double SeriesToParallelR(double rs, double xs);
// (rs*rs + xs*xs) / xs, or 3e38 when xs is exactly 0.
double SeriesToParallelX(double rs, double xs);

// Line at which the search is centred: frequency / binWidth truncated, at least 30.
int StartLine(double frequency, double binWidth);

// The line of largest drive magnitude among the start line and the 20 lines on
// either side (strict ">": the start line keeps ties, then the lowest line).
// The arrays must hold the transform's lines up to StartLine + 20.
int FindBestLine(const double* rightRe, const double* rightIm, double frequency, double binWidth);

// The impedance from the left and difference phasors at line `best`, the
// parallel equivalent, and C or L at `frequency` (L corrected for the
// open-lead capacitance that lies in parallel with it).
ImpedanceResult ImpedanceAtLine(const TMeasurementState& state, int best, double frequency,
                                double openCapacitance);

// The whole analysis of the sample arrays of `state`: the three Blackman
// transforms into the spectrum arrays, the line search and the impedance, with
// the state's BufferBytes, BinWidth and OpenCapacitance. `bestLine` (if given)
// receives the line that was used. Silent is set when both sample arrays are
// all zeros.
ImpedanceResult AnalyseBuffer(TMeasurementState& state, double frequency, int* bestLine = nullptr);

// The lines AnalyseBufferLines transforms, kept from block to block and made
// again when the length, the start line or the best line changes.
struct AnalysisLinePlans {
  int32_t length = 0;
  int startLine = -1;
  fourier::LinePlan drive;  // the start line and 20 on either side
  int bestLine = -1;
  fourier::LinePlan best;  // the best line alone
};

// AnalyseBuffer with the same result bit for bit, for callers that read no
// other lines of the spectra: only the lines the analysis itself reads are
// transformed (the search's 41 lines of the right channel, the best line of
// the left and difference channels) and written to the spectrum arrays; the
// other lines keep what they held.
ImpedanceResult AnalyseBufferLines(TMeasurementState& state, double frequency,
                                   AnalysisLinePlans& plans, int* bestLine = nullptr);
