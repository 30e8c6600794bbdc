/*
 * Turns the text forms of a component, its leads and a noise level into values, writes a component
 * back as text, and computes complex impedances at one frequency. The parsers work on locals and
 * store to `out` at the end, so a failed parse changes nothing. Network texts go to ParseNetwork,
 * which calls ParseDut again for its single components; ComponentImpedance and Network::Impedance
 * call each other in the same way. LoadImpedance puts the leads around the result. An open circuit
 * travels as a real part of infinity, to be tested before dividing.
 */
#include "bench/Dut.h"

#include "bench/Network.h"
#include "platform/Quantity.h"
#include "platform/TextParts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace bench {
namespace {

using text::Cat;
using text::EqualsNoCase;
using text::Fail;
using text::Quoted;
using text::Trim;

using quantity::Unit;

// Empty parts are kept, so "C=1n,,esr=1" gives three and the caller can refuse the middle one. An
// empty text still gives one part, which keeps parts.front() valid.
std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t comma = s.find(',');
    parts.push_back(Trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return parts;
}

// The largest magnitude each kind of value may have on the bench.
struct Limit {
  Unit unit;
  double largest;
  std::string_view text;
};
// Decibels have no row, so ParseQuantity sets no limit on a noise level. The text repeats the
// number for the error message; change both together.
constexpr std::array<Limit, 4> kLimits{{{Unit::kOhm, 1e12, "1e12 ohm"},
                                        {Unit::kFarad, 1.0, "1 F"},
                                        {Unit::kHenry, 1e6, "1e6 H"},
                                        {Unit::kNone, 1e6, "1e6"}}};

// Parses "NUMBER[PREFIX][UNIT]" or a resistor code, within the bench's limits.
// `what` names the part in errors.
bool ParseQuantity(std::string_view text, Unit unit, std::string_view what, double& out,
                   std::string& error) {
  double value = 0.0;
  if (!quantity::Parse(text, unit, what, value, error)) return false;
  // The circuit's filter is designed from these values in double arithmetic;
  // past these limits its coefficients overflow, and no bench component
  // needs more.
  for (const Limit& l : kLimits) {
    if (l.unit == unit && std::fabs(value) > l.largest) {
      return Fail(error, Cat({"value above the bench's limit of ", l.text, " in ", Quoted(what)}));
    }
  }
  out = value;
  return true;
}

// Splits "key=value"; false when there is no '='.
bool SplitKey(std::string_view part, std::string_view* key, std::string_view* value) {
  const size_t eq = part.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(part.substr(0, eq));
  *value = Trim(part.substr(eq + 1));
  return true;
}

// Without a format, to_chars gives the shortest digits that read back to the same double, at most
// 24 characters, so the buffer suffices.
void AppendNumber(std::string& s, double v) {
  std::array<char, 32> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  s.append(buf.data(), r.ptr);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

bool ParseDut(std::string_view text, Dut& out, std::string& error) {
  const std::string_view whole = Trim(text);
  if (whole.empty()) {
    return Fail(error, "empty device description (expected open, short, R=, C= or L=)");
  }
  // Must come before the comma split: in "C=1u,esr=2|R=50" the comma belongs to the capacitor, and
  // splitting here would hand "2|R=50" to esr.
  if (IsNetworkText(whole)) {
    Dut network;
    network.kind = DutKind::kNetwork;
    network.text = std::string(whole);
    if (!ParseNetwork(whole, network.network, error)) return false;
    out = std::move(network);
    return true;
  }
  const std::vector<std::string_view> parts = SplitCommas(whole);
  const std::string_view head = parts.front();
  if (EqualsNoCase(head, "open") || EqualsNoCase(head, "short")) {
    if (parts.size() > 1) {
      return Fail(error, Quoted(head) + " takes no options, found " + Quoted(parts[1]));
    }
    out = EqualsNoCase(head, "open") ? Dut::Open() : Dut::Short();
    return true;
  }
  std::string_view key, value;
  if (!SplitKey(head, &key, &value)) {
    return Fail(error, "unknown device " + Quoted(head) + " (expected open, short, R=, C= or L=)");
  }
  Dut dut;
  Unit unit = Unit::kOhm;
  std::string_view option;  // the name of the one series-resistance option
  if (EqualsNoCase(key, "R")) {
    dut.kind = DutKind::kResistor;
  } else if (EqualsNoCase(key, "C")) {
    dut.kind = DutKind::kCapacitor;
    unit = Unit::kFarad;
    option = "esr";
  } else if (EqualsNoCase(key, "L")) {
    dut.kind = DutKind::kInductor;
    unit = Unit::kHenry;
    option = "r";
  } else {
    return Fail(error, "unknown component " + Quoted(key) + " in " + Quoted(head) +
                           " (expected R=, C= or L=)");
  }
  if (!ParseQuantity(value, unit, head, dut.value, error)) return false;
  // The negated test also fails a NaN. A capacitance of 0 would make ComponentImpedance divide by
  // zero; a resistance of 0 is written as "short".
  if (!(dut.value > 0.0)) return Fail(error, "the value must be above 0 in " + Quoted(head));

  bool seenOption = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    std::string_view k, v;
    if (part.empty()) return Fail(error, "empty option after " + Quoted(parts[i - 1]));
    if (option.empty()) return Fail(error, "a resistor takes no options, found " + Quoted(part));
    if (!SplitKey(part, &k, &v) || !EqualsNoCase(k, option)) {
      return Fail(error,
                  "unknown option " + Quoted(part) + " (expected " + std::string(option) + "=OHM)");
    }
    // A flag and not a test of dut.series, which could not tell "esr=0" from no option at all.
    if (seenOption) return Fail(error, Quoted(std::string(option)) + " given twice");
    seenOption = true;
    if (!ParseQuantity(v, Unit::kOhm, part, dut.series, error)) return false;
    if (dut.series < 0.0) {
      return Fail(error, "the resistance must not be negative in " + Quoted(part));
    }
  }
  out = dut;
  return true;
}

bool ParseLeads(std::string_view text, Leads& out, std::string& error) {
  const std::string_view whole = Trim(text);
  if (whole.empty()) {
    return Fail(error, "empty lead description (expected r=OHM,c=FARAD,l=HENRY,tan=D)");
  }
  struct Part {
    const char* key;
    Unit unit;
    double Leads::*field;
    bool seen;
  };
  Part parts[] = {{"r", Unit::kOhm, &Leads::resistance, false},
                  {"c", Unit::kFarad, &Leads::capacitance, false},
                  {"l", Unit::kHenry, &Leads::inductance, false},
                  {"tan", Unit::kNone, &Leads::lossTangent, false}};
  // Filling a copy means that "r=1,x=2" changes nothing, although r is already stored when x is
  // refused.
  Leads leads = out;
  for (const std::string_view part : SplitCommas(whole)) {
    std::string_view k, v;
    if (part.empty()) return Fail(error, "empty part in lead description " + Quoted(whole));
    // Stays null both for a part without '=' and for an unknown key, so one message serves the two
    // cases.
    Part* match = nullptr;
    if (SplitKey(part, &k, &v)) {
      for (Part& p : parts) {
        if (EqualsNoCase(k, p.key)) match = &p;
      }
    }
    if (match == nullptr) {
      return Fail(error, "unknown lead parameter " + Quoted(part) +
                             " (expected r=OHM, c=FARAD, l=HENRY or tan=D)");
    }
    if (match->seen) return Fail(error, Quoted(match->key) + " given twice");
    match->seen = true;
    double value = 0.0;
    if (!ParseQuantity(v, match->unit, part, value, error)) return false;
    if (value < 0.0) return Fail(error, "the value must not be negative in " + Quoted(part));
    leads.*(match->field) = value;
  }
  out = leads;
  return true;
}

bool ParseNoise(std::string_view text, std::optional<double>& out, std::string& error) {
  const std::string_view t = Trim(text);
  if (EqualsNoCase(t, "off")) {
    out = std::nullopt;
    return true;
  }
  double dbfs = 0.0;
  if (!ParseQuantity(t, Unit::kDecibel, t, dbfs, error)) return false;
  if (dbfs > 0.0) return Fail(error, "noise level " + Quoted(t) + " is above 0 dBFS");
  out = dbfs;
  return true;
}

std::string DescribeDut(const Dut& dut) {
  // Built by appending to one string that starts with its key: GCC 12 at -O3
  // warns of an uninitialised buffer when a switch assigns a literal instead.
  const auto valued = [](std::string_view key, double v) {
    std::string s(key);
    AppendNumber(s, v);
    return s;
  };
  switch (dut.kind) {
    case DutKind::kOpen:
      return "open";
    case DutKind::kShort:
      return "short";
    case DutKind::kResistor:
      return valued("R=", dut.value);
    case DutKind::kCapacitor:
    case DutKind::kInductor: {
      const bool capacitor = dut.kind == DutKind::kCapacitor;
      std::string s = valued(capacitor ? "C=" : "L=", dut.value);
      s += capacitor ? ",esr=" : ",r=";
      // Written even when 0; ParseDut reads "esr=0" back, since it refuses only negative
      // resistances.
      AppendNumber(s, dut.series);
      return s;
    }
    case DutKind::kNetwork:
      return dut.text;
  }
  return "open";
}

// At 1000 Hz w is about 6283, so C=100n has a reactance of about -1592 ohm and L=10m one of about
// +63 ohm.
std::complex<double> ComponentImpedance(const Dut& dut, double hz) {
  const double w = 2.0 * std::numbers::pi * hz;
  switch (dut.kind) {
    case DutKind::kOpen:
      return {kInfinity, 0.0};
    case DutKind::kShort:
      return {0.0, 0.0};
    case DutKind::kResistor:
      return {dut.value, 0.0};
    case DutKind::kCapacitor:
      // At 0 Hz a capacitor is open. The formula would put the infinity in the imaginary part,
      // where the callers' test of the real part misses it.
      if (w == 0.0) return {kInfinity, 0.0};
      return {dut.series, -1.0 / (w * dut.value)};
    case DutKind::kInductor:
      return {dut.series, w * dut.value};
    case DutKind::kNetwork:
      // The pointer is not tested: a Dut of this kind must carry a network, as ParseDut arranges.
      return dut.network->Impedance(hz);
  }
  return {kInfinity, 0.0};
}

// Adds the admittances of stray and component branch, then inverts the sum. For open leads of 20
// pF at 1000 Hz, w * C is about 1.26e-7 S, which gives about 8 megohm.
std::complex<double> LoadImpedance(const Dut& dut, const Leads& leads, double hz) {
  const double w = 2.0 * std::numbers::pi * hz;
  // Admittance of the two branches across the lead ends.
  std::complex<double> y = std::complex<double>(leads.lossTangent, 1.0) * (w * leads.capacitance);
  const std::complex<double> zc = ComponentImpedance(dut, hz);
  if (std::isinf(zc.real())) {
    // the component branch carries no current
  } else {
    const std::complex<double> branch =
        zc + std::complex<double>(leads.resistance, w * leads.inductance);
    // A short through leads without resistance or reactance bypasses the stray capacitance, and 1
    // / branch would divide by zero.
    if (branch == 0.0) return {0.0, 0.0};
    y += 1.0 / branch;
  }
  // Nothing conducts, for example open leads with no capacitance or at 0 Hz; the result is the
  // agreed form of an open circuit.
  if (y == 0.0) return {kInfinity, 0.0};
  return 1.0 / y;
}

}  // namespace bench
