#pragma once
// Values with a unit as people write them, for every option, script and
// bench text that takes one:
//   NUMBER[ ][PREFIX][UNIT]   4.7k, 100n, 100nF, 2.2µF, 10mH, 1.5ohm, 4.7 kOhm,
//                             1kHz, 2us, -12dB
//   resistor codes            the prefix (or R for none) in place of the
//                             decimal point: 4k7, 2n2, 1R5, 4M7, 4m7H, 0R1
// Prefixes: f p n u µ (U+00B5) μ (U+03BC) m k K M G, case-sensitive the usual
// way ("m" milli, "M" mega). Units: ohm (Ω U+03A9, Ω U+2126, "ohm", "ohms",
// any case), F, H, Hz (any case), s; dB or dBFS (any case) for levels, which
// take no prefix and no code, as do plain numbers (Unit::kNone).

#include <string>
#include <string_view>

namespace quantity {

enum class Unit { kOhm, kFarad, kHenry, kHertz, kSecond, kDecibel, kNone };

// True with the value in SI units in `out`; else false, `out` left alone and
// a one-line reason in `error` that names `what` (the text as the user gave
// it, or the part of a longer text it stands in). No range is checked: the
// caller knows its limits.
bool Parse(std::string_view text, Unit unit, std::string_view what, double& out,
           std::string& error);

}  // namespace quantity
