#pragma once
// Loudspeaker parameters from measured impedance curves of a real driver: in
// free air and with one or several masses added to the cone.
//
// Two models of the driver, both the motional impedance of the lumped model
//   Zm = Res / (1 + j Qms (f/fs − fs/f)),  Res = Re Qms / Qes
// in series with a model of the voice coil:
//  - lumped: Re + jωLe, one inductance at every frequency;
//  - lossy (the default): Re + jωLe + (R2 ∥ jωL2), the LR-2 model of the
//    literature. A real coil's inductance falls and its loss resistance rises
//    with frequency (the eddy currents in the pole piece); below the corner
//    R2/(2π L2) the coil is Le + L2, above it Le with R2 in series. With that
//    one extra branch the model follows a coil's phase, which stays near 45°
//    where the lumped model's goes to 90°.
//
// The fit range: unless given, from the first point up to the frequency where
// |Z|, rising after its minimum above the resonance, first reaches twice that
// minimum at two points in a row (the whole curve when it never does). There the motional part and
// the coil are both seen; above it a real driver shows cone breakup and a coil
// the model follows less well, and the fit would trade the resonance for them.
//
// Points the model cannot explain: after a fit, a point in the range whose
// relative residual |Zmodel − Z| / |Z| exceeds both 2 % and five times the
// median residual is left out and the fit repeated, until the set of points
// left out is stable (at most a quarter of the range's points go, the worst
// first). The points left out are reported.
//
// Each fit starts from the impedance-curve method (Speaker.h) and is a
// Levenberg–Marquardt least-squares fit of the complex impedance, residuals
// relative to |Z|. Its rms residual over the points kept is the measure of how
// well it fits; above 2 % the fit is marked poor and a warning says so.
//
// Added masses: each added mass M lowers the resonance to fs(M); with free air
// as M = 0, 1/(2π fs)² = Cms (Mms + M) is a line in M, and the least-squares
// line through the points gives Cms (its slope) and Mms (its intercept over the
// slope); its rms residual relative to 1/(2π fs)² is reported. Then
//   Bl = √(2π fs Mms Re / Qes),  Rms = 2π fs Mms / Qms,
// and with the cone's area Sd (air at 20 °C: ρ = 1.204 kg/m³, c = 343 m/s)
//   Vas = ρ c² Sd² Cms,  ηo = ρ Bl² Sd² / (2π c Re Mms²),
//   SPL at 1 W (into Re) and 1 m, half space = 10 log10(ηo ρ c / (2π p0²)), p0 = 20 µPa.

#include <string>
#include <vector>

#include "platform/CurveFile.h"

namespace sweep {

using curvefile::CurvePoint;

enum class DriverModel { kLumped, kLossy };

// "lumped" or "lossy".
const char* DriverModelName(DriverModel model);

struct DriverFitOptions {
  DriverModel model = DriverModel::kLossy;
  // The fit range in hertz; both 0 for the rule above.
  double fromHz = 0.0, toHz = 0.0;
};

inline constexpr double kPoorFitRms = 0.02;

struct DriverFit {
  DriverModel model = DriverModel::kLossy;
  double re = 0.0;  // ohm
  double le = 0.0;  // henry
  double r2 = 0.0;  // ohm, lossy model only
  double l2 = 0.0;  // henry, lossy model only
  double fs = 0.0;  // hertz
  double qms = 0.0, qes = 0.0, qts = 0.0;
  double fromHz = 0.0, toHz = 0.0;  // the range fitted
  int pointsInRange = 0;
  std::vector<double> droppedHz;  // the points of the range left out
  double rms = 0.0;               // relative rms residual over the points kept
  bool poor = false;              // rms above kPoorFitRms
  std::string warning;            // empty, or why the result is not to be trusted
};

// The model's impedance at `hz`.
std::complex<double> DriverImpedance(const DriverFit& fit, double hz);

bool FitDriver(const std::vector<CurvePoint>& points, const DriverFitOptions& options,
               DriverFit& out, std::string& error);

struct MassPoint {
  double massKg = 0.0;  // 0 for free air
  double fsHz = 0.0;
};

struct MassLine {
  double mms = 0.0;       // kg
  double cms = 0.0;       // m/N
  double residual = 0.0;  // rms relative residual of 1/(2π fs)² about the line
};

// The least-squares line through `points` (at least two different masses).
bool FitMassLine(const std::vector<MassPoint>& points, MassLine& out, std::string& error);

struct DriverParameters {
  DriverFit freeAir;
  std::vector<DriverFit> loaded;  // the fits with the added masses
  std::vector<MassPoint> masses;  // free air first; empty without added masses
  bool hasMass = false;
  MassLine line;
  double mms = 0.0, cms = 0.0, bl = 0.0, rms = 0.0;  // kg, m/N, T·m, kg/s
  double sd = 0.0;                                   // m², 0 when not given
  double vas = 0.0, eta0 = 0.0, spl = 0.0;           // m³, fraction, dB; with sd
};

// The parameters from the free-air fit and the fits with added masses
// (`loaded` beside `massesKg`), with the cone's area `sdM2` (0 when unknown).
bool DriverParametersFrom(const DriverFit& freeAir, const std::vector<DriverFit>& loaded,
                          const std::vector<double>& massesKg, double sdM2, DriverParameters& out,
                          std::string& error);

// The results as named values in SI units, in the order they are shown.
struct DriverNote {
  enum class Kind { kNumber, kText, kNumbers };
  std::string name;
  std::string value;  // kNumbers: the numbers with a space between them ("" for none)
  Kind kind = Kind::kNumber;
};
std::vector<DriverNote> DriverNotes(const DriverParameters& p);

}  // namespace sweep
