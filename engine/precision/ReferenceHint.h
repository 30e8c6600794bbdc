#pragma once
// Which reference resistor suits the part in front of the meter.
//
// The precision reading comes from the divider's ratio, and the ratio shows
// the part best when |Z| is near the reference R: with x = |Z| / R, the
// inputs' noise reaches the reading multiplied by (1 + x)^2 / x, 4 at x = 1
// and 32 (eight times the best) at x = 30 or 1/30. The rule: a part outside
// R/30 .. 30 R is better measured with the decade value 10 Ohm ... 1 MOhm
// nearest its |Z| (a factor sqrt(10) at most, noise within 1.6 times the
// best), unless that is about the reference in use already (within a factor
// 2, as 9.95 Ohm is 10 Ohm's).

#include <string>

namespace precision {

inline constexpr double kReferenceSpan = 30.0;
inline constexpr double kLowestHintOhms = 10.0;
inline constexpr double kHighestHintOhms = 1e6;

// The reference to use instead of `referenceOhms` for a part of
// `magnitudeOhms` (|Z|), or 0 when the reference in use suits it (or |Z| is
// no number to judge by: 0, infinite, NaN).
double BetterReference(double magnitudeOhms, double referenceOhms);

// "use a 100 Ω reference for this part" for `ohms` (a decade value from
// BetterReference); empty for 0.
std::string ReferenceHint(double ohms);

}  // namespace precision
