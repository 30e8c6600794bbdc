#pragma once
// The calibration file: the four calibration values, one a line, kept in the
// working directory between runs.
//
// The file is "Zintra.cal", four lines ended by CR LF, each value in the
// general format with at most 15 significant digits and the user's decimal
// separator. Windows copies of the file may carry any letter case
// ("ZINTRA.CAL"), so the file is looked up without regard to case, and the read
// and the write both use the file found that way:
//  - several names matching: "Zintra.cal" itself wins, otherwise the first in
//    byte order of the names;
//  - the write replaces the file found (keeping its name), or creates
//    "Zintra.cal" when there is none, as every replaced file is
//    (platform/SafeFile.h): a temporary file beside it renamed over the old
//    one, so a failed write leaves the old file whole; a link of the user's
//    own followed, anyone else's refused; the permissions kept.
//  - temporary files of writers that died before their rename
//    ("Zintra.cal.tmp<pid>-<n>" whose process is gone) are removed by the next
//    read or write.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace calfile {

inline constexpr const char* kFileName = "Zintra.cal";

// OpenResistance, ShortResistance, OpenCapacitance, ShortInductance.
using Values = std::array<double, 4>;

// The calibration file in `directory` whatever its letter case; empty when none.
std::filesystem::path Find(const std::filesystem::path& directory);

// Reads the four values; true when all four lines converted, and only then is
// the meter calibrated. Otherwise false with a one-line `error`, and `values`
// hold what there is to use:
//  - no calibration file: the values are left alone;
//  - a file that could not be opened or read: all four values are 0;
//  - a line missing or not converting (another decimal separator): that value
//    is 0, the others are read. Such a file is used for its values but not
//    written back over, so nothing in it is lost.
bool Read(const std::filesystem::path& directory, Values& values, std::string& error);

// The four values from the text of a calibration file, as Read takes them:
// true when all four lines convert, else false with the first bad line named.
bool Parse(std::string_view text, Values& values, std::string& error);

// Writes the four values. False (with a one-line reason) when the file could
// not be written; the previous file is then unchanged.
bool Write(const std::filesystem::path& directory, const Values& values, std::string& error);

// The file's content for these values: four lines, CR LF each.
std::string Format(const Values& values);

}  // namespace calfile
