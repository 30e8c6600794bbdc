#pragma once
// The device under test and the test leads of the virtual bench, their text
// form, and the impedance the meter sees at the lead ends.
//
// Text form of a device under test (keywords and component letters in either case):
//   open | short | R=VALUE | C=VALUE[,esr=OHM] | L=VALUE[,r=OHM]
// Values are decimal numbers with an optional SI prefix and an optional unit:
//   4.7k, 100n, 100nF, 2.2u, 2.2µF (micro sign U+00B5 or Greek mu U+03BC),
//   10mH, 1M, 50mΩ, 1.5ohm; or resistor codes, the prefix (or R for none) in
//   place of the decimal point: 4k7, 2n2, 1R5, 4M7, 4m7H, 0R1.
// Limits: at most 1e12 ohm, 1 F, 1e6 H (and a loss tangent of 1e6), values the
// bench's arithmetic carries; larger ones are refused with the limit named.
// Prefixes: f p n u µ μ m k K M G. They are case-sensitive the usual way for
// every quantity: "m" is milli and "M" is mega, whether the value is a
// resistance, a capacitance or an inductance (so "1M" is a megohm, and "1MF"
// would be a megafarad, which is past the limit; write "1mF" for a millifarad).
// Units: ohm (Ω U+03A9, Ω U+2126, "ohm", "ohms", any case) for resistances,
// F for capacitances, H for inductances.
//
// Topology of the leads: the component and the lead resistance are in series,
// and the stray capacitance lies across the two lead ends, in parallel with
// that series pair. The meter's junction and ground are the lead ends, so the
// load it measures is  Zload = (Zcomponent + Rleads) || Zstray, with the
// stray admittance  1/Zstray = jωCleads (1 - j tanδ): the capacitance of real
// leads has a small dielectric loss (tanδ, default 0.01 as for PVC-insulated
// wire). That loss matters to the meter: with a perfectly lossless stray, open
// leads and small capacitors have a series resistance far below the noise of
// its reading, whose sign then decides at random between a capacitance and an
// inductance. tanδ 0 gives the ideal capacitance.
//   open:  Zload = Zstray (infinite without stray capacitance)
//   short: Zload = Rleads || Zstray

#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

class Network;

// kNetwork: several components or a loudspeaker (bench/Network.h).
enum class DutKind { kOpen, kShort, kResistor, kCapacitor, kInductor, kNetwork };

struct Dut {
  DutKind kind = DutKind::kOpen;
  double value = 0.0;   // ohm, farad or henry
  double series = 0.0;  // ESR of a capacitor, winding resistance of an inductor (ohm)
  std::shared_ptr<const Network> network;  // kNetwork only
  std::string text;                        // kNetwork only: as the user wrote it

  static Dut Open() { return {DutKind::kOpen, 0.0, 0.0}; }
  static Dut Short() { return {DutKind::kShort, 0.0, 0.0}; }
  static Dut Resistor(double ohm) { return {DutKind::kResistor, ohm, 0.0}; }
  static Dut Capacitor(double farad, double esr = 0.0) { return {DutKind::kCapacitor, farad, esr}; }
  static Dut Inductor(double henry, double r = 0.0) { return {DutKind::kInductor, henry, r}; }

  friend bool operator==(const Dut&, const Dut&) = default;
};

struct Leads {
  double resistance = 0.05;     // ohm, in series with the component
  double capacitance = 20e-12;  // farad, across the lead ends
  double lossTangent = 0.01;    // dissipation factor of that capacitance
  // henry, in series with the component: the loop of a pair of short clip
  // leads. Real leads always have some; without it shorted leads would have a
  // reactance of nothing but noise, and the short-lead inductance a
  // calibration takes from them would be noise turned into microhenries.
  double inductance = 0.3e-6;

  friend bool operator==(const Leads&, const Leads&) = default;
};

// Each parser returns true on success and writes `out`; else false with a
// one-line reason naming the bad part in `error`, and `out` left alone.
bool ParseDut(std::string_view text, Dut& out, std::string& error);
// "r=OHM,c=FARAD,l=HENRY,tan=D", each part optional, in any order (tan: the
// stray capacitance's dissipation factor, a plain number). The parts not
// given keep their values in `out`.
bool ParseLeads(std::string_view text, Leads& out, std::string& error);
// Input noise in dBFS rms (a number, optionally followed by "dB" or "dBFS", at
// most 0), or "off" for none (`out` = nullopt). 0 dBFS rms is a noise whose rms
// value is the full-scale sample magnitude, 32768.
bool ParseNoise(std::string_view text, std::optional<double>& out, std::string& error);

// The text form of a device under test, parseable by ParseDut ("C=1e-07,esr=0.5").
std::string DescribeDut(const Dut& dut);

// Impedance of the component alone at `hz`; an open circuit is infinite (real part inf).
std::complex<double> ComponentImpedance(const Dut& dut, double hz);
// Impedance the meter sees at the lead ends: the component with the leads.
// Infinite (real part inf) for open leads without stray capacitance.
std::complex<double> LoadImpedance(const Dut& dut, const Leads& leads, double hz);

}  // namespace bench
