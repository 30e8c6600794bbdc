/*
 * Turns the complex impedances of a sweep into the constants of a resonant driver model and
 * formats them as notes. FitSpeaker drops unusable points, takes a starting point from
 * CurveEstimate and hands it to Refine, repeating without the outliers. Estimate, fit and outlier
 * test share SpeakerImpedance, so a change to the model there reaches all three. AddedMass needs a
 * finished free-air result, and SpeakerNotes prints whichever results it is given. No state is
 * kept between calls; a failure returns false with the reason in `error`.
 */
#include "engine/sweep/Speaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/sweep/LinearSolve.h"

namespace sweep {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kAirDensity = 1.204;  // kg/m³ at 20 °C
constexpr double kSoundSpeed = 343.0;  // m/s at 20 °C

// Parameters of the fit: ln Re, Le in millihenry, ln fs, ln Qms, ln Qes.
constexpr int kParams = 5;
using Vector = std::array<double, kParams>;

SpeakerParameters FromVector(const Vector& v) {
  SpeakerParameters p;
  p.re = std::exp(v[0]);
  p.le = v[1] * 1e-3;
  p.fs = std::exp(v[2]);
  p.qms = std::exp(v[3]);
  p.qes = std::exp(v[4]);
  return p;
}

// Dividing by |z| makes a 1 % miss weigh the same at 6 ohm as at 60, so no point may have zero
// impedance. `r` gets two entries per point, real then imaginary, in point order; Refine relies on
// that to subtract residuals of two calls row by row.
double SumOfSquares(const std::vector<Point>& points, const Vector& v, std::vector<double>* r) {
  const SpeakerParameters p = FromVector(v);
  double sum = 0.0;
  if (r != nullptr) r->clear();
  for (const Point& pt : points) {
    const Complex diff = (SpeakerImpedance(p, pt.hz) - pt.z) / std::abs(pt.z);
    sum += std::norm(diff);
    if (r != nullptr) {
      r->push_back(diff.real());
      r->push_back(diff.imag());
    }
  }
  return sum;
}

// Where on the log-frequency axis between two points the value crosses `level`.
double CrossingHz(const CurvePoint& a, double va, const CurvePoint& b, double vb, double level) {
  // A flat segment has no slope to divide by. Otherwise the value is taken as linear in log f: 10
  // at 100 Hz and -10 at 200 Hz cross 0 at t = 0.5, which is 141.4 Hz and not 150.
  if (va == vb) return a.hz;
  const double t = (level - va) / (vb - va);
  return std::exp(std::log(a.hz) + t * (std::log(b.hz) - std::log(a.hz)));
}

}  // namespace

// At hz = fs the bracket is 0 and the motional part is purely `res`: re 6, qms 4 and qes 0.5 give
// res = 48, so 54 ohm in all without Le. hz, fs and qes must be non-zero, as each is a divisor.
Complex SpeakerImpedance(const SpeakerParameters& p, double hz) {
  const double res = p.re * p.qms / p.qes;
  const Complex motional = res / Complex(1.0, p.qms * (hz / p.fs - p.fs / hz));
  return Complex(p.re, kTwoPi * hz * p.le) + motional;
}

bool CurveEstimate(const std::vector<CurvePoint>& points, double givenRe, SpeakerParameters& out,
                   std::string& error) {
  if (points.size() < 7) {
    error = "a loudspeaker fit needs a sweep of at least 7 points";
    return false;
  }
  double re = givenRe;
  // Written as a negation so that a NaN also falls through to the estimate.
  if (!(re > 0.0)) {
    re = INFINITY;
    for (const CurvePoint& p : points) re = std::min(re, p.z.real());
  }
  if (!(re > 0.0) || !std::isfinite(re)) {
    error = "no positive resistance in the sweep: not a loudspeaker";
    return false;
  }
  // The resonance: where the phase falls through zero (the motional part turns
  // from inductive to capacitive), at the larger |Z| of the two points beside
  // it. The global maximum would not do: a large Le can make the top of the
  // sweep the largest impedance.
  const auto theta = [&](size_t i) { return std::arg(points[i].z); };
  // 0 doubles as "not found", which the check after the loop relies on.
  size_t k = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    if (theta(i) > 0.0 && theta(i + 1) <= 0.0) {
      k = std::abs(points[i + 1].z) > std::abs(points[i].z) ? i + 1 : i;
      break;
    }
  }
  // k needs a neighbour on each side, since theta(k - 1) and theta(k + 1) are read below.
  if (k == 0 || k + 1 == points.size()) {
    error = "no resonance within the sweep (the phase never falls through zero)";
    return false;
  }
  double fs = points[k].hz;
  // k is the larger of the two points, so the zero crossing may lie just before it or just after
  // it; the interpolation takes whichever side holds it.
  if (theta(k - 1) > 0.0 && theta(k) <= 0.0) {
    fs = CrossingHz(points[k - 1], theta(k - 1), points[k], theta(k), 0.0);
  } else if (theta(k) > 0.0 && theta(k + 1) <= 0.0) {
    fs = CrossingHz(points[k], theta(k), points[k + 1], theta(k + 1), 0.0);
  }
  const double rmax = std::abs(points[k].z);
  const double r0 = rmax / re;
  // Keeps r0 - 1, the divisor for Qes below, well away from zero.
  if (!(r0 > 1.05)) {
    error = "the impedance peak is too small for a loudspeaker resonance";
    return false;
  }
  // The geometric mean of peak and Re: 54 and 6 ohm give a level of 18 ohm.
  const double level = std::sqrt(rmax * re);
  double f1 = 0.0, f2 = 0.0;
  // Walking outwards from the peak finds the crossing nearest to it, on this side and the next. A
  // scan from the ends could meet one that belongs to the rise from Le.
  for (size_t i = k; i > 0; --i) {
    if (std::abs(points[i - 1].z) <= level) {
      f1 = CrossingHz(points[i - 1], std::abs(points[i - 1].z), points[i], std::abs(points[i].z),
                      level);
      break;
    }
  }
  for (size_t i = k; i + 1 < points.size(); ++i) {
    if (std::abs(points[i + 1].z) <= level) {
      f2 = CrossingHz(points[i], std::abs(points[i].z), points[i + 1], std::abs(points[i + 1].z),
                      level);
      break;
    }
  }
  // The two points lie geometrically symmetric about fs (f1 f2 = fs²), so a
  // sweep that reaches the level on one side only still gives both.
  if (!(f1 > 0.0) && f2 > fs) f1 = fs * fs / f2;
  // For example fs = 50 and f1 = 31.25 give f2 = 80.
  if (!(f2 > 0.0) && f1 > 0.0 && f1 < fs) f2 = fs * fs / f1;
  // Also guarantees f2 - f1 > 0 for the division below, and so a positive Qms whose logarithm
  // FitSpeaker can take.
  if (!(f1 > 0.0) || !(f2 > f1)) {
    error = "the sweep does not reach both sides of the resonance down to sqrt(Rmax*Re)";
    return false;
  }
  // With fs = 50, r0 = 9, f1 = 31.25 and f2 = 80, Qms is 50 * 3 / 48.75 = 3.08 and Qes is 3.08 / 8
  // = 0.38.
  const double qms = fs * std::sqrt(r0) / (f2 - f1);
  const double qes = qms / (r0 - 1.0);
  const CurvePoint& top = points.back();
  SpeakerParameters start;
  start.re = re;
  start.fs = fs;
  start.qms = qms;
  start.qes = qes;
  // Le must be 0 while the model is evaluated on the next line, so that the reactance left over is
  // the coil's alone. 6.283 ohm left at 1000 Hz gives 1 mH; a negative remainder becomes 0.
  start.le = 0.0;
  start.le = std::max(0.0, (top.z - SpeakerImpedance(start, top.hz)).imag() / (kTwoPi * top.hz));
  out = start;
  return true;
}

namespace {

// Levenberg–Marquardt on the complex residuals of `points`, from `v`; returns
// the sum of squares reached.
double Refine(const std::vector<Point>& points, double givenRe, Vector& v, int& iterations) {
  std::vector<double> r, rPlus, rMinus;
  // Fills r, whose size fixes the number of Jacobian rows, two per point.
  double cost = SumOfSquares(points, v, &r);
  double lambda = 1e-3;
  iterations = 0;
  for (; iterations < 200; ++iterations) {
    std::vector<Vector> jac(r.size());
    for (int j = 0; j < kParams; ++j) {
      // A zero column means the residuals do not respond to Re, so the fit leaves a given value
      // alone.
      if (j == 0 && givenRe > 0.0) {
        for (auto& row : jac) row[j] = 0.0;
        continue;
      }
      // Central differences, with a step relative to the parameter but at least 1e-6, so that an
      // Le of 0 still gets a usable step.
      const double h = 1e-6 * std::max(1.0, std::fabs(v[j]));
      Vector plus = v, minus = v;
      plus[j] += h;
      minus[j] -= h;
      SumOfSquares(points, plus, &rPlus);
      SumOfSquares(points, minus, &rMinus);
      for (size_t i = 0; i < r.size(); ++i) jac[i][j] = (rPlus[i] - rMinus[i]) / (2.0 * h);
    }
    // Normal equations: jtj is J^T J and jtr is J^T r, both summed over all residuals. The step
    // solves (jtj + damping) * step = -jtr.
    std::array<Vector, kParams> jtj{};
    Vector jtr{};
    for (size_t i = 0; i < r.size(); ++i) {
      for (int a = 0; a < kParams; ++a) {
        jtr[a] += jac[i][a] * r[i];
        for (int b = 0; b < kParams; ++b) jtj[a][b] += jac[i][a] * jac[i][b];
      }
    }
    // With its column zeroed, row 0 would hold nothing but a minute damping term; the 1 keeps the
    // system well conditioned.
    if (givenRe > 0.0) jtj[0][0] = 1.0;  // Re held: its step is 0
    bool improved = false;
    // The Jacobian is reused while lambda grows tenfold per failed try, which shortens the step
    // until it lowers the cost or 30 tries are spent.
    for (int attempt = 0; attempt < 30 && !improved; ++attempt) {
      std::array<Vector, kParams> a = jtj;
      // Scaling by the diagonal makes the damping independent of each parameter's unit; the floor
      // keeps some damping where the diagonal is 0.
      for (int d = 0; d < kParams; ++d) a[d][d] += lambda * std::max(jtj[d][d], 1e-12);
      Vector minusJtr;
      for (int d = 0; d < kParams; ++d) minusJtr[d] = -jtr[d];
      Vector step{};
      if (!SolveLinear(a, minusJtr, step)) {
        lambda *= 10.0;
        continue;
      }
      Vector next = v;
      for (int d = 0; d < kParams; ++d) next[d] += step[d];
      if (next[1] < 0.0) next[1] = 0.0;  // no negative inductance
      const double nextCost = SumOfSquares(points, next, nullptr);
      // Just finite, lower costs are accepted, so v never ends worse than it began.
      if (std::isfinite(nextCost) && nextCost < cost) {
        const double gain = cost - nextCost;
        v = next;
        // Evaluated again to refresh r at the new v, which the next Jacobian and gradient need.
        cost = SumOfSquares(points, v, &r);
        lambda = std::max(lambda / 10.0, 1e-12);
        improved = true;
        if (gain < 1e-15 * std::max(cost, 1e-30)) iterations = 1000;
      } else {
        lambda *= 10.0;
      }
    }
    if (!improved || iterations >= 1000) break;
  }
  return cost;
}

// Takes a copy because nth_element reorders. An even count yields the upper middle value: 1, 2, 3,
// 4 gives 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
  return values[mid];
}

}  // namespace

bool FitSpeaker(const std::vector<Point>& input, double givenRe, SpeakerParameters& out,
                std::string& error) {
  std::vector<Point> points;
  for (const Point& p : input) {
    // Later steps divide by |z|, and one NaN would spoil the whole sum of squares.
    if (std::isfinite(p.z.real()) && std::isfinite(p.z.imag()) && std::abs(p.z) > 0.0) {
      points.push_back(p);
    }
  }
  if (points.size() < 7) {
    error = "a loudspeaker fit needs a sweep of at least 7 points";
    return false;
  }
  SpeakerParameters start;
  {
    std::vector<CurvePoint> curve;
    curve.reserve(points.size());
    for (const Point& p : points) curve.push_back({static_cast<double>(p.hz), p.z});
    if (!CurveEstimate(curve, givenRe, start, error)) return false;
  }
  const double re = start.re, fs = start.fs, qms = start.qms, qes = start.qes;
  // Same order and units as FromVector. The logarithms are defined because a successful
  // CurveEstimate leaves re, fs, qms and qes above zero.
  const Vector from{std::log(re), start.le * 1e3, std::log(fs), std::log(qms), std::log(qes)};

  // Fitted, then fitted again without the points it cannot explain, until
  // the points left out no longer change (kOutlier* in Speaker.h).
  std::vector<bool> leftOut(points.size(), false);
  std::vector<Point> kept = points;
  Vector v = from;
  double cost = 0.0;
  int iterations = 0;
  for (int round = 0; round < kOutlierRounds; ++round) {
    // Each round restarts from the curve estimate, so a fit pulled aside by an outlier does not
    // influence the next one.
    v = from;
    cost = Refine(kept, givenRe, v, iterations);
    const SpeakerParameters fit = FromVector(v);
    std::vector<double> residual(points.size());
    // Covers all points, including those left out, so a point can come back when a better fit
    // explains it.
    for (size_t i = 0; i < points.size(); ++i) {
      residual[i] =
          std::abs(SpeakerImpedance(fit, points[i].hz) - points[i].z) / std::abs(points[i].z);
    }
    // A median residual of 0.001 gives 0.005, so the floor of 0.02 rules; a median of 0.01 gives
    // 0.05.
    const double threshold = std::max(kOutlierFloor, kOutlierMedians * Median(residual));
    std::vector<size_t> worst;
    for (size_t i = 0; i < points.size(); ++i) {
      if (residual[i] > threshold) worst.push_back(i);
    }
    std::sort(worst.begin(), worst.end(),
              [&](size_t a, size_t b) { return residual[a] > residual[b]; });
    // The sort puts the worst first, so the cut spares the mildest: of 30 points at most 7 go.
    if (worst.size() > points.size() / 4) worst.resize(points.size() / 4);
    std::vector<bool> next(points.size(), false);
    for (const size_t i : worst) next[i] = true;
    // The same set would give the same fit again.
    if (next == leftOut) break;
    leftOut = std::move(next);
    kept.clear();
    for (size_t i = 0; i < points.size(); ++i) {
      if (!leftOut[i]) kept.push_back(points[i]);
    }
  }

  // Replaces the whole struct, so droppedHz starts empty for the push_back below even if the
  // caller reuses `out`.
  out = FromVector(v);
  out.qts = out.qms * out.qes / (out.qms + out.qes);
  out.rmax = std::abs(SpeakerImpedance(out, out.fs));
  out.rmsError = std::sqrt(cost / kept.size());
  out.iterations = std::min(iterations, 200);
  out.fsCurve = fs;
  out.qmsCurve = qms;
  out.qesCurve = qes;
  out.reGiven = givenRe > 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    if (leftOut[i]) out.droppedHz.push_back(points[i].hz);
  }
  return true;
}

bool AddedMass(const SpeakerParameters& freeAir, double fsLoaded, double massKg, double sdM2,
               AddedMassResult& out, std::string& error) {
  if (!(massKg > 0.0)) {
    error = "the added mass must be a positive number of grams";
    return false;
  }
  // A loaded resonance strictly below fs makes the ratio exceed 1, so the divisor for Mms is
  // positive.
  if (!(fsLoaded > 0.0) || !(fsLoaded < freeAir.fs)) {
    error = "the sweep with the added mass must resonate below the free-air fs";
    return false;
  }
  out = AddedMassResult{};
  out.massKg = massKg;
  out.fsLoaded = fsLoaded;
  const double ratio = freeAir.fs / fsLoaded;
  out.mms = massKg / (ratio * ratio - 1.0);
  const double ws = kTwoPi * freeAir.fs;
  // Compliance that resonates with mms at ws: 0.0178 kg at 50 Hz gives about 5.7e-4 m/N. The order
  // matters, since mms must be set first and vas uses cms.
  out.cms = 1.0 / (ws * ws * out.mms);
  out.bl = std::sqrt(ws * out.mms * freeAir.re / freeAir.qes);
  out.sd = sdM2 > 0.0 ? sdM2 : 0.0;
  out.vas = out.sd > 0.0 ? kAirDensity * kSoundSpeed * kSoundSpeed * out.sd * out.sd * out.cms : 0;
  return true;
}

// Pairs come out in the order they are added. The mass entries need a non-null `mass`, and the
// area and volume also need an sd above 0, so a 0 that means "not given" is not printed as a
// value.
std::vector<std::pair<std::string, std::string>> SpeakerNotes(const SpeakerParameters& p,
                                                              const AddedMassResult* mass) {
  std::vector<std::pair<std::string, std::string>> notes;
  notes.emplace_back("method",
                     "impedance curve (fs at max |Z|, f1 f2 at sqrt(Rmax*Re)) refined by least "
                     "squares of Re + jwLe + Res/(1 + jQms(f/fs - fs/f))");
  notes.emplace_back("re_ohm", FormatNumber(p.re) + (p.reGiven ? " (given)" : ""));
  notes.emplace_back("fs_hz", FormatNumber(p.fs));
  notes.emplace_back("qms", FormatNumber(p.qms));
  notes.emplace_back("qes", FormatNumber(p.qes));
  notes.emplace_back("qts", FormatNumber(p.qts));
  notes.emplace_back("le_henry", FormatNumber(p.le) + " (lumped model, all frequencies)");
  notes.emplace_back("rmax_ohm", FormatNumber(p.rmax));
  notes.emplace_back("fit_rms_relative", FormatNumber(p.rmsError));
  if (!p.droppedHz.empty()) {
    std::string hz;
    for (const double f : p.droppedHz) hz += (hz.empty() ? "" : " ") + FormatNumber(f);
    notes.emplace_back("left_out_hz", hz);
  }
  if (mass != nullptr) {
    notes.emplace_back("added_mass_kg", FormatNumber(mass->massKg));
    notes.emplace_back("fs_loaded_hz", FormatNumber(mass->fsLoaded));
    notes.emplace_back("mms_kg", FormatNumber(mass->mms));
    notes.emplace_back("cms_m_per_n", FormatNumber(mass->cms));
    notes.emplace_back("bl_tm", FormatNumber(mass->bl));
    if (mass->sd > 0.0) {
      notes.emplace_back("sd_m2", FormatNumber(mass->sd));
      notes.emplace_back("vas_m3", FormatNumber(mass->vas));
    }
  }
  return notes;
}

}  // namespace sweep
