/*
 * Formats measurements and events as CSV rows and writes them to a file. Row and EventRow return
 * text without a line end, and Log::Append adds it. AppendPrecise continues a Row result; an
 * EventRow result already has the commas for those columns. Log::Open must succeed before rows are
 * appended, and it writes the header whose column order Row follows.
 */
#include "app/ResultLog.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace resultlog {
namespace {

void AppendNumber(std::string& out, double v) {
  char buf[64];
  // Without a format or precision, to_chars gives the shortest text that reads back as the same
  // double, at most 24 characters.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    // A quote inside the text is doubled, as CSV needs: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string Row(double seconds, char mode, const std::string& caption, const Reading& r,
                const Corrections& k, int peakLeft, int peakRight) {
  const double rs = r.seriesResistance;
  const double xs = r.seriesReactance;
  // The zero tests keep 0/0 from giving NaN. For rs = 3 and xs = -4, d is 0.75, q about 1.333 and
  // the phase about -53.13 degrees; for rs = 0 and xs = 5, d is 0 and q is inf.
  const double d = xs == 0.0 ? std::numeric_limits<double>::infinity() : std::fabs(rs / xs);
  const double q =
      xs == 0.0 ? 0.0 : (rs == 0.0 ? std::numeric_limits<double>::infinity() : std::fabs(xs / rs));
  const double phase = std::atan2(xs, rs) * 180.0 / std::numbers::pi;

  std::string out;
  char secondsText[32];
  const auto s = std::to_chars(secondsText, secondsText + sizeof secondsText, seconds,
                               std::chars_format::fixed, 3);
  out.append(secondsText, s.ptr);
  out += ',';
  out += mode;
  out += ',';
  AppendQuoted(out, caption);
  // The order is that of the header from rs to phase_deg. The corrected values are not clamped, so
  // a correction larger than the reading gives a negative number.
  for (double v :
       {rs, xs, r.parallelResistance, r.parallelReactance, r.capacitance - k.openCapacitance,
        r.inductance - k.shortInductance, rs - k.shortResistance, d, q, phase}) {
    out += ',';
    AppendNumber(out, v);
  }
  out += ',' + std::to_string(peakLeft) + ',' + std::to_string(peakRight);
  return out;
}

void AppendPrecise(std::string& out, const Precise& p) {
  if (!p.valid) {
    out += ",,,,";
    return;
  }
  for (double v : {p.zxRe, p.zxIm, p.value}) {
    out += ',';
    AppendNumber(out, v);
  }
  out += ',';
  out += p.unit;
  out += ',';
  out += p.model;
}

std::string EventRow(double seconds, char mode, const std::string& event) {
  std::string out;
  char secondsText[32];
  const auto s = std::to_chars(secondsText, secondsText + sizeof secondsText, seconds,
                               std::chars_format::fixed, 3);
  out.append(secondsText, s.ptr);
  out += ',';
  out += mode;
  out += ',';
  AppendQuoted(out, event);
  out.append(12 + 5, ',');  // rs .. peak_right and the precise columns: no reading
  return out;
}

// A failure to close is lost here; a caller that wants to know of it calls Close first.
Log::~Log() {
  std::string ignored;
  Close(ignored);
}

bool Log::Open(const std::string& path, std::string& error) {
  // Mode "w" empties a file that already exists under this path.
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    error = "cannot create the log " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  return Append(kHeader, error);
}

bool Log::Append(const std::string& row, std::string& error) {
  if (file_ == nullptr) return false;
  // Flushing after each row hands it to the system at once, so a write error shows up with the row
  // that caused it and not only at the close.
  if (std::fputs(row.c_str(), file_) < 0 || std::fputc('\n', file_) < 0 ||
      std::fflush(file_) != 0) {
    error = "cannot write the log " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Log::Close(std::string& error) {
  if (file_ == nullptr) return true;
  const bool ok = std::fclose(file_) == 0;
  // fclose gives up the stream even when it fails, so the pointer is cleared before the result is
  // looked at. A second Close then does nothing and returns true.
  file_ = nullptr;
  if (!ok) error = "cannot write the log " + path_ + ": " + std::strerror(errno);
  return ok;
}

}  // namespace resultlog
