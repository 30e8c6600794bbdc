#pragma once
// Numbers shown to the user and stored in the calibration file.
// Digits are produced without the C library's locale; only the decimal
// separator comes from the user's LC_NUMERIC (localeconv()->decimal_point,
// read at each call). Machine-read output (CSV, logs) never goes through here.

#include <string>
#include <string_view>

namespace numfmt {

// The user's decimal separator (from LC_NUMERIC), "." in the C locale.
std::string DecimalSeparator();

// Fixed-point with 7 significant digits and exactly `decimals` digits after
// the separator (decimals 1 or 2), e.g. FormatFixed(60.0024, 1) == "60.0".
// The value is first rounded to 7 significant digits; that decimal number is
// then rounded to `decimals` places, halves away from zero.
std::string FormatFixed(double value, int decimals);

// The value rounded to the nearest integer, halves to even, in decimal.
std::string FormatInteger(double value);

// General format with at most 15 significant digits: plain notation for
// 1e-4 <= |v| < 1e15 after rounding, else d[.ddd]E[-]x; no trailing zeros.
std::string FormatGeneral15(double value);

// Reads a number written with the user's decimal separator (blanks around it
// and a lower-case e allowed). False when the whole text is not one number.
bool ParseLocaleDouble(std::string_view text, double& value);

// The same formats appended to `out`. They allocate nothing when `out` has the
// capacity for the result, so captions can be rewritten on every buffer.
void AppendFixed(std::string& out, double value, int decimals);
void AppendInteger(std::string& out, double value);

// Round half to even, as the integer captions and the progress bar use it.
double RoundHalfEven(double value);

}  // namespace numfmt
