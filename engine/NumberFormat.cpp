#include "engine/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace numfmt {

namespace {

// Read at every call: the user may change the locale while the program runs,
// and the separator must follow it.
const char* Separator() {
  const std::lconv* conv = std::localeconv();
  if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0') {
    return ".";
  }
  return conv->decimal_point;
}

// Not-a-number and the infinities, as the display shows them.
bool AppendNonFinite(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NAN");
    return true;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-INF" : "INF");
    return true;
  }
  return false;
}

// A finite, non-zero value as `count` significant decimal digits (correctly
// rounded from the binary value) and the decimal exponent of the first digit.
struct Digits {
  char digit[20];  // '0'..'9'
  int count = 0;
  int exponent = 0;
  bool negative = false;
};

Digits Decompose(double value, int count) {
  Digits d;
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, count - 1);
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digit[d.count++] = *p;
  }
  if (p < res.ptr && *p == 'e') {
    ++p;
    bool negExp = false;
    if (*p == '+' || *p == '-') negExp = (*p++ == '-');
    int e = 0;
    std::from_chars(p, res.ptr, e);
    d.exponent = negExp ? -e : e;
  }
  return d;
}

}  // namespace

std::string DecimalSeparator() {
  return Separator();
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double lower = std::floor(value);
  const double fraction = value - lower;  // exact for every double
  if (fraction > 0.5) return lower + 1.0;
  if (fraction < 0.5) return lower;
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

void AppendFixed(std::string& out, double value, int decimals) {
  if (AppendNonFinite(out, value)) return;
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;

  // Digits of the result: an integer M with value = M * 10^-decimals. At most
  // 7 significant digits, a carry and the padding of large values fit here.
  char m[340];
  int mLen = 0;
  bool negative = false;
  if (value != 0.0) {
    const Digits d = Decompose(value, 7);
    negative = d.negative;
    // Digit k of d has the place value 10^(exponent - k); keep those whose
    // place is at least 10^-decimals.
    const int keep = d.exponent + decimals + 1;
    if (keep <= 7) {
      // The decimals, not the 7 significant digits, limit the result: round the
      // binary value once, correctly, to that many decimals. Rounding first to 7
      // digits and then again to the decimals would turn 4.7049996 into "4.71".
      char buf[64];
      const auto res =
          std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
      for (const char* p = buf; p < res.ptr; ++p) {
        if (*p >= '0' && *p <= '9') m[mLen++] = *p;
      }
    } else {
      // More integer digits than 7 significant ones: the rest are zeros.
      for (int k = 0; k < d.count; ++k) m[mLen++] = d.digit[k];
      for (int k = d.count; k < keep && mLen < 330; ++k) m[mLen++] = '0';
    }
  }
  // Strip leading zeros of M, then pad it so that there is one integer digit.
  int start = 0;
  while (start < mLen && m[start] == '0') ++start;
  const bool zero = start == mLen;
  if (negative && !zero) out.push_back('-');
  const int significant = mLen - start;
  if (significant <= decimals) {
    out.push_back('0');
    if (decimals > 0) {
      out.append(Separator());
      out.append(static_cast<size_t>(decimals - significant), '0');
      out.append(m + start, static_cast<size_t>(significant));
    }
    return;
  }
  const int integerDigits = significant - decimals;
  out.append(m + start, static_cast<size_t>(integerDigits));
  if (decimals > 0) {
    out.append(Separator());
    out.append(m + start + integerDigits, static_cast<size_t>(decimals));
  }
}

void AppendInteger(std::string& out, double value) {
  if (AppendNonFinite(out, value)) return;
  const double rounded = RoundHalfEven(value);
  char buf[400];
  std::to_chars_result res;
  if (std::fabs(rounded) < 9223372036854775808.0) {
    res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(rounded));
  } else {
    res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, 0);
  }
  out.append(buf, res.ptr);
}

std::string FormatFixed(double value, int decimals) {
  std::string out;
  AppendFixed(out, value, decimals);
  return out;
}

std::string FormatInteger(double value) {
  std::string out;
  AppendInteger(out, value);
  return out;
}

std::string FormatGeneral15(double value) {
  std::string out;
  if (AppendNonFinite(out, value)) return out;
  if (value == 0.0) return "0";
  Digits d = Decompose(value, 15);
  while (d.count > 1 && d.digit[d.count - 1] == '0') --d.count;
  if (d.negative) out.push_back('-');
  const int e = d.exponent;
  if (e < -4 || e >= 15) {
    out.push_back(d.digit[0]);
    if (d.count > 1) {
      out.append(Separator());
      out.append(d.digit + 1, static_cast<size_t>(d.count - 1));
    }
    out.push_back('E');
    char buf[8];
    const auto res = std::to_chars(buf, buf + sizeof buf, e);
    out.append(buf, res.ptr);
    return out;
  }
  if (e < 0) {
    out.push_back('0');
    out.append(Separator());
    out.append(static_cast<size_t>(-e - 1), '0');
    out.append(d.digit, static_cast<size_t>(d.count));
    return out;
  }
  const int integerDigits = e + 1;
  if (d.count <= integerDigits) {
    out.append(d.digit, static_cast<size_t>(d.count));
    out.append(static_cast<size_t>(integerDigits - d.count), '0');
  } else {
    out.append(d.digit, static_cast<size_t>(integerDigits));
    out.append(Separator());
    out.append(d.digit + integerDigits, static_cast<size_t>(d.count - integerDigits));
  }
  return out;
}

namespace {

// Whether a number that from_chars found out of range for a double (sign,
// digits, '.', 'e', exponent) lies between 1 and 1.79769313486232E308 in
// magnitude, compared digit by digit: |x| = 0.DIGITS x 10^exponent.
bool WithinLargestWritten(std::string_view number) {
  std::string digits;
  long exponent = 0;
  bool point = false;
  size_t i = number.empty() || number[0] != '-' ? 0 : 1;
  for (; i < number.size() && number[i] != 'e'; ++i) {
    const char c = number[i];
    if (c == '.') {
      point = true;
    } else if (digits.empty() && c == '0') {
      if (point) --exponent;
    } else {
      digits.push_back(c);
      if (!point) ++exponent;
    }
  }
  if (i < number.size()) {  // the exponent, kept far from overflowing
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (negative) ++i;
    long e = 0;
    for (; i < number.size(); ++i) e = std::min(e * 10 + (number[i] - '0'), 1000000L);
    exponent += negative ? -e : e;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty() || exponent < 1) return false;  // zero, or too small for a double
  if (exponent != 309) return exponent < 309;
  return digits <= std::string_view("179769313486232");
}

}  // namespace

bool ParseLocaleDouble(std::string_view text, double& value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 100) return false;

  // Rewrite into the form std::from_chars reads: the user's separator becomes
  // '.', and only a number's own characters are let through (no "inf", "nan",
  // hexadecimal or a point when the user's separator is another character).
  const std::string_view sep = Separator();
  char buf[128];
  size_t len = 0;
  size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    if (text[0] == '-') buf[len++] = '-';
    i = 1;
  }
  bool digitSeen = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digitSeen = true;
      buf[len++] = c;
      ++i;
    } else if (text.substr(i, sep.size()) == sep) {
      buf[len++] = '.';
      i += sep.size();
    } else if (c == 'e' || c == 'E') {
      buf[len++] = 'e';
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') buf[len++] = '-';
        ++i;
      }
    } else {
      return false;
    }
  }
  if (!digitSeen) return false;
  double parsed = 0.0;
  const auto res = std::from_chars(buf, buf + len, parsed, std::chars_format::general);
  if (res.ptr != buf + len) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // The general format rounds to 15 digits, and the largest doubles round up
    // past the largest double: 1.79769313486232E308 is what the writer makes of
    // it. Such a text stands for the largest double; anything beyond it is
    // still out of range. A text too small for a double is not a zero either.
    if (!WithinLargestWritten(std::string_view(buf, len))) return false;
    parsed =
        buf[0] == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  } else if (res.ec != std::errc() || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace numfmt
