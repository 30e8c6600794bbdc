#include "app/ResultLog.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <numbers>

#include "platform/Files.h"

namespace resultlog {
namespace {

void AppendNumber(std::string& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
  out.append(buf, r.ptr);
}

void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The columns every row starts with: the time, the seconds since the start,
// the mode and the quoted caption or event.
std::string RowStart(const std::string& time, double seconds, char mode, const std::string& text) {
  std::string out = time;
  out += ',';
  char secondsText[32];
  const auto s = std::to_chars(secondsText, secondsText + sizeof secondsText, seconds,
                               std::chars_format::fixed, 3);
  out.append(secondsText, s.ptr);
  out += ',';
  out += mode;
  out += ',';
  AppendQuoted(out, text);
  return out;
}

}  // namespace

std::string LocalTimestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(ms);
  long millis = static_cast<long>((ms - seconds).count());
  if (millis < 0) {  // before 1970: the milliseconds count up from the second below
    millis += 1000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
#ifdef _WIN32
  if (::localtime_s(&local, &whole) != 0) return {};
  std::tm asUtc = local;
  const long offset = static_cast<long>((::_mkgmtime(&asUtc) - whole) / 60);  // east of UTC
#else
  if (::localtime_r(&whole, &local) == nullptr) return {};
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
#endif
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const int magnitude = static_cast<int>((offset < 0 ? -offset : offset) % (24 * 60));
  char text[96];
  std::snprintf(text, sizeof text, "%s.%03d%c%02d:%02d", date, static_cast<int>(millis),
                offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string Row(const std::string& time, double seconds, char mode, const std::string& caption,
                const Reading& r, const Corrections& k, int peakLeft, int peakRight) {
  const double rs = r.seriesResistance;
  const double xs = r.seriesReactance;
  const double d = xs == 0.0 ? std::numeric_limits<double>::infinity() : std::fabs(rs / xs);
  const double q =
      xs == 0.0 ? 0.0 : (rs == 0.0 ? std::numeric_limits<double>::infinity() : std::fabs(xs / rs));
  const double phase = std::atan2(xs, rs) * 180.0 / std::numbers::pi;

  std::string out = RowStart(time, seconds, mode, caption);
  for (double v : {rs, xs, r.parallelResistance, r.parallelReactance}) {
    out += ',';
    AppendNumber(out, v);
  }
  // The capacitance belongs to mode C, the inductance to mode L.
  out += ',';
  if (mode == 'C') AppendNumber(out, r.capacitance - k.openCapacitance);
  out += ',';
  if (mode == 'L') AppendNumber(out, r.inductance - k.shortInductance);
  for (double v : {rs - k.shortResistance, d, q, phase}) {
    out += ',';
    AppendNumber(out, v);
  }
  out += ',' + std::to_string(peakLeft) + ',' + std::to_string(peakRight);
  return out;
}

void AppendPrecise(std::string& out, const Precise& p) {
  if (!p.valid) {
    out += ",,,,,";  // the five precise columns, empty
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

std::string EventRow(const std::string& time, double seconds, char mode, const std::string& event) {
  std::string out = RowStart(time, seconds, mode, event);
  out.append(12 + 5, ',');  // rs .. peak_right and the precise columns: no reading
  return out;
}

Log::~Log() {
  std::string ignored;
  Close(ignored);
}

bool Log::Open(const std::string& path, bool replace, std::string& error) {
  bool needsHeader = true;
  // Only a regular file is looked into: a pipe or a terminal takes the header
  // and the rows as they come (reading one first would wait for a writer).
  std::error_code ec;
  if (!replace && std::filesystem::is_regular_file(platform::files::PathOf(path), ec)) {
    if (std::FILE* existing = platform::files::OpenFile(platform::files::PathOf(path), "rb")) {
      std::string first;
      int c;
      while ((c = std::fgetc(existing)) != EOF && c != '\n') first += static_cast<char>(c);
      const bool empty = first.empty() && c == EOF;
      std::fclose(existing);
      if (!first.empty() && first.back() == '\r') first.pop_back();
      if (!empty && first != kHeader) {
        error = "the log " + path +
                " holds something else than this log's columns; give --log-replace to replace "
                "it, or another file";
        return false;
      }
      needsHeader = empty;
    }
  }
  // Binary: the same bytes (LF line ends) on every system.
  file_ = platform::files::OpenFile(platform::files::PathOf(path), replace ? "wb" : "ab");
  if (file_ == nullptr) {
    error = std::string("cannot ") + (replace ? "create" : "open") + " the log " + path + ": " +
            std::strerror(errno);
    return false;
  }
  path_ = path;
  return !needsHeader || Append(kHeader, error);
}

bool Log::Append(const std::string& row, std::string& error) {
  if (file_ == nullptr) return false;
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
  file_ = nullptr;
  if (!ok) error = "cannot write the log " + path_ + ": " + std::strerror(errno);
  return ok;
}

}  // namespace resultlog
