/*
 * Holds the sweep's arithmetic and its text formats. It spaces frequencies and moves them off
 * mains harmonics, picks the transform line, judges the playback level, and turns a channel ratio
 * into a corrected impedance. Tables and calibrations are written and read back by matching pairs
 * of functions, so a change to column order, keywords or flag names has to be made on both sides.
 * Calibration's arrays run parallel to its points and share one index. The parsers fill a local
 * object and hand it over at the end, so a failed read leaves the caller's data alone.
 */
#include "engine/sweep/Sweep.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <sstream>

#include "engine/precision/Precision.h"

namespace sweep {

namespace {

constexpr int kSearchHalfWidth = 20;
constexpr int kBandHigh = 26214;  // 80 % of full scale
constexpr int kBandLow = 13107;   // 40 %
// The middle of the band, (13107 + 26214) / 2, so a corrected level has equal room to miss either
// way.
constexpr int kTarget = 19661;    // 60 %
constexpr int kFullScale = 32768;

// Succeeds when the whole trimmed text is a number, so "12x" and an empty field both fail.
bool ParseDouble(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return false;
  // from_chars does not accept a leading plus.
  if (text.front() == '+') text.remove_prefix(1);
  // The spellings FormatNumber writes, so that a table holding infinite values can be read back.
  if (text == "inf" || text == "-inf" || text == "nan") {
    value = text == "nan" ? std::nan("") : (text == "inf" ? INFINITY : -INFINITY);
    return true;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Keeps empty fields so that column positions hold: "a,,b" gives three. The views point into
// `line` and are valid as long as its text is.
std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = line.find(separator, start);
    fields.push_back(
        line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return fields;
}

// Unlike Split, runs of blanks count as one separator and no word is empty. The views point into
// `line`.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Calls f with each line and its number from 1, without the line ending, until f returns false. A
// newline at the very end adds no extra empty line.
template <typename F>
void ForEachLine(const std::string& text, F&& f) {
  std::string_view rest(text);
  int number = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (!f(line, number)) return;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

// 17 significant digits are enough for a double to be read back as exactly the same value, at the
// price of texts such as 0.10000000000000001.
std::string FormatNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[40];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
  return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::string FormatHz(double hz) {
  // The bound keeps the cast within a 32-bit long and sends infinities on to FormatNumber.
  if (hz == std::floor(hz) && std::fabs(hz) < 1e9) return std::to_string(static_cast<long>(hz));
  return FormatNumber(hz);
}

// LogPoints relies on these limits: at least 2 points keep count - 1 from being zero, and rising
// ends give a positive log ratio.
bool CheckSpan(int fromHz, int toHz, int points, std::string& error) {
  if (fromHz < kMinHz || toHz > kMaxHz) {
    error = "sweep frequencies must lie within " + std::to_string(kMinHz) + " to " +
            std::to_string(kMaxHz) + " Hz";
    return false;
  }
  if (fromHz >= toHz) {
    error = "the sweep's first frequency must be below its last";
    return false;
  }
  if (points < 2 || points > kMaxPoints) {
    error = "a sweep has 2 to " + std::to_string(kMaxPoints) + " points";
    return false;
  }
  return true;
}

// Spaces points by equal frequency ratios: 3 points from 100 to 10000 Hz give 100, 1000 and 10000.
// The result is strictly rising but may be shorter than `count`. `out` is untouched when the span
// is refused.
bool LogPoints(int fromHz, int toHz, int count, std::vector<int>& out, std::string& error) {
  if (!CheckSpan(fromHz, toHz, count, error)) return false;
  out.clear();
  const double ratio = std::log(static_cast<double>(toHz) / fromHz);
  for (int i = 0; i < count; ++i) {
    // The last point is set directly, so rounding in exp cannot miss the requested end.
    int hz = i == count - 1
                 ? toHz
                 : static_cast<int>(std::lround(fromHz * std::exp(ratio * i / (count - 1))));
    if (hz > toHz) hz = toHz;
    // Close spacing rounds to repeated whole hertz; 100 points from 20 to 30 Hz leave only 11
    // different ones.
    if (out.empty() || hz > out.back()) out.push_back(hz);
  }
  return true;
}

// Integer division finds the harmonic at or below hz: 130 Hz lies between 100 and 150 for 50 Hz
// mains, and between 120 and 180 for 60 Hz, so the nearest is 10 Hz away. A distance equal to the
// margin counts as too close.
bool ClearOfMains(int hz, double binWidth) {
  const double margin = kMainsMarginLines * binWidth;
  for (const int mains : {50, 60}) {
    // The harmonics either side of hz are the nearest ones.
    const int below = hz / mains * mains;
    // Below the first harmonic `below` is 0, which is no harmonic and must not rule out low
    // frequencies.
    if (below > 0 && hz - below <= margin) return false;
    if (below + mains - hz <= margin) return false;
  }
  return true;
}

// Searches outwards in 1 Hz steps, hz, then +1, -1, +2, -2, so the nearest clear frequency wins
// and a tie goes upwards. The loop's reach spans the whole permitted band from any start inside
// it.
int ClearOfMainsHz(int hz, double binWidth) {
  for (int d = 0; d <= kMaxHz - kMinHz; ++d) {
    if (hz + d <= kMaxHz && ClearOfMains(hz + d, binWidth)) return hz + d;
    if (d > 0 && hz - d >= kMinHz && ClearOfMains(hz - d, binWidth)) return hz - d;
  }
  return hz;  // no line is clear (a transform too short): measured where asked
}

std::vector<int> MeasuredPoints(const std::vector<int>& requested, double binWidth) {
  std::vector<int> measured;
  for (const int hz : requested) {
    const int at = ClearOfMainsHz(hz, binWidth);
    // Two requests near one harmonic can move to the same frequency, which is then measured once.
    // Comparing with the last entry suffices for rising requests, because moving to the nearest
    // clear frequency keeps their order.
    if (measured.empty() || measured.back() != at) measured.push_back(at);
  }
  return measured;
}

int BestLine(const double* re, const double* im, int lines, double hz, double binWidth) {
  int centre = static_cast<int>(hz / binWidth);
  if (centre < 1) centre = 1;
  if (centre > lines - 1) centre = lines - 1;
  int best = centre;
  double max = std::hypot(re[centre], im[centre]);
  const int first = std::max(1, centre - kSearchHalfWidth);
  const int last = std::min(lines - 1, centre + kSearchHalfWidth);
  for (int i = first; i <= last; ++i) {
    const double m = std::hypot(re[i], im[i]);
    if (m > max) {
      max = m;
      best = i;
    }
  }
  return best;
}

// When `accepted` is false, `volume` is the setting to try next. The new value assumes the peak
// scales with the volume: a peak of 6000 at volume 20 asks for 20 * 19661 / 6000, rounded to 66.
LevelJudgement JudgeLevel(int peakRight, int volume) {
  LevelJudgement j;
  j.volume = volume;
  // The largest positive 16-bit sample, 32767, already counts as clipped.
  j.clipped = peakRight >= kFullScale - 1;
  if (peakRight >= kBandLow && peakRight <= kBandHigh) {
    j.accepted = true;
    return j;
  }
  long wanted;
  if (j.clipped) {
    wanted = volume / 2;  // a clipped peak says nothing about the true level
  } else if (peakRight <= 0) {
    // No signal gives no ratio to scale by, so the full volume is tried.
    wanted = 100;
  } else {
    wanted = std::lround(static_cast<double>(volume) * kTarget / peakRight);
  }
  // Clamping comes before the comparison with `volume`, so that a limit is recognised as the end:
  // a peak of 8000 at volume 100 asks for 246, becomes 100 and is accepted as too low.
  if (wanted < 1) wanted = 1;
  if (wanted > 100) wanted = 100;
  if (wanted == volume) {
    // Nowhere left to go: the point is measured as it is, and marked.
    j.accepted = true;
    j.tooLow = peakRight < kBandLow;
    j.tooHigh = peakRight > kBandHigh;
    return j;
  }
  j.volume = static_cast<int>(wanted);
  return j;
}

// Joins the names with '+', as in "clipped+repeated". ParseTable splits on the same sign and
// compares the same words, so a new flag needs an entry in both.
std::string FlagText(unsigned flags) {
  if (flags == 0) return "ok";
  std::string text;
  const auto add = [&](unsigned bit, const char* name) {
    if ((flags & bit) == 0) return;
    if (!text.empty()) text += '+';
    text += name;
  };
  add(kFlagClipped, "clipped");
  add(kFlagTooLow, "low");
  add(kFlagTooHigh, "high");
  add(kFlagUncalibrated, "uncalibrated");
  add(kFlagRepeated, "repeated");
  add(kFlagHum, "hum");
  add(kFlagNoisy, "noisy");
  return text;
}

// Gives the index shared by the parallel arrays, or -1 for a frequency that is not a point.
int Calibration::IndexOf(int hz) const {
  for (size_t i = 0; i < points.size(); ++i) {
    if (points[i] == hz) return static_cast<int>(i);
  }
  return -1;
}

// An unchanged list keeps the calibration already held. A different list discards all of it, since
// values measured at other frequencies do not apply, and starts from neutral ones.
void Calibration::UsePoints(const std::vector<int>& newPoints) {
  if (newPoints != points) {
    *this = Calibration{};
    points = newPoints;
    openAdmittance.assign(points.size(), Complex(0.0, 0.0));
    shortImpedance.assign(points.size(), Complex(0.0, 0.0));
    // Neutral is 1 here and not 0, because PointImpedance divides by this ratio.
    channelRatio.assign(points.size(), Complex(1.0, 0.0));
    hum.assign(points.size(), Hum{});
  }
  // A table read from the file brings no scatter.
  openSem.resize(points.size(), 0.0);
  shortSem.resize(points.size(), 0.0);
  channelSem.resize(points.size(), 0.0);
}

// Equals (levelLeft / left) * (right / current) + levelRight / current. Levels of 1 and 1 with
// left 100, right 50 and current 50 give 0.01 + 0.02 = 0.03. A missing signal or NaN divisor gives
// infinity, which exceeds any finite limit.
double HumShare(double levelLeft, double levelRight, double left, double right, double current) {
  if (!(left > 0.0) || !(current > 0.0)) return INFINITY;
  return (levelLeft * right + levelRight * left) / (left * current);
}

// Estimates the mean noise power per line from the neighbours of `line`. The five lines on either
// side are skipped because a tone spreads into them, and the median keeps a few stray peaks from
// raising the result.
double LineNoisePower(const double* re, const double* im, int lines, int line) {
  std::array<double, 30> power;  // no allocation: the sweep calls it per buffer
  size_t n = 0;
  // 15 distances on two sides fill exactly the 30 places of `power`; widening the range needs a
  // larger array. Near the ends of the spectrum fewer lines are used.
  for (int d = 6; d <= 20; ++d) {
    for (const int at : {line - d, line + d}) {
      if (at >= 1 && at < lines) power[n++] = re[at] * re[at] + im[at] * im[at];
    }
  }
  if (n == 0) return 0.0;
  const auto mid = power.begin() + static_cast<long>(n / 2);
  std::nth_element(power.begin(), mid, power.begin() + static_cast<long>(n));
  // The power of Gaussian noise in a line is exponentially distributed, and its median is ln 2
  // times its mean, so a median of 0.693 stands for a mean of 1.
  return *mid / std::numbers::ln2;
}

// Reads the impedance as a series resistance and reactance. The sign of xs decides which of ls and
// cs is set; -159.15 ohm at 1000 Hz gives cs = 1 µF.
Derived Describe(const Point& point) {
  Derived d;
  const double w = 2.0 * std::numbers::pi * point.hz;
  d.rs = point.z.real();
  d.xs = point.z.imag();
  d.abs = std::abs(point.z);
  d.thetaDegrees = std::arg(point.z) * 180.0 / std::numbers::pi;
  d.inductive = d.xs > 0.0;
  if (d.xs > 0.0) d.ls = d.xs / w;
  if (d.xs < 0.0) d.cs = -1.0 / (w * d.xs);
  const double ax = std::fabs(d.xs);
  // d and q are reciprocal, each infinite when its divisor is 0. Both use |xs|, so their sign
  // follows rs.
  d.d = ax > 0.0 ? d.rs / ax : INFINITY;
  d.q = d.rs != 0.0 ? ax / d.rs : INFINITY;
  return d;
}

Complex PointImpedance(Complex ratio, Complex channelRatio, double referenceOhms, Complex shortZ,
                       Complex openY, bool compensate) {
  const Complex u = ratio / channelRatio;
  const Complex current = Complex(1.0, 0.0) - u;
  const Complex measured =
      std::abs(current) == 0.0 ? Complex(INFINITY, 0.0) : referenceOhms * u / current;
  if (!compensate) return measured;
  return precision::Compensate(measured, shortZ, precision::EffectiveOpenAdmittance(openY, shortZ));
}

// Lists only the points that move, for instance "100 to 104", and returns an empty string when
// none does.
std::string MovedPoints(const std::vector<int>& requested, double binWidth) {
  std::string moved;
  for (const int hz : requested) {
    const int at = ClearOfMainsHz(hz, binWidth);
    if (at == hz) continue;
    moved += (moved.empty() ? "" : ", ") + std::to_string(hz) + " to " + std::to_string(at);
  }
  return moved.empty() ? moved : moved + " (clear of the mains harmonics)";
}

// Writes one header and 13 columns per point. ParseTable reads back the frequency, the complex
// impedance, the flags and the uncertainty by position; the rest is derived by Describe and can be
// recomputed.
std::string FormatTable(const std::vector<Point>& points) {
  std::ostringstream out;
  out << "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag,"
         "uncertainty_percent\n";
  for (const Point& p : points) {
    const Derived d = Describe(p);
    out << FormatHz(p.hz) << ',' << FormatNumber(p.z.real()) << ',' << FormatNumber(p.z.imag())
        << ',' << FormatNumber(d.abs) << ',' << FormatNumber(d.thetaDegrees) << ','
        << FormatNumber(d.rs) << ',' << FormatNumber(d.xs) << ','
        << (d.xs > 0.0 ? FormatNumber(d.ls) : "") << ',' << (d.xs < 0.0 ? FormatNumber(d.cs) : "")
        << ',' << FormatNumber(d.d) << ',' << FormatNumber(d.q) << ',' << FlagText(p.flags) << ','
        << (std::isfinite(p.uncertaintyPercent) ? FormatNumber(p.uncertaintyPercent) : "") << '\n';
  }
  return out.str();
}

std::string FormatParameters(const std::vector<std::pair<std::string, std::string>>& notes,
                             const std::string& tableName) {
  std::string out = "# the parameters of the sweep in " + tableName + "\n";
  for (const auto& [name, value] : notes) out += name + " = " + value + '\n';
  return out;
}

// Appended and not swapped for the extension, so sweep.csv and sweep.txt get separate parameter
// files.
std::string ParametersPath(const std::string& tablePath) {
  return tablePath + ".params";
}

// Skips blank and '#' lines, then needs the header before any point. `points` is replaced only
// when the whole text has been read and holds at least one point.
bool ParseTable(const std::string& text, std::vector<Point>& points, std::string& error) {
  std::vector<Point> read;
  bool header = false;
  bool ok = true;
  ForEachLine(text, [&](std::string_view line, int number) {
    if (line.empty() || line.front() == '#') return true;
    if (!header) {
      if (line.substr(0, 5) != "f_hz,") {
        error = "line " + std::to_string(number) + ": not a saved sweep (no f_hz header)";
        // The assignment does two jobs: false stops ForEachLine, and `ok` tells the code after it
        // that the stop was an error.
        return ok = false;
      }
      header = true;
      return true;
    }
    const auto fields = Split(line, ',');
    double hz = 0.0, re = 0.0, im = 0.0;
    double uncertainty = std::numeric_limits<double>::quiet_NaN();
    // 12 fields are a row without the uncertainty column, 13 a row with it.
    if ((fields.size() != 12 && fields.size() != 13) || !ParseDouble(fields[0], hz) ||
        !ParseDouble(fields[1], re) || !ParseDouble(fields[2], im) || hz < kMinHz || hz > kMaxHz) {
      error = "line " + std::to_string(number) + ": not a sweep point";
      return ok = false;
    }
    Point p;
    p.hz = hz;
    p.z = Complex(re, im);
    // A blank or unreadable uncertainty does not reject the row; the point keeps its default.
    if (fields.size() == 13 && !fields[12].empty() && ParseDouble(fields[12], uncertainty)) {
      p.uncertaintyPercent = uncertainty;
    }
    const std::string_view flag = fields[11];
    // Words that match no flag are ignored, which is how "ok" leaves the flags as they are.
    for (const auto word : Split(flag, '+')) {
      if (word == "clipped") p.flags |= kFlagClipped;
      if (word == "low") p.flags |= kFlagTooLow;
      if (word == "high") p.flags |= kFlagTooHigh;
      if (word == "uncalibrated") p.flags |= kFlagUncalibrated;
      if (word == "repeated") p.flags |= kFlagRepeated;
      if (word == "hum") p.flags |= kFlagHum;
      if (word == "noisy") p.flags |= kFlagNoisy;
    }
    read.push_back(p);
    return true;
  });
  if (!ok) return false;
  if (!header) {
    error = "not a saved sweep (no f_hz header)";
    return false;
  }
  if (read.empty()) {
    error = "the sweep holds no points";
    return false;
  }
  points = std::move(read);
  return true;
}

// Writes a header with the point count, then the points, then the hum lines. Hum must follow the
// points because the reader looks up each frequency among those already read. The scatter values
// are not saved.
std::string FormatCalibration(const Calibration& c) {
  if (c.points.empty() || c.Empty()) return "";
  std::ostringstream out;
  out << "sweep_calibration " << c.points.size() << ' ' << (c.hasOpen ? 1 : 0) << ' '
      << (c.hasShort ? 1 : 0) << ' ' << (c.hasChannels ? 1 : 0) << '\n';
  for (size_t i = 0; i < c.points.size(); ++i) {
    out << "sweep_point " << c.points[i] << ' ' << FormatNumber(c.openAdmittance[i].real()) << ' '
        << FormatNumber(c.openAdmittance[i].imag()) << ' '
        << FormatNumber(c.shortImpedance[i].real()) << ' '
        << FormatNumber(c.shortImpedance[i].imag()) << ' ' << FormatNumber(c.channelRatio[i].real())
        << ' ' << FormatNumber(c.channelRatio[i].imag()) << '\n';
  }
  for (size_t i = 0; i < c.points.size() && i < c.hum.size(); ++i) {
    const Hum& h = c.hum[i];
    // Points without a hum measurement get no line, so they read back as unknown and not as zero
    // hum.
    if (!h.known) continue;
    out << "sweep_hum " << c.points[i] << ' ' << FormatNumber(h.left.real()) << ' '
        << FormatNumber(h.left.imag()) << ' ' << FormatNumber(h.right.real()) << ' '
        << FormatNumber(h.right.imag()) << ' ' << FormatNumber(h.levelLeft) << ' '
        << FormatNumber(h.levelRight) << ' ' << (h.coherent ? 1 : 0) << '\n';
  }
  return out.str();
}

// Lines with other keywords are skipped, so the text may hold other settings too. Text without any
// sweep lines succeeds and yields a calibration with no points.
bool ParseCalibration(const std::string& text, Calibration& calibration, std::string& error) {
  Calibration read;
  size_t expected = 0;
  bool seenHeader = false;
  bool ok = true;
  ForEachLine(text, [&](std::string_view line, int number) {
    const auto words = Words(line);
    if (words.empty()) return true;
    // Returns false so that a handler can report the error and stop the walk in one statement.
    const auto bad = [&](const char* what) {
      error = "line " + std::to_string(number) + ": " + what;
      return ok = false;
    };
    if (words[0] == "sweep_calibration") {
      double n = 0, o = 0, s = 0, ch = 0;
      if (words.size() != 5 || !ParseDouble(words[1], n) || !ParseDouble(words[2], o) ||
          !ParseDouble(words[3], s) || !ParseDouble(words[4], ch) || n < 1 || n > kMaxPoints) {
        return bad("a sweep_calibration line needs a point count and three flags");
      }
      seenHeader = true;
      expected = static_cast<size_t>(n);
      read.hasOpen = o != 0;
      read.hasShort = s != 0;
      read.hasChannels = ch != 0;
      return true;
    }
    if (words[0] == "sweep_hum") {
      double v[8];
      if (words.size() != 9)
        return bad("a sweep_hum line needs a frequency, six numbers and a flag");
      for (int i = 0; i < 8; ++i) {
        if (!ParseDouble(words[i + 1], v[i]) || !std::isfinite(v[i])) {
          return bad("a sweep_hum line needs a frequency, six finite numbers and a flag");
        }
      }
      const int at = read.IndexOf(static_cast<int>(v[0]));
      // The index comes from a truncated frequency, so the whole-number test is needed to keep
      // 100.5 from matching point 100. The two levels are magnitudes and may not be negative.
      if (at < 0 || v[0] != std::floor(v[0]) || !(v[5] >= 0.0) || !(v[6] >= 0.0)) {
        return bad("a sweep_hum line needs a frequency of a sweep_point line before it");
      }
      Hum& h = read.hum[static_cast<size_t>(at)];
      h.known = true;
      h.left = Complex(v[1], v[2]);
      h.right = Complex(v[3], v[4]);
      h.levelLeft = v[5];
      h.levelRight = v[6];
      h.coherent = v[7] != 0.0;
      return true;
    }
    if (words[0] != "sweep_point") return true;
    if (!seenHeader) return bad("a sweep_point line before the sweep_calibration line");
    double v[7];
    if (words.size() != 8) return bad("a sweep_point line needs a frequency and six numbers");
    for (int i = 0; i < 7; ++i) {
      if (!ParseDouble(words[i + 1], v[i]) || !std::isfinite(v[i])) {
        return bad("a sweep_point line needs a frequency and six finite numbers");
      }
    }
    // Strictly rising order also rules out duplicates, so IndexOf has one match per frequency.
    if (v[0] < kMinHz || v[0] > kMaxHz || v[0] != std::floor(v[0]) ||
        (!read.points.empty() && v[0] <= read.points.back())) {
      return bad("sweep points must be rising whole frequencies from 20 to 20000 Hz");
    }
    read.points.push_back(static_cast<int>(v[0]));
    read.openAdmittance.emplace_back(v[1], v[2]);
    read.shortImpedance.emplace_back(v[3], v[4]);
    read.channelRatio.emplace_back(v[5], v[6]);
    // An unknown entry per point keeps `hum` parallel to `points`, so a later sweep_hum line can
    // fill it by index.
    read.hum.emplace_back();
    return true;
  });
  if (!ok) return false;
  // Catches a calibration cut short or with lines lost, which would otherwise pass as a smaller
  // one.
  if (seenHeader && read.points.size() != expected) {
    error = "the sweep calibration lists " + std::to_string(expected) + " points but holds " +
            std::to_string(read.points.size());
    return false;
  }
  calibration = std::move(read);
  return true;
}

}  // namespace sweep
