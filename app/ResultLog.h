#pragma once
// The result log (--log): one CSV row per measured buffer that reaches the
// display, with the secondary parameters a handheld LCR meter shows.
//
//   seconds,mode,caption,rs,xs,rp,xp,c,l,esr,d,q,phase_deg,peak_left,peak_right
//
// Numbers in the C locale (shortest round-trip form); the caption in double
// quotes (it carries the user's decimal separator, which may be a comma).
// c and l are corrected as on the display; esr is rs less the short-lead
// resistance; d = |rs/xs| (inf for xs = 0), q = 1/d (0 for xs = 0),
// phase_deg = atan2(xs, rs) in degrees.

#include <cstdint>
#include <cstdio>
#include <string>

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
    "seconds,mode,caption,rs,xs,rp,xp,c,l,esr,d,q,phase_deg,peak_left,peak_right,"
    "zx_re,zx_im,precise_value,precise_unit,model";

// The precision reading of the same buffer, appended to a row: the
// compensated impedance (ohm), the primary value in SI base units, its unit
// (ohm, F, H) and the model (series, parallel). Empty fields when there is none.
struct Precise {
  bool valid = false;
  double zxRe = 0, zxIm = 0, value = 0;
  const char* unit = "";
  const char* model = "";
};
void AppendPrecise(std::string& row, const Precise& p);

std::string Row(double seconds, char mode, const std::string& caption, const Reading& r,
                const Corrections& k, int peakLeft, int peakRight);

// A row that carries an event instead of a reading (capture stopped or
// resumed, a gap in the recording): the event in the caption's place, the
// numbers empty.
std::string EventRow(double seconds, char mode, const std::string& event);

class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Creates the file and writes the header; false with a one-line reason.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return file_ != nullptr; }
  // Appends a row; false once a write failed (the reason in `error`).
  bool Append(const std::string& row, std::string& error);
  bool Close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
};

}  // namespace resultlog
