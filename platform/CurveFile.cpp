/*
 * Turns curve text into complex impedances in ohms and back, and evaluates a curve between its
 * points. ReadCurveFile bounds the input and passes the text to ReadCurve, which cuts it into
 * lines, has Fields and Number take those apart, and gathers points in a local vector until the
 * whole text has passed. Both input forms end as the same CurvePoint, so FormatZma and
 * InterpolateCurve need not know which was read. InterpolateCurve leans on what ReadCurve
 * enforces: positive, strictly rising frequencies and magnitudes above zero.
 */
#include "platform/CurveFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

namespace curvefile {

namespace {

// Degrees per radian: multiply to get degrees, divide to get radians.
constexpr double kDegrees = 180.0 / std::numbers::pi;
// A curve of a few thousand points is a few hundred kilobytes; what is much
// larger is not a curve (and /dev/zero never ends).
constexpr std::streamsize kMaxFileBytes = 16 << 20;

// The '\r' here is what lets Trim drop the end of a CRLF line; '\n' is absent because ReadCurve
// has already split there.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number in the C locale, all of `text`: an optional sign, digits
// with an optional point and exponent. No "inf", "nan" or hexadecimal.
bool Number(std::string_view text, double& value) {
  // std::from_chars takes a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The end test refuses trailing text such as "12abc", and isfinite refuses the "inf" and "nan"
  // that from_chars accepts. By then `value` may already be overwritten, so it means nothing after
  // false.
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// The fields of a line: split at commas when it has any, else at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  if (line.find(',') != std::string_view::npos) {
    size_t start = 0;
    for (;;) {
      const size_t at = line.find(',', start);
      // Empty fields are kept: "1,,2" gives three with an empty middle one, which Number refuses,
      // and "1,2,3," gives four.
      fields.push_back(Trim(line.substr(start, at == std::string_view::npos ? at : at - start)));
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
    return fields;
  }
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    // A run of blanks is one separator, and blanks at the end of the line add no empty field.
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string At(int line, std::string_view why) {
  return "line " + std::to_string(line) + ": " + std::string(why);
}

// The line must not be empty, since front() needs a character; ReadCurve skips blank lines first.
bool IsComment(std::string_view line) {
  const char c = line.front();
  return c == '*' || c == '#' || c == ';' || c == '"';
}

}  // namespace

std::string ShortestNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[40];
  // Without a precision argument to_chars picks the shortest text that reads back exactly, at most
  // 24 characters for a double, so the buffer has room to spare.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

bool ReadCurve(std::string_view text, std::vector<CurvePoint>& points, std::string& error) {
  // Left in place, the mark would stick to the first field and hide a "f_hz," header or a comment
  // sign.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  enum class Form { kUnknown, kTable, kColumns } form = Form::kUnknown;
  bool headerAllowed = true;  // the three-column form's optional header row
  std::vector<CurvePoint> read;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop for
    // ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines and comments are skipped, so errors give the line's place in the
    // file.
    ++number;
    if (line.empty()) continue;
    if (form == Form::kTable) {
      if (line.front() == '#') continue;
    } else if (IsComment(line)) {
      continue;
    }
    if (line.find('\0') != std::string_view::npos) {
      error = At(number, "a NUL byte: not a text file");
      return false;
    }
    if (form == Form::kUnknown && line.substr(0, 5) == "f_hz,") {
      form = Form::kTable;
      continue;
    }
    if (form == Form::kUnknown) form = Form::kColumns;
    const std::vector<std::string_view> fields = Fields(line);
    double hz = 0.0, a = 0.0, b = 0.0;
    const bool numeric = !fields.empty() && Number(fields[0], hz);
    // Only the first field decides: "Freq Ohm Deg" passes once as a header, while "20 abc 3" goes
    // on and is refused as a bad point.
    if (form == Form::kColumns && headerAllowed && !numeric) {
      headerAllowed = false;  // a header row: names, not numbers
      continue;
    }
    headerAllowed = false;
    CurvePoint p;
    if (form == Form::kTable) {
      if (fields.size() < 3 || !numeric || !Number(fields[1], a) || !Number(fields[2], b)) {
        error = At(number, "not a sweep point (f_hz, z_re_ohm, z_im_ohm first)");
        return false;
      }
      p.z = {a, b};
    } else {
      if (fields.size() != 3) {
        error =
            At(number, "expected three numbers (frequency, |Z| in ohms, phase in degrees), found " +
                           std::to_string(fields.size()) + " fields");
        return false;
      }
      if (!numeric || !Number(fields[1], a) || !Number(fields[2], b)) {
        error = At(number, "expected three numbers (frequency, |Z| in ohms, phase in degrees)");
        return false;
      }
      if (!(a > 0.0)) {
        error = At(number, "|Z| must be a positive number of ohms");
        return false;
      }
      if (!(std::fabs(b) <= 180.0)) {
        error = At(number, "the phase must lie within -180 to 180 degrees");
        return false;
      }
      p.z = std::polar(a, b / kDegrees);
    }
    if (!(hz > 0.0)) {
      error = At(number, "the frequency must be above 0 Hz");
      return false;
    }
    // Equal frequencies are refused too, because InterpolateCurve divides by the difference of
    // their logarithms.
    if (!read.empty() && !(hz > read.back().hz)) {
      error = At(number, "the frequencies must rise from line to line");
      return false;
    }
    // Needed for the table form, whose parts are checked only as numbers: 0 and 0 give no
    // magnitude, and two parts of 1.5e308 overflow to infinity.
    if (!(std::abs(p.z) > 0.0) || !std::isfinite(std::abs(p.z))) {
      error = At(number, "|Z| must be a positive number of ohms");
      return false;
    }
    p.hz = hz;
    read.push_back(p);
  }
  if (read.empty()) {
    error =
        form == Form::kTable ? "the sweep holds no points" : "the file holds no impedance points";
    return false;
  }
  points = std::move(read);
  return true;
}

bool ReadCurveFile(const std::string& path, std::vector<CurvePoint>& points, std::string& error) {
  // A device or a pipe is no curve, and reading one might never end.
  std::error_code ec;
  // A missing path passes this test and fails at the open below, which gives it the "cannot read"
  // message.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    error = path + ": not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  // One byte beyond the limit is asked for, so a file of exactly 16777216 bytes is accepted and a
  // longer one shows in gcount().
  std::string text(static_cast<size_t>(kMaxFileBytes) + 1, '\0');
  in.read(text.data(), kMaxFileBytes + 1);
  // A file shorter than the request sets the eof and fail bits, which is the normal case; bad()
  // singles out a real read error.
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  if (in.gcount() > kMaxFileBytes) {
    error = path + ": larger than 16 MB, not an impedance curve";
    return false;
  }
  // Drops the unused zero bytes, which ReadCurve would otherwise meet as NULs.
  text.resize(static_cast<size_t>(in.gcount()));
  std::string why;
  if (!ReadCurve(text, points, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

std::string FormatZma(const std::vector<CurvePoint>& points,
                      const std::vector<std::string>& header) {
  std::ostringstream out;
  // The "* " makes ReadCurve skip these lines as comments; it marks only the start, so a header
  // string must be a single line.
  for (const std::string& line : header) out << "* " << line << '\n';
  for (const CurvePoint& p : points) {
    out << ShortestNumber(p.hz) << ' ' << ShortestNumber(std::abs(p.z)) << ' '
        << ShortestNumber(std::arg(p.z) * kDegrees) << '\n';
  }
  return out.str();
}

bool InterpolateCurve(const std::vector<CurvePoint>& points, double hz, std::complex<double>& z,
                      std::string& error) {
  if (points.size() < 2) {
    error = "a curve needs at least two points";
    return false;
  }
  // Written as a negation so that a NaN frequency is refused as well.
  if (!(hz >= points.front().hz && hz <= points.back().hz)) {
    error = ShortestNumber(hz) + " Hz lies outside the curve's " +
            ShortestNumber(points.front().hz) + " .. " + ShortestNumber(points.back().hz) + " Hz";
    return false;
  }
  const auto after = std::lower_bound(points.begin(), points.end(), hz,
                                      [](const CurvePoint& p, double f) { return p.hz < f; });
  // An exact hit returns the stored point without rounding. It also covers the first point, which
  // has none before it, so `after - 1` below is valid.
  if (after->hz == hz) {
    z = after->z;
    return true;
  }
  const CurvePoint& a = *(after - 1);
  const CurvePoint& b = *after;
  // From 100 Hz to 10000 Hz, 1000 Hz gives t = 0.5; magnitudes of 4 and 16 ohms then give 8, and
  // phases of 10 and 30 degrees give 20.
  const double t = (std::log(hz) - std::log(a.hz)) / (std::log(b.hz) - std::log(a.hz));
  const double la = std::log(std::abs(a.z)), lb = std::log(std::abs(b.z));
  const double pa = std::arg(a.z), pb = std::arg(b.z);
  z = std::polar(std::exp(la + t * (lb - la)), pa + t * (pb - pa));
  return true;
}

}  // namespace curvefile
