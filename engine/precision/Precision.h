#pragma once
// The precision reading: a second reading of every analysed buffer, taken from
// the same spectrum lines as the main display, with
//  - a channel correction: the complex ratio left/right that both inputs show
//    for the same signal (measured with the reference resistor bridged) is
//    divided out of the left line before anything else;
//  - the reference resistance as a setting instead of a fixed 10 kOhm;
//  - open/short compensation with complex values:
//      Zx = (Zm - Zs) / (1 - (Zm - Zs) * Yo)
//    Zs the impedance of the shorted leads, Yo the admittance of the open
//    leads with the short's share taken out (1 / (1/Yom - Zs)), so that the
//    open leads read exactly as an open circuit and the short as a short;
//  - series and parallel equivalent circuits, five significant digits.
//
// Everything here is plain arithmetic on complex numbers: no device, no
// window, no measurement state.
//
// The transform has a positive exponent, so a spectrum line is the complex
// conjugate of the usual phasor; MeasuredImpedance takes the lines as the
// transform gives them and returns the impedance in ordinary phasor terms
// (positive reactance for an inductor).

#include <complex>
#include <string>

namespace precision {

using Complex = std::complex<double>;

inline constexpr double kDefaultReferenceOhms = 10000.0;
// Below this |Z| the automatic model is the series circuit, above it the
// parallel one, as handheld LCR meters choose.
inline constexpr double kAutoModelThresholdOhms = 1000.0;

// The impedance the circuit shows between the lead ends: reference × V_left /
// (V_right − V_left), with the left line first divided by `channelRatio`.
// `left` and `right` are the spectrum lines of the two inputs at the tone.
// A zero current (V_right equal to the corrected V_left) gives an infinite
// real part rather than a division by zero.
Complex MeasuredImpedance(Complex left, Complex right, Complex channelRatio, double referenceOhms);

// The ratio left/right of one buffer in ordinary phasor terms: the divider's
// ratio as the inputs show it (and, with the reference bridged, the channels'
// ratio). 1 when right is 0.
Complex ChannelRatio(Complex left, Complex right);

// The impedance for a divider ratio `ratio` (as ChannelRatio gives it), the
// channels' ratio divided out: reference × (ratio/k) / (1 − ratio/k). The same
// as MeasuredImpedance of the lines the ratio came from.
Complex ImpedanceFromRatio(Complex ratio, Complex channelRatio, double referenceOhms);

// The open admittance with the short's impedance taken out: 1 / (1/yo − zs).
// 0 stays 0 (no open calibration).
Complex EffectiveOpenAdmittance(Complex openAdmittance, Complex shortImpedance);

// Zx = (Zm − Zs) / (1 − (Zm − Zs)·Yo), Yo the effective open admittance.
Complex Compensate(Complex measured, Complex shortImpedance, Complex openAdmittance);

// The open admittance at another frequency where it is known at one only
// (`fromHz`): a conductance and a capacitance, both independent of frequency,
//   Yo(f) = G + i 2π f C  =>  Yo(f2) = Re Yo(f1) + i Im Yo(f1) × f2 / f1.
// This holds for the card's own input (R ∥ C) as for a stray capacitance.
Complex CarryOpenAdmittance(Complex openAdmittance, double fromHz, double toHz);

// The open admittance at `hz` where it is known at two frequencies: G and C
// (Im Yo / 2πf) each straight in log f between them, and those of the
// nearer one held beyond them. Exact at both.
Complex InterpolateOpenAdmittance(Complex lowAdmittance, double lowHz, Complex highAdmittance,
                                  double highHz, double hz);

enum class Model { kAuto, kSeries, kParallel };

// The quantity shown large: by the meter's mode ('R', 'C', 'L').
enum class Quantity { kResistance, kCapacitance, kInductance };

struct Reading {
  Complex z{0.0, 0.0};  // the compensated impedance, ohm
  double frequency = 0.0;
  bool series = true;                             // the model used (after the automatic choice)
  bool inductive = false;                         // the kind, from the sign of the reactance alone
  double rs = 0.0, xs = 0.0, ls = 0.0, cs = 0.0;  // series circuit
  double rp = 0.0, lp = 0.0, cp = 0.0;            // parallel circuit
  double magnitude = 0.0;                         // |Z|, ohm
  double thetaDegrees = 0.0;                      // angle of Z, -180..180
  double d = 0.0;                                 // dissipation factor Rs/|Xs|
  double q = 0.0;                                 // quality factor |Xs|/Rs
  double esr = 0.0;                               // Rs
  Quantity quantity = Quantity::kResistance;
  double primary = 0.0;         // the quantity in the model, SI base unit
  const char* unit = "\u03A9";  // its unit symbol
};

// The equivalent circuits of `z` at `frequency`.
//
// Sign rule: the kind (capacitor or inductor) is the sign of the reactance,
// and nothing else. A low-loss part whose resistance comes out slightly
// negative through noise keeps its kind; its D and Rs are shown as measured
// (a tiny negative loss), never folded over into the other kind.
Reading Describe(Complex z, double frequency, Quantity quantity, Model model);

Quantity QuantityForMode(char mode);

// The automatic mode's letter for a reading, as handheld meters' AUTO LCR
// chooses it: a part whose series reactance is small beside its resistance
// is a resistor ('R'), otherwise the sign of the reactance tells a capacitor
// ('C') from an inductor ('L'). The border is Q = |Xs|/|Rs| = 1 (a phase of
// 45 degrees) with a factor of two either side, so that a part near it does
// not flip at every buffer: a resistor turns reactive above Q = 2, a reactive
// part resistive below Q = 0.5. `current` is the letter shown now; a reading
// that is not a finite number keeps it.
char AutoModeLetter(const Reading& reading, char current);
const char* ModelName(bool series);
// "auto", "series", "parallel"; false for anything else.
bool ParseModel(const std::string& text, Model& model);

// A resistance as the user writes it: "9950", "9.95k", "9k95", "9950ohm", "1M"
// (C locale notation). False with a one-line reason unless finite and above 0.
bool ParseOhms(const std::string& text, double& ohms, std::string& error);

// Five significant digits with an SI prefix (p n µ m k M G) and `unit`:
// "4.7002 kΩ", "100.00 nF", "-12.345 µH". The decimal separator is the user's.
// Not a finite number: "-----".
std::string FormatSi(double value, const char* unit);
// The same digits without prefix or unit, for D and Q ("0.0012346", "810.00").
std::string FormatPlain(double value);

}  // namespace precision
