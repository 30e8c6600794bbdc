#pragma once
// Impedance curves as files: the ZMA text that loudspeaker programs exchange,
// the sweep table this program saves, and the plain three-column text other
// measurement programs export; and the impedance between a curve's points.
//
// Read (ReadCurve), a file is one of two forms, told apart by its first line
// that is not blank and not a comment:
//  - the saved sweep table, whose header starts "f_hz,": every further line is
//    a "# " note or a point whose first three fields are f, Re Z, Im Z;
//  - three columns, f in hertz, |Z| in ohms and the phase in degrees, separated
//    by blanks (spaces, tabs) or by commas (ZMA is this form). Lines whose first
//    non-blank character is '*', '#', ';' or '"' are comments. The first
//    non-comment line may be a header row (its first field not a number);
//    after it every line is a point.
// Blank lines are skipped, a line may end in CRLF, and a UTF-8 byte order mark
// before the first line is ignored. Anything else is refused with the line's
// number: a line with more or fewer than three fields, a field that is not a
// number, a frequency that is not above the one before, a magnitude that is
// not a positive finite number, a phase beyond ±180°. Nothing is guessed.
//
// No dependency but the standard library: the engine's fits, the bench and
// its ALSA plugin read curves with it.

#include <complex>
#include <string>
#include <string_view>
#include <vector>

namespace curvefile {

struct CurvePoint {
  double hz = 0.0;
  std::complex<double> z{0.0, 0.0};  // ohm
};

// Reads a curve out of a file's text; `points` is left alone on failure.
bool ReadCurve(std::string_view text, std::vector<CurvePoint>& points, std::string& error);

// Reads the file at `path` with ReadCurve (a regular file of at most 16 MB);
// the reason names the file.
bool ReadCurveFile(const std::string& path, std::vector<CurvePoint>& points, std::string& error);

// A ZMA text: each of `header` as a "* " line, then "f |Z| θ" rows (hertz,
// ohms, degrees), C locale, each number in the shortest form that reads back
// to the same double.
std::string FormatZma(const std::vector<CurvePoint>& points,
                      const std::vector<std::string>& header);

// The shortest text of `value` that reads back to the same double, C locale.
std::string ShortestNumber(double value);

// The impedance at `hz` between the curve's points: on a log-frequency axis,
// |Z| interpolated in log and the phase linearly. False with a reason for a
// frequency outside the curve's first..last point (or a curve of fewer than two
// points); `z` is then left alone.
bool InterpolateCurve(const std::vector<CurvePoint>& points, double hz, std::complex<double>& z,
                      std::string& error);

}  // namespace curvefile
