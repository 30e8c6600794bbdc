#pragma once
// The precision calibration file, "Zintra-precision.cal", in the same folder
// as "Zintra.cal" (which it never touches). A person can read and edit it: one
// value a line as `key value` or `key real imaginary`, numbers in the C
// locale's notation, "#" starting a comment line:
//
//   # zintra precision calibration
//   reference_ohm 9950
//   low_hz 980
//   high_hz 11025
//   open_ratio_low 0.99999 -0.00123        (left/right, leads open, at low_hz)
//   open_ratio_high 0.99991 -0.01380       (the same at high_hz)
//   short_ratio_low 5.0e-06 1.8e-07        (left/right, leads shorted, at low_hz)
//   short_ratio_high 5.0e-06 2.1e-06       (the same at high_hz)
//   channel_ratio_low 0.9716 -0.0120       (left/right with the reference bridged)
//   channel_ratio_high 0.9709 -0.1350
//   open_ratio_low_sem 2.1e-07             (the standard error of each ratio's mean)
//   open_ratio_low_buffers 40              (and the buffers it averages)
//   ...                                    (the same for every ratio above)
//
// The ratios are what the inputs show; the impedances of the leads follow
// from them with the channel ratios and the reference (the file adds them as
// comments, for the reader).
//
// A key that is absent means that part was not calibrated (a scatter that is
// absent: not known, 0, as in files written before it was kept).
//
// Every reference keeps its own calibration: the values belong to the
// resistor they were measured with. The file holds one block of the lines
// above per reference, each starting at its reference_ohm line, the one in
// use first (a file of one block, as older versions wrote it, is the
// calibration of the reference it names). A reference without values other
// than the one in use is not written.
//
//   reference_ohm 10
//   low_hz 980
//   ...
//   reference_ohm 10000
//   low_hz 980
//   ...
//
// The file is
// replaced as "Zintra.cal" is (platform/SafeFile.h): a temporary file beside
// it, flushed to the disk and renamed over the old one, so a failed write
// leaves the old file whole; a link of the user's own followed (the file it
// leads to replaced, the link kept), anyone else's refused; the permissions
// kept. Temporary files of writers that died before their rename
// ("Zintra-precision.cal.tmp<pid>-<n>") are removed by the next read or write.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/precision/PrecisionMeter.h"

namespace precision {

inline constexpr const char* kCalibrationFileName = "Zintra-precision.cal";

enum class FileOutcome {
  kMissing,  // no file: the calibration is left as it was
  kRead,     // read and valid
  kInvalid,  // exists but unreadable or malformed: `error` says where; nothing changed
};

// The file's text for `calibration` alone.
std::string FormatCalibration(const Calibration& calibration);
// The file's text for the reference in use and, after it, the others (those
// holding values, none of the reference in use).
std::string FormatCalibrations(const Calibration& inUse, const std::vector<Calibration>& others);
// Parses the text into the reference in use and the others (only when the
// whole text is valid; one reference twice is not).
bool ParseCalibrations(const std::string& text, Calibration& inUse,
                       std::vector<Calibration>& others, std::string& error);
// The same for the reference in use alone.
bool ParseCalibration(const std::string& text, Calibration& calibration, std::string& error);

FileOutcome ReadCalibrations(const std::filesystem::path& directory, Calibration& inUse,
                             std::vector<Calibration>& others, std::string& error);
FileOutcome ReadCalibration(const std::filesystem::path& directory, Calibration& calibration,
                            std::string& error);
bool WriteCalibrations(const std::filesystem::path& directory, const Calibration& inUse,
                       const std::vector<Calibration>& others, std::string& error);
bool WriteCalibration(const std::filesystem::path& directory, const Calibration& calibration,
                      std::string& error);

}  // namespace precision
