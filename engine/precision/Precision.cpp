/*
 * Turns the spectrum lines of the two inputs into an impedance, takes the leads out of it and
 * derives the circuit values and their captions. The caller passes each result on:
 * MeasuredImpedance or ImpedanceFromRatio, then Compensate, then Describe, whose Reading serves
 * AutoModeLetter and supplies the numbers to format. An open admittance known at another frequency
 * has to be carried or interpolated to the tone's before Compensate uses it. The functions share
 * no state, and a value that is not finite is formatted as dashes.
 */
#include "engine/precision/Precision.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include "engine/NumberFormat.h"
#include "engine/Texts.h"
#include "platform/Quantity.h"

namespace precision {

Complex MeasuredImpedance(Complex left, Complex right, Complex channelRatio, double referenceOhms) {
  // The ratio is in phasor terms, the line a conjugated phasor.
  const Complex l = channelRatio == Complex(0.0, 0.0) ? left : left / std::conj(channelRatio);
  // The difference is the voltage across the reference resistor, so it stands for the current;
  // referenceOhms enters only in the final quotient.
  const Complex current = right - l;
  if (current == Complex(0.0, 0.0)) {
    return Complex(std::numeric_limits<double>::infinity(), 0.0);
  }
  // Lines are conjugated phasors: the conjugate of their ratio is the ratio of
  // the phasors.
  return std::conj(referenceOhms * l / current);
}

Complex ChannelRatio(Complex left, Complex right) {
  if (right == Complex(0.0, 0.0)) return Complex(1.0, 0.0);
  return std::conj(left / right);
}

Complex ImpedanceFromRatio(Complex ratio, Complex channelRatio, double referenceOhms) {
  const Complex r = channelRatio == Complex(0.0, 0.0) ? ratio : ratio / channelRatio;
  const Complex current = 1.0 - r;
  if (current == Complex(0.0, 0.0)) {
    return Complex(std::numeric_limits<double>::infinity(), 0.0);
  }
  return referenceOhms * r / current;
}

Complex EffectiveOpenAdmittance(Complex openAdmittance, Complex shortImpedance) {
  // A 0 here means no open calibration, and it has to leave before 1/0 is formed.
  if (openAdmittance == Complex(0.0, 0.0)) return openAdmittance;
  const Complex openImpedance = 1.0 / openAdmittance - shortImpedance;
  // With open and short equal there is nothing to invert; returning 0 makes Compensate subtract
  // the short and do no more.
  if (openImpedance == Complex(0.0, 0.0)) return Complex(0.0, 0.0);
  return 1.0 / openImpedance;
}

Complex Compensate(Complex measured, Complex shortImpedance, Complex openAdmittance) {
  const Complex d = measured - shortImpedance;
  const Complex yo = EffectiveOpenAdmittance(openAdmittance, shortImpedance);
  // For the open leads themselves d is 1/yo, so the denominator goes to 0 and the result grows
  // without bound, as an open circuit should. With yo = 0 this is just d.
  return d / (1.0 - d * yo);
}

Complex CarryOpenAdmittance(Complex openAdmittance, double fromHz, double toHz) {
  if (!(fromHz > 0.0)) return openAdmittance;
  return {openAdmittance.real(), openAdmittance.imag() * (toHz / fromHz)};
}

Complex InterpolateOpenAdmittance(Complex lowAdmittance, double lowHz, Complex highAdmittance,
                                  double highHz, double hz) {
  // The negated comparisons also catch NaN. Equal frequencies must not get past this point,
  // because log(highHz / lowHz) would be 0 and is divided by below.
  if (!(lowHz > 0.0) || !(highHz > 0.0) || !(hz > 0.0) || lowHz == highHz) {
    return CarryOpenAdmittance(lowAdmittance, lowHz, hz);
  }
  // Each admittance must move together with its frequency, or the curve would be mirrored.
  if (lowHz > highHz) {
    std::swap(lowAdmittance, highAdmittance);
    std::swap(lowHz, highHz);
  }
  if (hz <= lowHz) return CarryOpenAdmittance(lowAdmittance, lowHz, hz);
  if (hz >= highHz) return CarryOpenAdmittance(highAdmittance, highHz, hz);
  // The share of the way in log f: between 100 Hz and 10 kHz, 1 kHz gives t = 0.5.
  const double t = std::log(hz / lowHz) / std::log(highHz / lowHz);
  const double g = lowAdmittance.real() + t * (highAdmittance.real() - lowAdmittance.real());
  // The susceptance over f: the capacitance but for 2π.
  const double cLow = lowAdmittance.imag() / lowHz;
  const double cHigh = highAdmittance.imag() / highHz;
  return {g, (cLow + t * (cHigh - cLow)) * hz};
}

Reading Describe(Complex z, double frequency, Quantity quantity, Model model) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Reading r;
  r.z = z;
  r.frequency = frequency;
  r.quantity = quantity;
  const double w = 2.0 * std::numbers::pi * frequency;
  r.rs = z.real();
  r.xs = z.imag();
  r.esr = r.rs;
  r.magnitude = std::abs(z);
  r.thetaDegrees = std::atan2(r.xs, r.rs) * 180.0 / std::numbers::pi;
  r.inductive = r.xs > 0.0;
  r.ls = r.xs / w;
  // A series capacitor's reactance is -1/(wC), so no reactance at all corresponds to an infinite
  // capacitance. An inductive z gives a negative cs here, which is kept.
  r.cs = r.xs == 0.0 ? inf : -1.0 / (w * r.xs);
  // Parallel circuit from the admittance G + iB.
  const double m2 = r.rs * r.rs + r.xs * r.xs;
  // For z = 0 the conductance is set to infinity so that rp below becomes 1/inf = 0, and 0/0 never
  // arises.
  const double g = m2 == 0.0 ? inf : r.rs / m2;
  const double b = m2 == 0.0 ? 0.0 : -r.xs / m2;
  r.rp = g == 0.0 ? inf : 1.0 / g;
  r.cp = b / w;
  r.lp = b == 0.0 ? inf : -1.0 / (w * b);
  const double ax = std::abs(r.xs);
  r.d = ax == 0.0 ? inf : r.rs / ax;
  r.q = r.rs == 0.0 ? inf : ax / r.rs;

  // The comparison is strict, so exactly 1000 ohm already takes the parallel circuit in the
  // automatic model.
  r.series =
      model == Model::kSeries || (model == Model::kAuto && r.magnitude < kAutoModelThresholdOhms);
  switch (quantity) {
    case Quantity::kResistance:
      r.primary = r.series ? r.rs : r.rp;
      r.unit = "\u03A9";
      break;
    case Quantity::kCapacitance:
      r.primary = r.series ? r.cs : r.cp;
      r.unit = "F";
      break;
    case Quantity::kInductance:
      r.primary = r.series ? r.ls : r.lp;
      r.unit = "H";
      break;
  }
  return r;
}

Quantity QuantityForMode(char mode) {
  switch (mode) {
    case 'C':
      return Quantity::kCapacitance;
    case 'L':
      return Quantity::kInductance;
    default:
      return Quantity::kResistance;
  }
}

char AutoModeLetter(const Reading& reading, char current) {
  const double rs = std::abs(reading.rs);
  const double xs = std::abs(reading.xs);
  if (!std::isfinite(rs) || !std::isfinite(xs)) return current;
  const char reactive = reading.xs > 0.0 ? 'L' : 'C';
  // With |Xs| = 150 and |Rs| = 100 an 'R' stays 'R' and a 'C' stays reactive. Between 'C' and 'L'
  // there is no such margin: the sign of xs decides at once.
  if (current == 'R') return xs > 2.0 * rs ? reactive : 'R';
  return xs < 0.5 * rs ? 'R' : reactive;
}

const char* ModelName(bool series) {
  return series ? "series" : "parallel";
}

bool ParseModel(const std::string& text, Model& model) {
  if (text == "auto") {
    model = Model::kAuto;
  } else if (text == "series") {
    model = Model::kSeries;
  } else if (text == "parallel") {
    model = Model::kParallel;
  } else {
    return false;
  }
  return true;
}

bool ParseOhms(const std::string& text, double& ohms, std::string& error) {
  double v = 0.0;
  std::string unused;
  // Parse's own message is dropped in favour of the one below, which quotes the text. ohms is
  // written only on success.
  if (!quantity::Parse(text, quantity::Unit::kOhm, text, v, unused) || !(v > 0.0)) {
    error = "not a resistance above 0: \"" + text + "\" (e.g. 9950, 9.95k or 9k95)";
    return false;
  }
  ohms = v;
  return true;
}

namespace {

constexpr int kDigits = 5;

// `value` rounded to kDigits significant digits: the digits as an integer
// (10000..99999) and the decimal exponent of the first digit.
bool Significant(double value, long long& digits, int& exponent) {
  // Needs a finite value, which both formatters check first: the scan below stops at the 'e' of
  // the exponent, and printf's text for infinity or NaN has none.
  const double a = std::fabs(value);
  if (a == 0.0) {
    digits = 0;
    exponent = 0;
    return true;
  }
  // printf's %e rounds correctly from the binary value; take its digits.
  char text[32];
  // A carry is already settled here: 9.99996 prints as 1.0000e+01, giving digits 10000 and
  // exponent 1. Callers can therefore choose the prefix from the exponent without rounding again.
  std::snprintf(text, sizeof text, "%.*e", kDigits - 1, a);
  digits = 0;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') digits = digits * 10 + (*p - '0');
  }
  exponent = std::atoi(p + 1);
  return true;
}

// digits (5 of them) with the separator after `integerDigits` of them
// (integerDigits <= 0 puts leading zeros after "0.").
std::string Place(long long digits, int integerDigits, bool negative) {
  std::string d = std::to_string(digits);
  while (static_cast<int>(d.size()) < kDigits) d.insert(d.begin(), '0');
  std::string out = negative ? "-" : "";
  const std::string sep = numfmt::DecimalSeparator();
  // Example: digits 12346 with integerDigits -2 gives "0." then two zeros then the digits,
  // 0.0012346.
  if (integerDigits <= 0) {
    out += "0" + sep + std::string(static_cast<size_t>(-integerDigits), '0') + d;
  } else if (integerDigits >= kDigits) {
    out += d + std::string(static_cast<size_t>(integerDigits - kDigits), '0');
  } else {
    out += d.substr(0, static_cast<size_t>(integerDigits)) + sep +
           d.substr(static_cast<size_t>(integerDigits));
  }
  return out;
}

}  // namespace

std::string FormatSi(double value, const char* unit) {
  if (!std::isfinite(value)) return texts::kNoValue;
  long long digits = 0;
  int exponent = 0;
  Significant(value, digits, exponent);
  static constexpr const char* kPrefixes[] = {"p", "n", "\u00B5", "m", "", "k", "M", "G"};
  // Engineering groups from 1e-12 (index 0) to 1e9 (index 7).
  int group = exponent >= 0 ? exponent / 3 : -((-exponent + 2) / 3);
  if (digits == 0) group = 0;
  // Beyond the prefix table the nearest end is held and the digits move instead: 1.2346e-14 F
  // keeps "p" and reads 0.012346 pF.
  if (group < -4) group = -4;
  if (group > 3) group = 3;
  // For 4.7e-8 the exponent is -8 and the group, rounded down, is -3 (nano), so -8 + 9 + 1 = 2
  // digits stand before the separator: 47.000 n.
  const int integerDigits = exponent - 3 * group + 1;
  std::string out = Place(digits, integerDigits, value < 0.0 && digits != 0);
  out += " ";
  out += kPrefixes[group + 4];
  out += unit;
  return out;
}

std::string FormatPlain(double value) {
  if (!std::isfinite(value)) return texts::kNoValue;
  long long digits = 0;
  int exponent = 0;
  Significant(value, digits, exponent);
  if (digits == 0) return Place(0, 1, false);
  return Place(digits, exponent + 1, value < 0.0);
}

}  // namespace precision
