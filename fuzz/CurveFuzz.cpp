// The readers of impedance curves (ZMA, three columns, the saved sweep table).
// What is read is a curve the fits and the bench can use: rising positive
// frequencies, finite non-zero impedances; written as ZMA it reads back with
// the same frequencies, and it interpolates inside its range.

#include <cmath>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/CurveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<curvefile::CurvePoint> points;
  std::string error;
  if (!curvefile::ReadCurve(fuzz::Text(data, size), points, error)) {
    fuzz::Require(!error.empty(), "a curve refused has a reason");
    fuzz::Require(points.empty(), "a curve refused leaves the points alone");
    return 0;
  }
  fuzz::Require(!points.empty(), "a curve read has points");
  for (size_t i = 0; i < points.size(); ++i) {
    const curvefile::CurvePoint& p = points[i];
    fuzz::Require(std::isfinite(p.hz) && p.hz > 0.0, "a frequency read is positive and finite");
    fuzz::Require(i == 0 || p.hz > points[i - 1].hz, "the frequencies read rise");
    fuzz::Require(std::isfinite(std::abs(p.z)) && std::abs(p.z) > 0.0,
                  "an impedance read is finite and not zero");
  }
  std::vector<curvefile::CurvePoint> again;
  fuzz::Require(curvefile::ReadCurve(curvefile::FormatZma(points, {"fuzz"}), again, error),
                "a curve written as ZMA reads back");
  fuzz::Require(again.size() == points.size(), "a curve read back has its points");
  for (size_t i = 0; i < points.size(); ++i) {
    fuzz::Require(again[i].hz == points[i].hz, "a frequency reads back to the bit");
  }
  if (points.size() >= 2) {
    const double mid = std::sqrt(points.front().hz * points.back().hz);
    std::complex<double> z;
    fuzz::Require(curvefile::InterpolateCurve(points, mid, z, error) && std::isfinite(std::abs(z)),
                  "a curve interpolates inside its range");
  }
  return 0;
}
