/*
 * Fits a loudspeaker's electrical impedance model to a measured curve and derives mechanical and
 * acoustic parameters from further curves taken with added mass. FitDriver filters and trims the
 * points, takes a start from CurveEstimate, then alternates a least-squares fit with leaving out
 * outliers. DriverParametersFrom combines a free-air fit with loaded fits through FitMassLine, and
 * DriverNotes turns the result into named values. DriverImpedance is the one model that the cost,
 * the outlier rule and callers share. Residuals are relative to the measured magnitude throughout,
 * so zero impedances must be removed first.
 */
#include "engine/sweep/Driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/sweep/LinearSolve.h"
#include "engine/sweep/Speaker.h"

namespace sweep {

namespace {

using curvefile::ShortestNumber;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kAirDensity = 1.204;  // kg/m³ at 20 °C
constexpr double kSoundSpeed = 343.0;  // m/s at 20 °C
// The 20 µPa to which sound pressure levels in air are referred.
constexpr double kReferencePressure = 20e-6;
constexpr double kCoilRise = 2.0;  // the range ends where |Z| reaches this times its minimum
// The outlier rule's kOutlierFloor, kOutlierMedians and kOutlierRounds are
// those of the lumped fit (Speaker.h).
constexpr int kMaxIterations = 300;

// The fitted values: ln Re, Le in millihenry, ln fs, ln Qms, ln Qes, and for
// the lossy model ln R2 and L2 in millihenry. The inductances are linear so
// that they can reach 0 (a coil the curve does not show).
using Vector = std::vector<double>;

// The logarithms keep resistances, fs and the Q factors positive whatever step the solver takes.
// Millihenries bring the inductances nearer in size to the other entries. v must hold five values
// for the lumped model and seven for the lossy one.
DriverFit FromVector(DriverModel model, const Vector& v) {
  DriverFit f;
  f.model = model;
  f.re = std::exp(v[0]);
  f.le = v[1] * 1e-3;
  f.fs = std::exp(v[2]);
  f.qms = std::exp(v[3]);
  f.qes = std::exp(v[4]);
  if (model == DriverModel::kLossy) {
    f.r2 = std::exp(v[5]);
    f.l2 = v[6] * 1e-3;
  }
  return f;
}

// Holds references only, so the points and the index list must outlive it.
struct Problem {
  const std::vector<CurvePoint>& points;
  const std::vector<size_t>& use;
  DriverModel model;
};

// Sums |model - measured|² / |measured|², so an error of 1 % weighs the same at 5 ohms as at 50.
// When r is given it receives two entries per used point, real then imaginary, which lets a
// real-valued solver fit a complex curve.
double Cost(const Problem& p, const Vector& v, std::vector<double>* r) {
  const DriverFit f = FromVector(p.model, v);
  double sum = 0.0;
  if (r != nullptr) r->clear();
  for (const size_t i : p.use) {
    const CurvePoint& pt = p.points[i];
    const Complex diff = (DriverImpedance(f, pt.hz) - pt.z) / std::abs(pt.z);
    sum += std::norm(diff);
    if (r != nullptr) {
      r->push_back(diff.real());
      r->push_back(diff.imag());
    }
  }
  return sum;
}

// Levenberg–Marquardt from `v`; gives the final cost.
double Minimise(const Problem& p, Vector& v) {
  const size_t n = v.size();
  std::vector<double> r, plus, minus;
  double cost = Cost(p, v, &r);
  double lambda = 1e-3;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    std::vector<Vector> jac(r.size(), Vector(n, 0.0));
    for (size_t j = 0; j < n; ++j) {
      // The step is relative for large entries but does not go below 1e-6, so an inductance
      // resting at 0 still gets a usable slope.
      const double h = 1e-6 * std::max(1.0, std::fabs(v[j]));
      Vector up = v, down = v;
      up[j] += h;
      down[j] -= h;
      Cost(p, up, &plus);
      Cost(p, down, &minus);
      for (size_t i = 0; i < r.size(); ++i) jac[i][j] = (plus[i] - minus[i]) / (2.0 * h);
    }
    std::vector<Vector> jtj(n, Vector(n, 0.0));
    Vector jtr(n, 0.0);
    for (size_t i = 0; i < r.size(); ++i) {
      for (size_t a = 0; a < n; ++a) {
        jtr[a] += jac[i][a] * r[i];
        for (size_t b = 0; b < n; ++b) jtj[a][b] += jac[i][a] * jac[i][b];
      }
    }
    bool improved = false;
    bool converged = false;
    // Tries up to 30 dampings on the same Jacobian. A failed solve or a step that does not lower
    // the cost multiplies lambda by 10, which shortens the next step; a success divides it by 10.
    for (int attempt = 0; attempt < 30 && !improved; ++attempt) {
      std::vector<Vector> a = jtj;
      // Damping in proportion to the diagonal allows for the parameters' different scales. The
      // 1e-12 floor still damps a parameter that has no effect on the curve, such as R2 while L2
      // is 0.
      for (size_t d = 0; d < n; ++d) a[d][d] += lambda * std::max(jtj[d][d], 1e-12);
      Vector rhs(n), step;
      for (size_t d = 0; d < n; ++d) rhs[d] = -jtr[d];
      if (!SolveLinear(a, rhs, step)) {
        lambda *= 10.0;
        continue;
      }
      Vector next = v;
      for (size_t d = 0; d < n; ++d) next[d] += step[d];
      next[1] = std::max(next[1], 0.0);  // no negative inductance
      if (p.model == DriverModel::kLossy) next[6] = std::max(next[6], 0.0);
      const double nextCost = Cost(p, next, nullptr);
      // The cost is judged after the clamping above, so an accepted vector is feasible and better.
      // The finite test rejects steps whose exponentials overflow.
      if (std::isfinite(nextCost) && nextCost < cost) {
        const double gain = cost - nextCost;
        v = next;
        // Evaluated again to refresh r, which the next Jacobian product needs; the trial call
        // above did not fill it.
        cost = Cost(p, v, &r);
        lambda = std::max(lambda / 10.0, 1e-12);
        improved = true;
        converged = gain < 1e-13 * std::max(cost, 1e-30);
      } else {
        lambda *= 10.0;
      }
    }
    if (!improved || converged) break;
  }
  return cost;
}

// Fits the model to the points `use`, starting from the curve method's values.
double FitOnce(const std::vector<CurvePoint>& points, const std::vector<size_t>& use,
               DriverModel model, const SpeakerParameters& start, Vector& best) {
  // The lumped fit runs for both models, since the lossy starts are built from its result. The
  // start's Re, fs, Qms and Qes must be positive for the logarithms.
  const Problem lumped{points, use, DriverModel::kLumped};
  Vector v{std::log(start.re), start.le * 1e3, std::log(start.fs), std::log(start.qms),
           std::log(start.qes)};
  double cost = Minimise(lumped, v);
  if (model == DriverModel::kLumped) {
    best = v;
    return cost;
  }
  // The coil's branch from several starts about the lumped fit's inductance:
  // the share of it in L2 and the corner frequency R2/(2π L2).
  const Problem lossy{points, use, DriverModel::kLossy};
  // The floor gives the lossy branch something to start from when the lumped fit ended with no
  // inductance.
  const double leMh = std::max(v[1], 1e-3);
  // The highest frequency in use, which relies on the indices and the points both running upwards.
  const double topHz = points[use.back()].hz;
  double bestCost = INFINITY;
  for (const double share : {0.3, 0.6, 0.9}) {
    for (const double corner : {0.1, 0.5, 2.0}) {
      Vector w = v;
      w[1] = leMh * (1.0 - share);
      // With 0.5 mH from the lumped fit and a share of 0.6, Le starts at 0.2 mH and L2 at 0.6 mH.
      // A corner of 0.5 with a top of 20 kHz then puts R2 at 2π · 10000 · 0.0006, about 37.7 ohms.
      const double l2Mh = 2.0 * leMh * share;
      w.push_back(std::log(kTwoPi * corner * topHz * l2Mh * 1e-3));
      w.push_back(l2Mh);
      const double c = Minimise(lossy, w);
      if (c < bestCost) {
        bestCost = c;
        best = w;
      }
    }
  }
  return bestCost;
}

// The start for Re: the smallest positive real part once the lowest 2 % of
// them (at least one) are left aside, so that neither noise nor a bad point
// with its phase turned sets it. The fit moves it from there.
double StartingRe(const std::vector<CurvePoint>& points) {
  std::vector<double> real;
  for (const CurvePoint& p : points) {
    if (p.z.real() > 0.0) real.push_back(p.z.real());
  }
  if (real.size() < 2) return 0.0;
  std::sort(real.begin(), real.end());
  // With 40 values this takes the second smallest, with 200 the fifth smallest. The size check
  // above ensures that index 1 exists.
  return real[std::max<size_t>(1, real.size() / 50)];
}

// Takes a copy because nth_element reorders it. For an even count the upper of the two middle
// values is given: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
  return values[mid];
}

// Two significant digits without the sign: 0.0234 gives "2.3".
std::string Percent(double fraction) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2g", fraction * 100.0);
  return buffer;
}

}  // namespace

const char* DriverModelName(DriverModel model) {
  return model == DriverModel::kLossy ? "lossy" : "lumped";
}

// Voice coil in series with the motional resonance. At fs the bracket is zero and the resonance
// adds its full Re · Qms / Qes: with 6 ohms, Qms 4 and Qes 0.5 that is 48, a peak of 54 ohms
// before the coil's inductive part. hz and fs must not be 0, as each divides the other.
Complex DriverImpedance(const DriverFit& f, double hz) {
  const double w = kTwoPi * hz;
  Complex coil(f.re, w * f.le);
  // A branch with no resistance or no inductance is a short circuit and adds nothing; skipping it
  // also avoids 0 / 0.
  if (f.model == DriverModel::kLossy && f.l2 > 0.0 && f.r2 > 0.0) {
    const Complex jwl2(0.0, w * f.l2);
    coil += f.r2 * jwl2 / (f.r2 + jwl2);
  }
  const double res = f.re * f.qms / f.qes;
  return coil + res / Complex(1.0, f.qms * (hz / f.fs - f.fs / hz));
}

bool FitDriver(const std::vector<CurvePoint>& input, const DriverFitOptions& options,
               DriverFit& out, std::string& error) {
  // Either bound above 0 selects an explicit range. An upper bound alone starts from 0; a lower
  // bound alone is refused below, since toHz must exceed it.
  const bool ranged = options.fromHz > 0.0 || options.toHz > 0.0;
  if (ranged && !(options.fromHz >= 0.0 && options.toHz > options.fromHz)) {
    error = "the fit range must run from a lower to a higher frequency";
    return false;
  }
  std::vector<CurvePoint> points;
  for (const CurvePoint& p : input) {
    if (!(std::isfinite(p.z.real()) && std::isfinite(p.z.imag()) && std::abs(p.z) > 0.0)) {
      continue;
    }
    if (ranged && (p.hz < options.fromHz || p.hz > options.toHz)) continue;
    points.push_back(p);
  }
  SpeakerParameters whole;
  if (!CurveEstimate(points, StartingRe(points), whole, error)) {
    if (ranged) error += " (within the fit range)";
    return false;
  }
  // The range rule: up to where the coil has doubled the impedance's minimum
  // above the resonance (at two points in a row).
  size_t last = points.size() - 1;
  if (!ranged) {
    // The size serves as "none found yet", and it stays so when no point lies above the resonance.
    size_t lowest = points.size();
    for (size_t i = 0; i < points.size(); ++i) {
      if (points[i].hz <= whole.fs) continue;
      if (lowest == points.size() || std::abs(points[i].z) < std::abs(points[lowest].z)) {
        lowest = i;
      }
    }
    if (lowest < points.size()) {
      // Two points in a row, so that one bad point does not end the range.
      const double level = kCoilRise * std::abs(points[lowest].z);
      for (size_t i = lowest + 1; i < points.size(); ++i) {
        // With a minimum of 6 ohms the level is 12. The curve's last point may qualify alone,
        // having no neighbour to confirm it.
        if (std::abs(points[i].z) >= level &&
            (i + 1 == points.size() || std::abs(points[i + 1].z) >= level)) {
          last = i;
          break;
        }
      }
    }
  }
  // The first of the two points stays in the range. The estimate is then repeated, so that the
  // start comes only from the points to be fitted.
  points.resize(last + 1);
  SpeakerParameters start;
  if (!CurveEstimate(points, StartingRe(points), start, error)) return false;

  std::vector<size_t> inRange(points.size());
  for (size_t i = 0; i < points.size(); ++i) inRange[i] = i;
  std::vector<size_t> kept = inRange;
  Vector v;
  double cost = 0.0;
  // Each round fits afresh from the same start and judges every point in range, so a point left
  // out earlier can return once the fit improves.
  for (int round = 0; round < kOutlierRounds; ++round) {
    cost = FitOnce(points, kept, options.model, start, v);
    const DriverFit f = FromVector(options.model, v);
    std::vector<double> residual(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      residual[i] =
          std::abs(DriverImpedance(f, points[i].hz) - points[i].z) / std::abs(points[i].z);
    }
    const double threshold = std::max(kOutlierFloor, kOutlierMedians * Median(residual));
    std::vector<size_t> worst;
    for (size_t i = 0; i < points.size(); ++i) {
      if (residual[i] > threshold) worst.push_back(i);
    }
    std::sort(worst.begin(), worst.end(),
              [&](size_t a, size_t b) { return residual[a] > residual[b]; });
    // Sorted worst first, so the cut keeps the largest residuals: of 40 points at most 10 are left
    // out.
    if (worst.size() > points.size() / 4) worst.resize(points.size() / 4);
    std::vector<size_t> next;
    for (const size_t i : inRange) {
      if (std::find(worst.begin(), worst.end(), i) == worst.end()) next.push_back(i);
    }
    // The same set from the same start would give the same fit again.
    if (next == kept) break;
    kept = std::move(next);
    if (kept.size() < 7) {
      error = "too few points left to fit once those the model cannot explain are left out";
      return false;
    }
  }

  out = FromVector(options.model, v);
  // The two losses act together: Qms 4 and Qes 0.5 give 2 / 4.5, about 0.44.
  out.qts = out.qms * out.qes / (out.qms + out.qes);
  out.fromHz = points.front().hz;
  out.toHz = points.back().hz;
  out.pointsInRange = static_cast<int>(points.size());
  out.droppedHz.clear();
  for (const size_t i : inRange) {
    if (std::find(kept.begin(), kept.end(), i) == kept.end()) out.droppedHz.push_back(points[i].hz);
  }
  out.rms = std::sqrt(cost / static_cast<double>(kept.size()));
  // Written as a negation so that an rms that is not a number counts as poor. A poor fit still
  // returns true and carries its warning.
  out.poor = !(out.rms <= kPoorFitRms);
  out.warning.clear();
  if (out.poor) {
    out.warning = "the model fits poorly: rms residual " + Percent(out.rms) + " % over " +
                  ShortestNumber(out.fromHz) + " .. " + ShortestNumber(out.toHz) + " Hz (above " +
                  Percent(kPoorFitRms) + " %)";
  }
  return true;
}

// Since 1 / (2π fs)² = Cms · (Mms + added mass), the points lie on a line whose slope is Cms and
// whose intercept over slope is Mms. Resonances of 35.6 Hz bare and 29.1 Hz with 10 g give about
// 2e-5 and 3e-5, hence 1e-3 m/N and 20 g.
bool FitMassLine(const std::vector<MassPoint>& points, MassLine& out, std::string& error) {
  if (points.size() < 2) {
    error = "the mass line needs at least two resonances";
    return false;
  }
  double sm = 0.0, sy = 0.0;
  std::vector<double> y;
  for (const MassPoint& p : points) {
    if (!(p.massKg >= 0.0) || !(p.fsHz > 0.0) || !std::isfinite(p.fsHz)) {
      error = "each added mass needs a mass of 0 or more and a positive resonance";
      return false;
    }
    y.push_back(1.0 / std::pow(kTwoPi * p.fsHz, 2));
    sm += p.massKg;
    sy += y.back();
  }
  const double n = static_cast<double>(points.size());
  const double meanM = sm / n, meanY = sy / n;
  double smm = 0.0, smy = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    smm += (points[i].massKg - meanM) * (points[i].massKg - meanM);
    smy += (points[i].massKg - meanM) * (y[i] - meanY);
  }
  // Equal masses leave no spread to take a slope from.
  if (!(smm > 0.0)) {
    error = "the mass line needs at least two different masses";
    return false;
  }
  const double slope = smy / smm;
  const double intercept = meanY - slope * meanM;
  if (!(slope > 0.0) || !(intercept > 0.0)) {
    error = "the resonance does not fall as mass is added: check the masses and the curves";
    return false;
  }
  double squares = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    // Relative to each point's own value. Two points define the line exactly, so their residual is
    // about 0 and says nothing of the quality.
    squares += std::pow((y[i] - (intercept + slope * points[i].massKg)) / y[i], 2);
  }
  out.cms = slope;
  out.mms = intercept / slope;
  out.residual = std::sqrt(squares / n);
  return true;
}

bool DriverParametersFrom(const DriverFit& freeAir, const std::vector<DriverFit>& loaded,
                          const std::vector<double>& massesKg, double sdM2, DriverParameters& out,
                          std::string& error) {
  if (loaded.size() != massesKg.size()) {
    error = "each added mass needs its curve";
    return false;
  }
  DriverParameters p;
  p.freeAir = freeAir;
  p.loaded = loaded;
  p.sd = sdM2 > 0.0 ? sdM2 : 0.0;
  if (!loaded.empty()) {
    // The free-air curve is the point of zero mass, so one loaded curve is enough for a line. It
    // also shifts the indices: masses[i + 1] belongs to loaded[i].
    p.masses.push_back({0.0, freeAir.fs});
    for (size_t i = 0; i < loaded.size(); ++i) {
      if (!(massesKg[i] > 0.0)) {
        error = "an added mass must be a positive number of grams";
        return false;
      }
      p.masses.push_back({massesKg[i], loaded[i].fs});
    }
    if (!FitMassLine(p.masses, p.line, error)) return false;
    p.hasMass = true;
    p.mms = p.line.mms;
    p.cms = p.line.cms;
    const double ws = kTwoPi * freeAir.fs;
    // Solves Qes = ws · Mms · Re / Bl² for Bl, and the next line Qms = ws · Mms / Rms for Rms. The
    // fs and Q factors are those of the free-air fit, not of the line.
    p.bl = std::sqrt(ws * p.mms * freeAir.re / freeAir.qes);
    p.rms = ws * p.mms / freeAir.qms;
    if (p.sd > 0.0) {
      p.vas = kAirDensity * kSoundSpeed * kSoundSpeed * p.sd * p.sd * p.cms;
      p.eta0 = kAirDensity * p.bl * p.bl * p.sd * p.sd /
               (kTwoPi * kSoundSpeed * freeAir.re * p.mms * p.mms);
      // The level at 1 m for 1 W of input, radiated into a half space (hence 2π rather than 4π).
      // An efficiency of 0.01 gives about 92.2 dB.
      p.spl = 10.0 * std::log10(p.eta0 * kAirDensity * kSoundSpeed /
                                (kTwoPi * kReferencePressure * kReferencePressure));
    }
  }
  // Assigned only here, so a failure above leaves the caller's result as it was.
  out = std::move(p);
  return true;
}

std::vector<DriverNote> DriverNotes(const DriverParameters& p) {
  std::vector<DriverNote> notes;
  const auto number = [&](std::string name, double value) {
    notes.push_back({std::move(name), ShortestNumber(value), DriverNote::Kind::kNumber});
  };
  const auto text = [&](std::string name, std::string value) {
    notes.push_back({std::move(name), std::move(value), DriverNote::Kind::kText});
  };
  const DriverFit& f = p.freeAir;
  text("model", DriverModelName(f.model));
  number("fit_from_hz", f.fromHz);
  number("fit_to_hz", f.toHz);
  number("fit_points", f.pointsInRange);
  std::string dropped;
  for (const double hz : f.droppedHz) dropped += (dropped.empty() ? "" : " ") + ShortestNumber(hz);
  // Written even when no point was dropped, unlike the warning, which appears only when there is
  // one.
  notes.push_back({"dropped_hz", dropped, DriverNote::Kind::kNumbers});
  number("fit_rms_relative", f.rms);
  if (!f.warning.empty()) text("warning", f.warning);
  number("re_ohm", f.re);
  number("le_henry", f.le);
  if (f.model == DriverModel::kLossy) {
    number("r2_ohm", f.r2);
    number("l2_henry", f.l2);
  }
  number("fs_hz", f.fs);
  number("qms", f.qms);
  number("qes", f.qes);
  number("qts", f.qts);
  if (p.hasMass) {
    // Starts at 1 to pass over the free-air point, so the names begin at "mass1_" and the matching
    // fit is loaded[i - 1].
    for (size_t i = 1; i < p.masses.size(); ++i) {
      const std::string k = "mass" + std::to_string(i) + "_";
      number(k + "kg", p.masses[i].massKg);
      number(k + "fs_hz", p.masses[i].fsHz);
      number(k + "fit_rms_relative", p.loaded[i - 1].rms);
      if (!p.loaded[i - 1].warning.empty()) text(k + "warning", p.loaded[i - 1].warning);
    }
    number("mass_line_residual", p.line.residual);
    number("mms_kg", p.mms);
    number("cms_m_per_n", p.cms);
    number("bl_tm", p.bl);
    number("rms_kg_per_s", p.rms);
    if (p.sd > 0.0) {
      number("sd_m2", p.sd);
      number("vas_m3", p.vas);
      number("eta0", p.eta0);
      number("spl_1w_1m_db", p.spl);
    }
  }
  return notes;
}

}  // namespace sweep
