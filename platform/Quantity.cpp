/*
 * Turns text with an optional prefix and unit into a number in SI units. Parse trims the text and
 * first tries the resistor-code form for units that take prefixes; whatever does not fit that form
 * goes to the decimal reader. Failing as a code is no error in itself, so the messages come from
 * Parse and ParseDecimal alone. The caller's `out` is written once, at the very end of a
 * successful Parse.
 */
#include "platform/Quantity.h"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "platform/TextParts.h"

namespace quantity {
namespace {

using text::Cat;
using text::EqualsNoCase;
using text::Fail;
using text::Quoted;
using text::Trim;

// Compares the whole suffix. Case matters for the farad because "f" is also a prefix: "1F" is one
// farad, "1f" is 1e-15. Unit::kNone matches nothing, so a plain number with any suffix is refused.
bool MatchUnit(std::string_view suffix, Unit unit) {
  switch (unit) {
    case Unit::kOhm:
      return suffix == "\xCE\xA9" || suffix == "\xE2\x84\xA6" || EqualsNoCase(suffix, "ohm") ||
             EqualsNoCase(suffix, "ohms");
    case Unit::kFarad:
      return suffix == "F";
    case Unit::kHenry:
      return suffix == "H";
    case Unit::kHertz:
      return EqualsNoCase(suffix, "hz");
    case Unit::kSecond:
      return suffix == "s";
    case Unit::kDecibel:
      return EqualsNoCase(suffix, "db") || EqualsNoCase(suffix, "dbfs");
    case Unit::kNone:
      return false;
  }
  return false;
}

bool TakesPrefix(Unit unit) {
  return unit != Unit::kDecibel && unit != Unit::kNone;
}

struct Prefix {
  std::string_view text;
  double factor;
};
// No entry is the beginning of another, so at most one can match and the order of the table does
// not matter.
constexpr std::array<Prefix, 11> kPrefixes{{{"f", 1e-15},
                                            {"p", 1e-12},
                                            {"n", 1e-9},
                                            {"u", 1e-6},
                                            {"\xC2\xB5", 1e-6},
                                            {"\xCE\xBC", 1e-6},
                                            {"m", 1e-3},
                                            {"k", 1e3},
                                            {"K", 1e3},
                                            {"M", 1e6},
                                            {"G", 1e9}}};

// A resistor-code value ("4k7", "2n2", "1R5", "4M7"): digits, a prefix letter
// or R standing for the decimal point, digits, then the unit if any. Writes
// the value and true when `text` has that form.
bool ParseCode(std::string_view text, Unit unit, double* out) {
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // "k7" has no digit in front and "47" has no letter; both are left to ParseDecimal.
  if (i == 0 || i == text.size()) return false;
  const std::string_view whole = text.substr(0, i);
  std::string_view rest = text.substr(i);
  double factor = 0.0;
  size_t letter = 0;
  // R only marks the decimal point, so "1R5" is 1.5 with factor 1.
  if (rest.front() == 'R' || rest.front() == 'r') {
    factor = 1.0;
    letter = 1;
  } else {
    for (const Prefix& p : kPrefixes) {
      if (rest.starts_with(p.text)) {
        factor = p.factor;
        letter = p.text.size();
        break;
      }
    }
  }
  if (letter == 0) return false;
  rest.remove_prefix(letter);
  size_t j = 0;
  while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9') ++j;
  // Digits must follow the letter. "4k" and "4kOhm" stop here and are read by ParseDecimal
  // instead.
  if (j == 0) return false;
  const std::string_view fraction = rest.substr(0, j);
  const std::string_view unitText = Trim(rest.substr(j));
  if (!unitText.empty() && !MatchUnit(unitText, unit)) return false;
  // The digits are joined as text, which keeps leading zeros of the fraction: "4k7" becomes "4.7"
  // times 1e3 = 4700, and "4k07" becomes 4.07 times 1e3 = 4070.
  const std::string number = Cat({whole, ".", fraction});
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::fixed);
  if (ec != std::errc() || ptr != number.data() + number.size()) return false;
  *out = value * factor;
  return std::isfinite(*out);
}

// "NUMBER[PREFIX][UNIT]".
bool ParseDecimal(std::string_view text, Unit unit, std::string_view what, double& out,
                  std::string& error) {
  double number = 0.0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // Reading the first character needs a non-empty text, which Parse has made sure of.
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  const auto [ptr, ec] = std::from_chars(begin, end, number, std::chars_format::general);
  if (ec == std::errc::result_out_of_range)
    return Fail(error, "value out of range in " + Quoted(what));
  // from_chars also accepts "inf" and "nan", so the finite check is what turns those away.
  if (ec != std::errc() || ptr == begin || !std::isfinite(number)) {
    return Fail(error, "not a number: " + Quoted(text) + " in " + Quoted(what));
  }
  // A space may separate the number from its prefix and unit ("4.7 kOhm").
  const std::string_view suffix = Trim(std::string_view(ptr, static_cast<size_t>(end - ptr)));
  double factor = 1.0;
  if (!suffix.empty() && !MatchUnit(suffix, unit)) {
    bool matched = false;
    if (TakesPrefix(unit)) {
      for (const Prefix& p : kPrefixes) {
        if (suffix.starts_with(p.text)) {
          const std::string_view rest = suffix.substr(p.text.size());
          // In "100nF" the prefix "n" leaves "F", giving 100 times 1e-9. The remainder is not
          // trimmed, so "100 n F" leaves " F" and is refused.
          if (rest.empty() || MatchUnit(rest, unit)) {
            factor = p.factor;
            matched = true;
            break;
          }
        }
      }
    }
    if (!matched) {
      return Fail(error, "unknown prefix or unit " + Quoted(suffix) + " in " + Quoted(what));
    }
  }
  const double value = number * factor;
  // A finite number can still overflow once scaled: "1e300G" would be 1e309, beyond the range of a
  // double.
  if (!std::isfinite(value)) return Fail(error, "value out of range in " + Quoted(what));
  out = value;
  return true;
}

}  // namespace

bool Parse(std::string_view text, Unit unit, std::string_view what, double& out,
           std::string& error) {
  text = Trim(text);
  if (text.empty()) return Fail(error, "missing value in " + Quoted(what));
  double value = 0.0;
  // Levels and plain numbers skip the code form altogether.
  if (!TakesPrefix(unit) || !ParseCode(text, unit, &value)) {
    if (!ParseDecimal(text, unit, what, value, error)) return false;
  }
  out = value;
  return true;
}

}  // namespace quantity
