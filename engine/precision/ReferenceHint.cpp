/*
 * Turns a part's |Z| into a decade reference value and that value into advice; the two steps must
 * keep the same decades.
 */
#include "engine/precision/ReferenceHint.h"

#include <algorithm>
#include <cmath>

namespace precision {

double BetterReference(double magnitudeOhms, double referenceOhms) {
  // The negated comparisons also turn NaN away.
  if (!(magnitudeOhms > 0.0) || !std::isfinite(magnitudeOhms) || !(referenceOhms > 0.0) ||
      !std::isfinite(referenceOhms)) {
    return 0.0;
  }
  const double x = magnitudeOhms / referenceOhms;
  if (x >= 1.0 / kReferenceSpan && x <= kReferenceSpan) return 0.0;
  // The decade nearest |Z| (on a logarithmic scale), by whole powers of ten.
  const long nearest = std::lround(std::clamp(std::log10(magnitudeOhms), -20.0, 20.0));
  // Below about 3.16 Ohm the loop does not run and the clamp lifts 1 to 10: 0.1 Ohm on a 10 Ohm
  // reference ends with apart = 1, so 0.
  double better = 1.0;
  for (long i = 0; i < nearest; ++i) better *= 10.0;
  better = std::clamp(better, kLowestHintOhms, kHighestHintOhms);
  const double apart = better / referenceOhms;
  if (apart > 0.5 && apart < 2.0) return 0.0;
  return better;
}

std::string ReferenceHint(double ohms) {
  if (!(ohms > 0.0)) return {};
  struct Name {
    double ohms;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {10.0, "10 \u03A9"}, {100.0, "100 \u03A9"}, {1e3, "1 k\u03A9"},
      {1e4, "10 k\u03A9"}, {1e5, "100 k\u03A9"},  {1e6, "1 M\u03A9"},
  };
  for (const Name& n : kNames) {
    // Exact equality works because powers of ten up to 1e6 multiply without rounding.
    if (n.ohms == ohms) return std::string("use a ") + n.text + " reference for this part";
  }
  return {};
}

}  // namespace precision
