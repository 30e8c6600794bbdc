#pragma once
// The result log (--log): one CSV row per measured buffer that reaches the
// display, with the secondary parameters a handheld LCR meter shows.
//
//   time,seconds,mode,caption,rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,
//   esr_ohm,d,q,phase_deg,peak_left,peak_right,...,unix_time,uncertainty_percent
//
// time: the wall-clock time of the row, local, ISO 8601 "YYYY-MM-DDTHH:MM:SS.mmm"
// without the offset (with it, spreadsheets take the time for text); unix_time,
// last: the same moment as seconds since 1970-01-01 00:00 UTC with
// milliseconds, whatever the zone.
// Numbers in the C locale with 9 significant digits;
// the caption in double quotes (it carries the user's decimal separator, which
// may be a comma). c_farad is filled in mode C only and l_henry in mode L
// only, corrected as on the display; esr is rs less the short-lead resistance;
// d = |rs/xs| (inf for xs = 0), q = 1/d (0 for xs = 0), phase_deg =
// atan2(xs, rs) in degrees.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/SafeFile.h"

namespace resultlog {

// One buffer's analysis, as the impedance analysis gives it.
struct Reading {
  double seriesResistance = 0, seriesReactance = 0;
  double parallelResistance = 0, parallelReactance = 0;
  double capacitance = 0, inductance = 0;
};

// The calibration corrections in force.
struct Corrections {
  double shortResistance = 0, openCapacitance = 0, shortInductance = 0;
};

inline constexpr const char* kHeader =
    "time,seconds,mode,caption,rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,esr_ohm,d,q,phase_deg,"
    "peak_left,peak_right,zx_re,zx_im,precise_value,precise_unit,model,unix_time,"
    "uncertainty_percent";

// The precision reading of the same buffer, appended to a row: the
// compensated impedance (ohm), the primary value in SI base units, its unit
// (ohm, F, H) and the model (series, parallel). Empty fields when there is
// none. Its expanded uncertainty (k = 2) in percent is the row's last column,
// after unix_time (AppendUncertainty): empty while the meter cannot tell it.
struct Precise {
  bool valid = false;
  double zxRe = 0, zxIm = 0, value = 0;
  double uncertaintyPercent = 0;  // not a finite number: none
  const char* unit = "";
  const char* model = "";
};
void AppendPrecise(std::string& row, const Precise& p);
void AppendUncertainty(std::string& row, const Precise& p);

// "2026-03-01T14:05:09.371": the local time of `t` with milliseconds.
std::string LocalTimestamp(std::chrono::system_clock::time_point t);
// The unix_time column, appended to a row (after the precise columns):
// ",1772370309.371".
void AppendUnixTime(std::string& row, std::chrono::system_clock::time_point t);

std::string Row(const std::string& time, double seconds, char mode, const std::string& caption,
                const Reading& r, const Corrections& k, int peakLeft, int peakRight);

// A row that carries an event instead of a reading (capture stopped or
// resumed, a gap in the recording): the event in the caption's place, the
// numbers empty.
std::string EventRow(const std::string& time, double seconds, char mode, const std::string& event);

class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Opens the log. An existing log is appended to, unless `replace`; a new or
  // empty file gets the header first (once, when two meters start together).
  // A file whose first line is not this header is not touched (it holds
  // something else, or other columns). The file is written as every file the
  // programs write (platform/SafeFile.h). False with a one-line reason.
  bool Open(const std::string& path, bool replace, std::string& error);
  bool IsOpen() const { return file_.IsOpen(); }
  // Appends a row, whole or not at all; false once a write failed (the reason in `error`).
  bool Append(const std::string& row, std::string& error);
  bool Close(std::string& error);

 private:
  platform::safefile::Appender file_;
  std::string path_;
};

}  // namespace resultlog
