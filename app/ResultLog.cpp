/*
 * Builds the CSV rows of the result log as strings and writes them through Log. A row is put
 * together in the order of kHeader: Row, AppendPrecise, AppendUnixTime, AppendUncertainty, where
 * each appender starts with its own comma. EventRow takes the place of the first two. The finished
 * row goes to Log::Append, which adds the line end, so rows are passed without one.
 */
#include "app/ResultLog.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <numbers>

#include "platform/Files.h"

namespace resultlog {
namespace {

// to_chars ignores the locale, so the decimal sign is always a point and cannot split a column.
// Small values turn to an exponent (1e-07) and infinity is written as inf.
void AppendNumber(std::string& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
  out.append(buf, r.ptr);
}

// A quote inside the text is doubled, as CSV wants it: 5" becomes "5""". Commas in the text then
// stay within the one column.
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
  // The time goes in without quotes, so it must not hold a comma.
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
  // The cast to seconds cuts towards zero: -1250 ms gives -1 s and -250 ms, which becomes -2 s and
  // 750 ms here.
  if (millis < 0) {  // before 1970: the milliseconds count up from the second below
    millis += 1000;
    seconds -= std::chrono::seconds(1);
  }
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
#ifdef _WIN32
  // The two functions take their arguments in opposite order and report failure differently;
  // either failure gives an empty string.
  if (::localtime_s(&local, &whole) != 0) return {};
#else
  if (::localtime_r(&whole, &local) == nullptr) return {};
#endif
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  char text[48];
  std::snprintf(text, sizeof text, "%s.%03d", date, static_cast<int>(millis));
  return text;
}

void AppendUnixTime(std::string& row, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const long long ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // The sign is written apart from the digits because the whole seconds can be 0: -500 ms must
  // read -0.500, and 0 carries no minus.
  const long long magnitude = ms < 0 ? -ms : ms;
  char text[48];
  std::snprintf(text, sizeof text, ",%s%lld.%03lld", ms < 0 ? "-" : "", magnitude / 1000,
                magnitude % 1000);
  row += text;
}

std::string Row(const std::string& time, double seconds, char mode, const std::string& caption,
                const Reading& r, const Corrections& k, int peakLeft, int peakRight) {
  const double rs = r.seriesResistance;
  const double xs = r.seriesReactance;
  // The zero cases are handled before dividing. For rs = 2 and xs = -100, d is 0.02 and q is 50,
  // both without sign, while the phase keeps it at about -88.9 degrees.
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
  // The comma is written in every mode and only the number depends on it, so the later columns
  // keep their places.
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

void AppendUncertainty(std::string& out, const Precise& p) {
  out += ',';
  // The comma stands even without a value, so the row still has its last column.
  if (p.valid && std::isfinite(p.uncertaintyPercent)) AppendNumber(out, p.uncertaintyPercent);
}

std::string EventRow(const std::string& time, double seconds, char mode, const std::string& event) {
  std::string out = RowStart(time, seconds, mode, event);
  // Each comma opens one empty column, which leaves the row where AppendUnixTime expects to go on.
  out.append(12 + 5, ',');  // rs .. peak_right and the precise columns: no reading
  return out;
}

// A failure to close is lost here; a caller who wants to know of it calls Close first.
Log::~Log() {
  std::string ignored;
  Close(ignored);
}

bool Log::Open(const std::string& path, bool replace, std::string& error) {
  using Opened = platform::safefile::Appender::Opened;
  std::string reason;
  switch (file_.Open(platform::files::PathOf(path), kHeader, replace, reason)) {
    case Opened::kOpened:
      // The path is kept only after a successful open, for the messages of Append and Close.
      path_ = path;
      return true;
    case Opened::kOtherContent:
      error = "the log " + path +
              " holds something else than this log's columns; give --log-replace to replace "
              "it, or another file";
      return false;
    case Opened::kFailed:
      break;
  }
  error =
      std::string("cannot ") + (replace ? "create" : "open") + " the log " + path + ": " + reason;
  return false;
}

bool Log::Append(const std::string& row, std::string& error) {
  // Without an open file the answer is false and `error` stays as it was.
  if (!file_.IsOpen()) return false;
  std::string reason;
  if (!file_.Append(row + '\n', reason)) {
    error = "cannot write the log " + path_ + ": " + reason;
    return false;
  }
  return true;
}

bool Log::Close(std::string& error) {
  if (!file_.IsOpen()) return true;
  std::string reason;
  const bool ok = file_.Close(reason);
  if (!ok) error = "cannot write the log " + path_ + ": " + reason;
  return ok;
}

}  // namespace resultlog
