#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/sweep/Driver.h"
#include "tests/engine/RealDriver.h"

namespace {

using Complex = std::complex<double>;
using sweep::DriverModel;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

sweep::DriverFit Model(DriverModel model, double re, double le, double r2, double l2, double fs,
                       double qms, double qes) {
  sweep::DriverFit f;
  f.model = model;
  f.re = re;
  f.le = le;
  f.r2 = r2;
  f.l2 = l2;
  f.fs = fs;
  f.qms = qms;
  f.qes = qes;
  return f;
}

std::vector<sweep::CurvePoint> Sample(const sweep::DriverFit& f, int count, double noise,
                                      unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<sweep::CurvePoint> points;
  for (int i = 0; i < count; ++i) {
    const double hz = 10.0 * std::pow(2000.0, static_cast<double>(i) / (count - 1));
    Complex z = sweep::DriverImpedance(f, hz);
    if (noise > 0.0) z += std::abs(z) * noise * Complex(gauss(rng), gauss(rng));
    points.push_back({hz, z});
  }
  return points;
}

double Error(double got, double want) {
  return std::fabs(got / want - 1.0);
}

// Drivers of either model, exact, noisy and with bad points: the fit finds
// the model's own values, and leaves out exactly the bad points.
TEST(DriverFit, FindsTheModelOfTheCurve) {
  const sweep::DriverFit drivers[] = {
      Model(DriverModel::kLumped, 6.2, 0.4e-3, 0, 0, 48.0, 3.1, 0.45),
      Model(DriverModel::kLumped, 3.6, 2.5e-3, 0, 0, 22.0, 8.0, 0.33),
      Model(DriverModel::kLossy, 5.6, 0.25e-3, 9.0, 1.1e-3, 35.0, 4.2, 0.38),
      Model(DriverModel::kLossy, 3.3, 0.05e-3, 2.5, 0.3e-3, 82.0, 2.7, 0.9),
  };
  for (const sweep::DriverFit& d : drivers) {
    for (const int variant : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << sweep::DriverModelName(d.model) << " fs " << d.fs
                                      << (variant == 0   ? " exact"
                                          : variant == 1 ? " noisy"
                                                         : " noisy with bad points"));
      std::vector<sweep::CurvePoint> points = Sample(d, 200, variant == 0 ? 0.0 : 0.003);
      std::vector<double> bad;
      if (variant == 2) {
        for (const int i : {60, 120}) {
          points[static_cast<size_t>(i)].z *= i == 60 ? Complex(1.3, 0.0) : std::polar(1.0, 0.4);
          bad.push_back(points[static_cast<size_t>(i)].hz);
        }
      }
      sweep::DriverFitOptions options;
      options.model = d.model;
      sweep::DriverFit fit;
      std::string error;
      ASSERT_TRUE(sweep::FitDriver(points, options, fit, error)) << error;
      const double tol = variant == 0 ? 1e-5 : 0.01;
      EXPECT_LT(Error(fit.re, d.re), tol);
      EXPECT_LT(Error(fit.fs, d.fs), variant == 0 ? 1e-5 : 0.003);
      EXPECT_LT(Error(fit.qms, d.qms), 3 * tol);
      EXPECT_LT(Error(fit.qes, d.qes), 3 * tol);
      EXPECT_LT(Error(fit.qts, d.qms * d.qes / (d.qms + d.qes)), 3 * tol);
      if (variant == 0) {
        EXPECT_LT(Error(fit.le + fit.l2, d.le + d.l2), 1e-4);
        EXPECT_LT(fit.rms, 1e-6);
      } else {
        EXPECT_LT(fit.rms, 0.006);  // the noise: 0.3 % per component, 0.42 % of |Z|
      }
      // A bad point in the range goes; nothing else does.
      std::vector<double> expected;
      for (const double hz : bad) {
        if (hz <= fit.toHz) expected.push_back(hz);
      }
      EXPECT_EQ(fit.droppedHz, expected);
      EXPECT_FALSE(fit.poor);
      EXPECT_EQ(fit.warning, "");
    }
  }
}

// Curves of a driver the fit does not model (an eddy-current coil, creep, a
// breakup resonance), with noise and two bad points: the lossy model meets
// the targets for real drivers; the lumped one is marked poor.
TEST(DriverFit, RealDriversToTheirTargets) {
  for (const testdriver::RealDriver& d : testdriver::Drivers()) {
    for (const bool dirty : {false, true}) {
      SCOPED_TRACE(d.name + (dirty ? " with noise and bad points" : ""));
      testdriver::CurveOptions o;
      o.noise = dirty ? 0.003 : 0.0;
      o.badPoints = dirty;
      const auto points = testdriver::Curve(d, o);
      sweep::DriverFit fit;
      std::string error;
      ASSERT_TRUE(sweep::FitDriver(points, {}, fit, error)) << error;
      EXPECT_EQ(fit.model, DriverModel::kLossy);
      EXPECT_LT(Error(fit.re, d.re), 0.01);
      EXPECT_LT(Error(fit.fs, d.Fs()), 0.01);
      EXPECT_LT(Error(fit.qms, d.Qms()), 0.03);
      EXPECT_LT(Error(fit.qes, d.Qes()), 0.03);
      EXPECT_LE(fit.rms, 0.02);
      EXPECT_FALSE(fit.poor);
      if (dirty) {
        // The bad points within the range are the ones left out.
        for (const double hz : fit.droppedHz) {
          EXPECT_TRUE(hz == points[100].hz || hz == points[150].hz) << hz;
        }
        if (points[150].hz <= fit.toHz) {
          EXPECT_EQ(fit.droppedHz.size(), 2u);
        }
      }
      // Two added masses: Mms and Bl from the line.
      std::vector<sweep::DriverFit> loaded;
      std::vector<double> masses;
      for (const double m : {0.5 * d.mms, d.mms}) {
        testdriver::CurveOptions lo = o;
        lo.addedKg = m;
        lo.seed = 11;
        sweep::DriverFit f;
        ASSERT_TRUE(sweep::FitDriver(testdriver::Curve(d, lo), {}, f, error)) << error;
        loaded.push_back(f);
        masses.push_back(m);
      }
      sweep::DriverParameters p;
      ASSERT_TRUE(sweep::DriverParametersFrom(fit, loaded, masses, 0.0, p, error)) << error;
      EXPECT_LT(Error(p.mms, d.mms), 0.02);
      EXPECT_LT(Error(p.bl, d.bl), 0.02);

      sweep::DriverFitOptions lumped;
      lumped.model = DriverModel::kLumped;
      ASSERT_TRUE(sweep::FitDriver(points, lumped, fit, error)) << error;
      EXPECT_TRUE(fit.poor);
      EXPECT_EQ(fit.warning.rfind("the model fits poorly: rms residual ", 0), 0u) << fit.warning;
    }
  }
}

TEST(DriverFit, TheRangeByRuleOrAsGiven) {
  const sweep::DriverFit d = Model(DriverModel::kLossy, 5.6, 0.25e-3, 9.0, 1.1e-3, 35.0, 4.2, 0.38);
  const auto points = Sample(d, 200, 0.0);
  sweep::DriverFit fit;
  std::string error;
  ASSERT_TRUE(sweep::FitDriver(points, {}, fit, error)) << error;
  // By rule: up to the first point where |Z| has doubled from its minimum
  // above fs (and stays so at the next point: no bad point ends it).
  double minimum = INFINITY;
  for (const auto& p : points) {
    if (p.hz > d.fs) minimum = std::min(minimum, std::abs(p.z));
  }
  const auto end = std::find_if(points.begin(), points.end(), [&](const sweep::CurvePoint& p) {
    return p.hz > 2 * d.fs && std::abs(p.z) >= 2.0 * minimum;
  });
  ASSERT_NE(end, points.end());
  EXPECT_EQ(fit.fromHz, points.front().hz);
  EXPECT_EQ(fit.toHz, end->hz);
  EXPECT_EQ(fit.pointsInRange, end - points.begin() + 1);
  // A bad point above the level before it: the range ends where it did, and
  // the point is left out.
  std::vector<sweep::CurvePoint> spoilt = points;
  sweep::CurvePoint& spike = spoilt[static_cast<size_t>(end - points.begin()) - 5];
  spike.z *= 3.0;
  ASSERT_TRUE(sweep::FitDriver(spoilt, {}, fit, error)) << error;
  EXPECT_EQ(fit.toHz, end->hz);
  EXPECT_EQ(fit.droppedHz, std::vector<double>{spike.hz});
  // As given: the points within it.
  sweep::DriverFitOptions options;
  options.fromHz = 15.0;
  options.toHz = 5000.0;
  ASSERT_TRUE(sweep::FitDriver(points, options, fit, error)) << error;
  const auto inside = std::count_if(points.begin(), points.end(), [](const sweep::CurvePoint& p) {
    return p.hz >= 15.0 && p.hz <= 5000.0;
  });
  EXPECT_EQ(fit.pointsInRange, inside);
  EXPECT_GE(fit.fromHz, 15.0);
  EXPECT_LE(fit.toHz, 5000.0);
  EXPECT_LT(Error(fit.fs, d.fs), 1e-5);
}

TEST(DriverFit, WhatCannotBeFittedIsRefused) {
  const sweep::DriverFit d = Model(DriverModel::kLumped, 6.2, 0.4e-3, 0, 0, 48.0, 3.1, 0.45);
  const auto points = Sample(d, 100, 0.0);
  std::vector<sweep::CurvePoint> resistor;
  for (const auto& p : points) resistor.push_back({p.hz, Complex(8.0, 0.0)});
  const struct {
    const char* name;
    std::vector<sweep::CurvePoint> points;
    double fromHz, toHz;
    const char* error;
  } cases[] = {
      {"too few points", {points.begin(), points.begin() + 6}, 0, 0, "a loudspeaker fit needs"},
      {"a resistor", resistor, 0, 0, "no resonance within the sweep"},
      {"a range without the resonance", points, 200, 20000,
       "no resonance within the sweep (the phase never falls through zero) (within the fit "
       "range)"},
      {"a range upside down", points, 500, 100, "the fit range must run from a lower"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sweep::DriverFitOptions options;
    options.fromHz = c.fromHz;
    options.toHz = c.toHz;
    sweep::DriverFit fit;
    std::string error;
    EXPECT_FALSE(sweep::FitDriver(c.points, options, fit, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(MassLine, MovingMassAndComplianceFromTheLine) {
  const double mms = 0.021, cms = 0.9e-3;
  const auto fsWith = [&](double m) { return 1.0 / (kTwoPi * std::sqrt(cms * (mms + m))); };
  sweep::MassLine line;
  std::string error;
  // On the line: exact, with two masses as with five.
  for (const std::vector<double>& masses :
       {std::vector<double>{0, 0.01}, std::vector<double>{0, 0.005, 0.01, 0.02, 0.04}}) {
    SCOPED_TRACE(masses.size());
    std::vector<sweep::MassPoint> points;
    for (const double m : masses) points.push_back({m, fsWith(m)});
    ASSERT_TRUE(sweep::FitMassLine(points, line, error)) << error;
    EXPECT_LT(Error(line.mms, mms), 1e-12);
    EXPECT_LT(Error(line.cms, cms), 1e-12);
    EXPECT_LT(line.residual, 1e-12);
  }
  // A resonance off the line: the residual says by how much. With one of
  // three equally spaced masses δ high in 1/(2π fs)², the best line leaves
  // −δ/3, 2δ/3, −δ/3.
  std::vector<sweep::MassPoint> points;
  for (const double m : {0.0, 0.01, 0.02}) points.push_back({m, fsWith(m)});
  points[1].fsHz /= std::sqrt(1.01);
  ASSERT_TRUE(sweep::FitMassLine(points, line, error)) << error;
  const auto y = [&](size_t i) { return 1.0 / std::pow(kTwoPi * points[i].fsHz, 2); };
  const double delta = 0.01 / 1.01 * y(1);
  const double squares = std::pow(delta / 3 / y(0), 2) + std::pow(2 * delta / 3 / y(1), 2) +
                         std::pow(delta / 3 / y(2), 2);
  EXPECT_LT(Error(line.residual, std::sqrt(squares / 3)), 1e-9);

  const struct {
    const char* name;
    std::vector<sweep::MassPoint> points;
    const char* error;
  } bad[] = {
      {"one resonance", {{0.0, 40.0}}, "the mass line needs at least two resonances"},
      {"the same mass twice",
       {{0.01, 40.0}, {0.01, 35.0}},
       "the mass line needs at least two "
       "different masses"},
      {"the resonance rising with mass",
       {{0.0, 40.0}, {0.01, 45.0}},
       "the resonance does not "
       "fall"},
      {"a negative mass", {{0.0, 40.0}, {-0.01, 45.0}}, "each added mass needs"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(sweep::FitMassLine(c.points, line, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(DriverParameters, ThePublishedRelationsHold) {
  // A driver whose free-air and loaded fits are given: what follows from them
  // must agree with the relations drivers are specified by, written here in
  // their other textbook forms.
  const sweep::DriverFit free = Model(DriverModel::kLossy, 5.6, 0.2e-3, 8, 1e-3, 35.0, 4.2, 0.38);
  const double mms = 0.026, cms = 1.0 / (std::pow(kTwoPi * 35.0, 2) * mms), sd = 0.022;
  sweep::DriverFit loaded = free;
  loaded.fs = 1.0 / (kTwoPi * std::sqrt(cms * (mms + 0.02)));
  sweep::DriverParameters p;
  std::string error;
  ASSERT_TRUE(sweep::DriverParametersFrom(free, {loaded}, {0.02}, sd, p, error)) << error;
  EXPECT_LT(Error(p.mms, mms), 1e-12);
  EXPECT_LT(Error(p.cms, cms), 1e-12);
  // Qes = Re Mms ωs / Bl², Qms = ωs Mms / Rms.
  EXPECT_LT(Error(free.re * mms * kTwoPi * free.fs / (p.bl * p.bl), free.qes), 1e-12);
  EXPECT_LT(Error(kTwoPi * free.fs * mms / p.rms, free.qms), 1e-12);
  // Vas: the volume of air as stiff as the suspension, ρc²Sd²Cms.
  EXPECT_LT(Error(p.vas, 1.204 * 343.0 * 343.0 * sd * sd * cms), 1e-12);
  // Small's ηo = 4π² fs³ Vas / (c³ Qes), and SPL ≈ 112.1 dB + 10 log10 ηo.
  EXPECT_LT(Error(p.eta0, 4 * std::pow(std::numbers::pi, 2) * std::pow(free.fs, 3) * p.vas /
                              (std::pow(343.0, 3) * free.qes)),
            1e-9);
  EXPECT_NEAR(p.spl, 112.1 + 10 * std::log10(p.eta0), 0.1);
  // Without Sd: no Vas, ηo or SPL; without masses: none of the mass's results.
  ASSERT_TRUE(sweep::DriverParametersFrom(free, {loaded}, {0.02}, 0.0, p, error));
  EXPECT_EQ(p.vas, 0.0);
  EXPECT_EQ(p.spl, 0.0);
  ASSERT_TRUE(sweep::DriverParametersFrom(free, {}, {}, sd, p, error));
  EXPECT_FALSE(p.hasMass);
  EXPECT_EQ(p.bl, 0.0);
  // A mass that does not lower fs.
  EXPECT_FALSE(sweep::DriverParametersFrom(free, {free}, {0.02}, sd, p, error));
  EXPECT_EQ(error.rfind("the resonance does not fall", 0), 0u) << error;
}

}  // namespace
