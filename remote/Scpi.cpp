/*
 * Turns a program line into checked commands, converts parameters and keeps the queue of errors.
 * ParseLine splits at ';', resolves each header through the CommandTable, first under the path of
 * the command before it and then from the root, and checks the number of parameters; a fault ends
 * the line with one Command that holds the error. Parameters stay text, for ParseNumber,
 * ParseBoolean or MatchMnemonic to interpret. The table does not change after its constructor,
 * while ErrorQueue gathers entries and status bits until they are taken or cleared.
 */
#include "remote/Scpi.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace scpi {

namespace {

// The cast matters: std::toupper is undefined for a negative char, which a byte above 127 is where
// char is signed.
char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsHeaderChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Splits `text` at `separator` outside quoted strings ('...' or "...", a
// doubled quote inside is one quote). False when a string is left open.
bool SplitOutsideQuotes(std::string_view text, char separator,
                        std::vector<std::string_view>& parts) {
  // The parts are views into `text` with their quotes kept, one more than the separators found, so
  // an empty text gives one empty part. Inside a string the other kind of quote is plain text.
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          ++i;  // a doubled quote
        } else {
          quote = 0;
        }
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return quote == 0;
}

struct Multiplier {
  const char* name;
  double factor;
};
constexpr Multiplier kMultipliers[] = {
    {"EX", 1e18}, {"PE", 1e15}, {"T", 1e12}, {"G", 1e9},   {"MA", 1e6},  {"K", 1e3},
    {"M", 1e-3},  {"U", 1e-6},  {"N", 1e-9}, {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18},
};

// The whole name must match, so M and MA cannot be confused and the table's order is free. An
// empty name is a factor of 1, which is how a bare unit such as "HZ" passes.
bool MultiplierOf(std::string_view name, double& factor) {
  if (name.empty()) {
    factor = 1.0;
    return true;
  }
  for (const Multiplier& m : kMultipliers) {
    if (SameText(name, m.name)) {
      factor = m.factor;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* ErrorText(int code) {
  switch (code) {
    case kNoError:
      return "No error";
    case kCommandError:
      return "Command error";
    case kSyntaxError:
      return "Syntax error";
    case kInvalidSeparator:
      return "Invalid separator";
    case kDataTypeError:
      return "Data type error";
    case kParameterNotAllowed:
      return "Parameter not allowed";
    case kMissingParameter:
      return "Missing parameter";
    case kUndefinedHeader:
      return "Undefined header";
    case kNumericDataError:
      return "Numeric data error";
    case kInvalidSuffix:
      return "Invalid suffix";
    case kSuffixNotAllowed:
      return "Suffix not allowed";
    case kInvalidCharacterData:
      return "Invalid character data";
    case kStringDataError:
      return "String data error";
    case kExecutionError:
      return "Execution error";
    case kTriggerIgnored:
      return "Trigger ignored";
    case kSettingsConflict:
      return "Settings conflict";
    case kDataOutOfRange:
      return "Data out of range";
    case kTooMuchData:
      return "Too much data";
    case kIllegalParameterValue:
      return "Illegal parameter value";
    case kDataStale:
      return "Data corrupt or stale";
    case kHardwareMissing:
      return "Hardware missing";
    case kQueueOverflow:
      return "Queue overflow";
    case kInputBufferOverrun:
      return "Input buffer overrun";
    case kTimeOutError:
      return "Time out error";
    case kQueryInterrupted:
      return "Query INTERRUPTED";
    default:
      return "Error";
  }
}

void ErrorQueue::Push(int code, std::string_view detail) {
  if (code == kNoError) return;
  // The hundreds of the code pick the event status bit: -113 sets bit 5, -222 bit 4, -350 bit 3
  // and -410 bit 2. This comes before the capacity check, so an error that no longer fits in the
  // queue still shows in the status.
  if (code <= -100 && code > -200) {
    eventStatus_ |= 1 << 5;
  } else if (code <= -200 && code > -300) {
    eventStatus_ |= 1 << 4;
  } else if (code <= -300 && code > -400) {
    eventStatus_ |= 1 << 3;
  } else if (code <= -400 && code > -500) {
    eventStatus_ |= 1 << 2;
  }
  if (entries_.size() >= kCapacity) {
    entries_.back() = {kQueueOverflow, std::string()};
    return;
  }
  entries_.emplace_back(code, std::string(detail));
}

std::string ErrorQueue::Pop() {
  if (entries_.empty()) return "0,\"No error\"";
  // A copy, not a reference: pop_front destroys the entry while its text is still needed.
  const auto [code, detail] = entries_.front();
  entries_.pop_front();
  std::string text = ErrorText(code);
  if (!detail.empty()) text += ";" + detail;
  // A quote inside the string is doubled.
  std::string quoted;
  for (char c : text) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  return std::to_string(code) + ",\"" + quoted + "\"";
}

int ErrorQueue::TakeEventStatus() {
  const int status = eventStatus_;
  eventStatus_ = 0;
  return status;
}

// Cuts each pattern into nodes, one per pass. "FREQuency[:CW]" gives FREQ/FREQUENCY and then, with
// '[' and ':' taken off in that order, the optional node CW. A bracket covers one node: of
// "[:A:B]" only A would be optional. An entry's index is its position in `specs`, and that is what
// Find returns.
CommandTable::CommandTable(const std::vector<CommandSpec>& specs) {
  for (const CommandSpec& spec : specs) {
    Entry entry;
    entry.spec = spec;
    std::string_view pattern = spec.pattern;
    while (!pattern.empty()) {
      Node node;
      if (pattern.front() == '[') {
        node.optional = true;
        pattern.remove_prefix(1);
      }
      if (!pattern.empty() && pattern.front() == ':') pattern.remove_prefix(1);
      size_t end = 0;
      while (end < pattern.size() && pattern[end] != ':' && pattern[end] != '[' &&
             pattern[end] != ']') {
        ++end;
      }
      const std::string_view word = pattern.substr(0, end);
      pattern.remove_prefix(end);
      if (!pattern.empty() && pattern.front() == ']') pattern.remove_prefix(1);
      for (char c : word) {
        if (std::isupper(static_cast<unsigned char>(c)) != 0 ||
            std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '*') {
          node.shortForm.push_back(c);
        }
        node.longForm.push_back(Upper(c));
      }
      if (!node.longForm.empty()) entry.nodes.push_back(node);
    }
    entries_.push_back(std::move(entry));
  }
}

// Compares the pattern from `at` on with the written nodes from `from` on; both must run out
// together. An optional node is first taken as written and, if that fails, as left out: FREQ
// against FREQuency[:CW] matches the first node, finds nothing for CW, skips it and ends with both
// used up.
bool CommandTable::Matches(const std::vector<Node>& pattern, size_t at,
                           const std::vector<std::string_view>& nodes, size_t from) {
  if (at == pattern.size()) return from == nodes.size();
  const Node& node = pattern[at];
  if (from < nodes.size() &&
      (SameText(nodes[from], node.shortForm) || SameText(nodes[from], node.longForm)) &&
      Matches(pattern, at + 1, nodes, from + 1)) {
    return true;
  }
  return node.optional && Matches(pattern, at + 1, nodes, from);
}

// The first entry that matches wins, so where two patterns accept the same header the order of the
// specs decides.
int CommandTable::Find(const std::vector<std::string_view>& nodes) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (Matches(entries_[i].nodes, 0, nodes, 0)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<Command> ParseLine(std::string_view line, const CommandTable& table) {
  std::vector<Command> out;
  // Keeps the commands parsed so far and puts the error after them, so running the result in order
  // meets the fault last.
  auto fail = [&out](int error, std::string detail) {
    Command c;
    c.error = error;
    c.detail = std::move(detail);
    out.push_back(std::move(c));
    return out;
  };
  std::vector<std::string_view> units;
  if (!SplitOutsideQuotes(line, ';', units)) return fail(kStringDataError, "unterminated string");
  // The path a header without a leading ':' continues from.
  std::vector<std::string_view> path;
  for (std::string_view unit : units) {
    unit = Trim(unit);
    if (unit.empty()) continue;
    size_t headerEnd = 0;
    while (headerEnd < unit.size() && !IsBlank(unit[headerEnd])) ++headerEnd;
    std::string_view header = unit.substr(0, headerEnd);
    const std::string_view rest = Trim(unit.substr(headerEnd));

    Command c;
    if (!header.empty() && header.back() == '?') {
      c.query = true;
      header.remove_suffix(1);
    }
    const bool common = !header.empty() && header.front() == '*';
    const bool absolute = !header.empty() && header.front() == ':';
    if (absolute) header.remove_prefix(1);
    std::vector<std::string_view> nodes;
    if (common) {
      if (header.size() < 2) return fail(kSyntaxError, "empty common command");
      for (char ch : header.substr(1)) {
        if (std::isalpha(static_cast<unsigned char>(ch)) == 0) {
          return fail(kSyntaxError, "bad header");
        }
      }
      nodes.push_back(header);
    } else {
      size_t start = 0;
      // Runs one step past the end so that the last node is closed like the others. A node of no
      // length is an error: "A::B", "A:" and a lone "?" all stop here.
      for (size_t i = 0; i <= header.size(); ++i) {
        if (i == header.size() || header[i] == ':') {
          if (i == start) return fail(kSyntaxError, "empty header node");
          nodes.push_back(header.substr(start, i - start));
          start = i + 1;
        } else if (!IsHeaderChar(header[i])) {
          return fail(kSyntaxError, "bad character in header");
        }
      }
    }

    int found = -1;
    std::vector<std::string_view> full;
    // The path goes first: where both would match, a node beside the previous command beats one at
    // the root.
    if (!common && !absolute && !path.empty()) {
      full = path;
      full.insert(full.end(), nodes.begin(), nodes.end());
      found = table.Find(full);
    }
    if (found < 0) {
      full = nodes;
      found = table.Find(full);
    }
    if (found < 0) return fail(kUndefinedHeader, std::string(header));
    // The path is the matched header without its last node. After "LIST:FREQ" it is LIST, and a
    // bare MODE found as LIST:MODE keeps it so; a header of one node found at the root empties it.
    if (!common) path.assign(full.begin(), full.end() - 1);
    c.command = found;

    const CommandSpec& spec = table.Spec(found);
    if (c.query && !spec.query) return fail(kUndefinedHeader, "no query form");
    if (!c.query && spec.maxParams < 0) return fail(kUndefinedHeader, "query only");
    if (!rest.empty()) {
      std::vector<std::string_view> params;
      if (!SplitOutsideQuotes(rest, ',', params)) {
        return fail(kStringDataError, "unterminated string");
      }
      for (std::string_view p : params) {
        p = Trim(p);
        if (p.empty()) return fail(kSyntaxError, "empty parameter");
        // Copied out of the line, so a Command stays valid after the line's text is gone. Strings
        // keep their quotes.
        c.params.emplace_back(p);
      }
    }
    const int count = static_cast<int>(c.params.size());
    if (c.query) {
      // Queries here take no parameters but APER? and the like do not exist;
      // a parameter after a query is not allowed.
      if (count > 0) return fail(kParameterNotAllowed, "a query takes no parameter");
    } else if (count > spec.maxParams) {
      return fail(kParameterNotAllowed, "too many parameters");
    } else if (count < spec.minParams) {
      return fail(kMissingParameter, {});
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Nothing between the two forms passes: for "FUNCtion", FUNC and FUNCTION match but FUNCT does
// not.
bool MatchMnemonic(std::string_view text, std::string_view mnemonic) {
  std::string shortForm;
  for (char c : mnemonic) {
    if (std::isupper(static_cast<unsigned char>(c)) != 0 ||
        std::isdigit(static_cast<unsigned char>(c)) != 0) {
      shortForm.push_back(c);
    }
  }
  return SameText(text, shortForm) || SameText(text, mnemonic);
}

bool ParseBoolean(std::string_view text, bool& value, int& error) {
  if (SameText(text, "ON")) {
    value = true;
    return true;
  }
  if (SameText(text, "OFF")) {
    value = false;
    return true;
  }
  double number = 0.0;
  if (!ParseNumber(text, {}, number, error)) {
    error = kIllegalParameterValue;
    return false;
  }
  // 0.4 rounds to 0 and is false; 0.5 rounds away from 0 to 1 and is true.
  value = std::lround(number) != 0;
  return true;
}

// Finds where the number ends, reads the rest as multiplier and unit, then converts and scales.
// "1.5 KHZ" with the unit HZ splits into 1.5 and KHZ, leaves the multiplier K and gives 1500.
// `value` is written only on success, `error` only on failure.
bool ParseNumber(std::string_view text, std::string_view unit, double& value, int& error) {
  text = Trim(text);
  size_t i = 0;
  auto digit = [&text](size_t at) {
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  // Digits on one side of the point are enough: "5." and ".5" are numbers, "." and "-" are not.
  if (digits == 0) {
    error = kDataTypeError;
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (digit(j)) {
      while (digit(j)) ++j;
      i = j;
    }
    // "1E" or "1EX": no exponent here; the letters are a suffix.
  }
  const std::string number(text.substr(0, i));
  std::string_view suffix = Trim(text.substr(i));
  for (char c : suffix) {
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
      error = kNumericDataError;
      return false;
    }
  }
  double factor = 1.0;
  if (!suffix.empty()) {
    std::string_view multiplier = suffix;
    // The unit is cut from the end and what is left must be a multiplier. With the unit V, "10MV"
    // leaves M (0.01), "10V" leaves nothing (10), and "10K" has no unit to cut, so K counts as it
    // stands (10000).
    if (!unit.empty() && suffix.size() >= unit.size() &&
        SameText(suffix.substr(suffix.size() - unit.size()), unit)) {
      multiplier = suffix.substr(0, suffix.size() - unit.size());
    }
    // The two exceptions of the standard: MHZ is megahertz, MOHM megaohm.
    if (SameText(multiplier, "M") && (SameText(unit, "HZ") || SameText(unit, "OHM")) &&
        multiplier.size() < suffix.size()) {
      // The unit has to be written out for this: with HZ, "5MHZ" is 5e6 but "5M" is 5e-3.
      factor = 1e6;
    } else if (!MultiplierOf(multiplier, factor)) {
      error = unit.empty() ? kSuffixNotAllowed : kInvalidSuffix;
      return false;
    }
  }
  // In the C locale's notation whatever the user's locale is.
  std::string_view digitsText = number;
  // std::from_chars accepts no leading '+', so the sign is taken off here and applied again when
  // scaling.
  const bool negative = !digitsText.empty() && digitsText.front() == '-';
  if (!digitsText.empty() && (digitsText.front() == '-' || digitsText.front() == '+')) {
    digitsText.remove_prefix(1);
  }
  double parsed = 0.0;
  const auto [end, fault] =
      std::from_chars(digitsText.data(), digitsText.data() + digitsText.size(), parsed);
  if (fault == std::errc::result_out_of_range) {
    // Too small to tell from 0 is 0; too large is out of range.
    const size_t e = digitsText.find_first_of("eE");
    // "1E-400" has a '-' after its E and becomes 0; "1E400" has none and is refused.
    if (e == std::string_view::npos || e + 1 >= digitsText.size() || digitsText[e + 1] != '-') {
      error = kDataOutOfRange;
      return false;
    }
    parsed = 0.0;
  } else if (fault != std::errc() || end != digitsText.data() + digitsText.size()) {
    error = kNumericDataError;
    return false;
  }
  double scaled = (negative ? -parsed : parsed) * factor;
  // Results below the smallest normal double become plain 0, which also turns "-0" into +0.
  if (std::fabs(scaled) < std::numeric_limits<double>::min()) scaled = 0.0;
  // The multiplier can still overflow a number that parsed: "1E300EX" would be 1e318.
  if (!std::isfinite(scaled)) {
    error = kDataOutOfRange;
    return false;
  }
  value = scaled;
  return true;
}

// The sign is written for positive numbers too: 1e-7 is first "1.00000e-07", then gets its capital
// E and a '+'. Both infinities and NaN come out as +9.90000E+37.
std::string FormatNumber(double value) {
  if (!std::isfinite(value)) value = 9.9e37;  // the standard's "not a number"
  char text[40];
  const auto [end, fault] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 5);
  if (fault != std::errc()) return "+9.90000E+37";
  std::string out(text, end);
  for (char& c : out) c = Upper(c);
  if (out.front() != '-') out.insert(out.begin(), '+');
  return out;
}

}  // namespace scpi
