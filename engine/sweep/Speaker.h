#pragma once
// Loudspeaker parameters from an impedance sweep of a driver in free air.
//
// The driver is taken as the lumped model
//   Z(f) = Re + j 2π f Le + Res / (1 + j Qms (f/fs − fs/f)),  Res = Re Qms / Qes
// (voice-coil resistance and inductance in series with the parallel RLC of
// the motional impedance).
//
// Method: first the impedance-curve method — Re the smallest real part of the
// sweep, fs at the impedance peak of the resonance (where the phase falls
// through zero), Rmax = |Z(fs)|, r0 = Rmax / Re, f1 and f2 the frequencies
// either side of fs where |Z| = √(Rmax·Re), Qms = fs √r0 / (f2 − f1),
// Qes = Qms / (r0 − 1), Le from the reactance left at the highest point —
// then those values refined by a least-squares fit of the model to every
// point's complex impedance (Levenberg–Marquardt, residuals relative to |Z|).
//
// Points the model cannot explain (a point on the mains, a knock during the
// sweep): after a fit, a point whose relative residual |Zmodel − Z| / |Z|
// exceeds both kOutlierFloor (2 %) and kOutlierMedians (5) times the median
// residual is left out and the fit repeated from the curve estimate, until
// the set of points left out no longer changes (at most kOutlierRounds fits;
// at most a quarter of the points go, the worst first). The rule is that of
// the fit of real drivers (Driver.h); the points left out are reported.
//
// Added mass: a second sweep with a known mass M on the cone lowers fs to
// fs'; then Mms = M / ((fs/fs')² − 1), Cms = 1 / ((2π fs)² Mms),
// Bl = √(2π fs Mms Re / Qes), and with the cone's area Sd,
// Vas = ρ c² Sd² Cms (air at 20 °C: ρ = 1.204 kg/m³, c = 343 m/s).

#include <string>
#include <utility>
#include <vector>

#include "engine/sweep/Sweep.h"
#include "platform/CurveFile.h"

namespace sweep {

using curvefile::CurvePoint;

inline constexpr double kOutlierFloor = 0.02;
inline constexpr double kOutlierMedians = 5.0;
inline constexpr int kOutlierRounds = 6;

struct SpeakerParameters {
  double re = 0.0;        // ohm
  double le = 0.0;        // henry, of the lumped model
  double fs = 0.0;        // hertz
  double qms = 0.0;       // mechanical Q
  double qes = 0.0;       // electrical Q
  double qts = 0.0;       // total Q: Qms Qes / (Qms + Qes)
  double rmax = 0.0;      // ohm, |Z| at fs
  double rmsError = 0.0;  // the fit's rms residual, relative to |Z|
  int iterations = 0;
  // The impedance-curve estimates before the fit, for the record.
  double fsCurve = 0.0, qmsCurve = 0.0, qesCurve = 0.0;
  bool reGiven = false;
  std::vector<double> droppedHz;  // the points left out of the fit
};

struct AddedMassResult {
  double massKg = 0.0;
  double fsLoaded = 0.0;  // hertz, with the mass
  double mms = 0.0;       // kg, moving mass without the added one
  double cms = 0.0;       // m/N
  double bl = 0.0;        // T·m
  double sd = 0.0;        // m², 0 when not given
  double vas = 0.0;       // m³, 0 without sd
};

// Fits the model to a sweep. `givenRe` > 0 fixes Re instead of estimating it.
bool FitSpeaker(const std::vector<Point>& points, double givenRe, SpeakerParameters& out,
                std::string& error);

// The impedance-curve method alone, the fit's starting point: Re (or
// `givenRe`), fs, Qms and Qes, and Le from the reactance left at the last
// point. `points` rise in frequency and have finite, non-zero impedances.
bool CurveEstimate(const std::vector<CurvePoint>& points, double givenRe, SpeakerParameters& out,
                   std::string& error);

// The model's impedance at `hz`.
Complex SpeakerImpedance(const SpeakerParameters& p, double hz);

bool AddedMass(const SpeakerParameters& freeAir, double fsLoaded, double massKg, double sdM2,
               AddedMassResult& out, std::string& error);

// "# name = value" notes for a saved sweep, and the same as console lines.
std::vector<std::pair<std::string, std::string>> SpeakerNotes(const SpeakerParameters& p,
                                                              const AddedMassResult* mass);

}  // namespace sweep
