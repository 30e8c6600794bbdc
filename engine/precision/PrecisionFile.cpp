/*
 * Keeps precision calibrations as text lines of a key and its numbers, one block per reference
 * resistance. Writing goes from WriteCalibrations through FormatCalibrations to FormatCalibration
 * for each reference. Reading goes the other way: ReadCalibrations loads a limited number of
 * bytes, ParseCalibrations cuts them into blocks at the reference_ohm lines and ParseBlock checks
 * each block. Both directions use the kScatters table, so the scatter keys agree. The caller's
 * calibrations change only once the whole text has passed.
 */
#include "engine/precision/PrecisionFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

#include "platform/Files.h"
#include "platform/SafeFile.h"

namespace precision {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxBytes = 64 * 1024;
// Starts with '#', so the reader skips it as a comment and does not require it. FormatCalibrations
// cuts it off by its length for the later blocks, so it must stay the first thing
// FormatCalibration writes.
constexpr char kFirstLine[] = "# zintra precision calibration\n";

std::string Number(double v) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale. ParseCalibrations relies on this when it compares reference resistances
  // exactly.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

void Line(std::string& out, const char* key, double v) {
  out += key;
  out += ' ';
  out += Number(v);
  out += '\n';
}

void Line(std::string& out, const char* key, Complex v) {
  out += key;
  out += ' ';
  out += Number(v.real());
  out += ' ';
  out += Number(v.imag());
  out += '\n';
}

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

bool ParseNumber(const std::string& word, double& v) {
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, v);
  // The whole word must be used up, so "12x" fails. from_chars accepts "inf" and "nan", hence the
  // separate test for a finite value.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(v);
}

std::string ErrnoText(const char* what, const fs::path& path) {
  return std::string(what) + " " + platform::files::Utf8Of(path) + ": " + std::strerror(errno);
}

// The scatter of each average: the standard error of its mean and the
// number of buffers it took, written under the ratio's key with "_sem" and
// "_buffers" added.
struct Scatter {
  const char* key;
  bool Calibration::*has;
  double Calibration::*sem;
  int Calibration::*count;
};

// Pointers to members let the writer and the reader work through the same entries, so a new
// scatter takes one line here. Both channel entries share hasChannels, because the two channel
// ratios are only kept as a pair.
constexpr Scatter kScatters[] = {
    {"open_ratio_low", &Calibration::hasOpen, &Calibration::openRatioSem, &Calibration::openCount},
    {"open_ratio_high", &Calibration::hasOpenHigh, &Calibration::openRatioHighSem,
     &Calibration::openHighCount},
    {"short_ratio_low", &Calibration::hasShortLow, &Calibration::shortRatioLowSem,
     &Calibration::shortLowCount},
    {"short_ratio_high", &Calibration::hasShortHigh, &Calibration::shortRatioHighSem,
     &Calibration::shortHighCount},
    {"channel_ratio_low", &Calibration::hasChannels, &Calibration::channelLowSem,
     &Calibration::channelLowCount},
    {"channel_ratio_high", &Calibration::hasChannels, &Calibration::channelHighSem,
     &Calibration::channelHighCount},
};

// The entry of kScatters whose key `key` is with `suffix` added; null if none.
const Scatter* ScatterOf(const std::string& key, const std::string& suffix) {
  for (const Scatter& s : kScatters) {
    if (key == std::string(s.key) + suffix) return &s;
  }
  return nullptr;
}

}  // namespace

std::string FormatCalibration(const Calibration& c) {
  std::string out = kFirstLine;
  // reference_ohm has to be the first key written: ParseCalibrations opens a new block at this
  // line, and a key put before it would end up in the preceding reference's block.
  Line(out, "reference_ohm", c.referenceOhms);
  Line(out, "low_hz", c.lowHz);
  Line(out, "high_hz", c.highHz);
  // A ratio that is not held is left out altogether. The reader sets each flag from the presence
  // of its key, so a written 0 would come back as a measured value.
  if (c.hasOpen) Line(out, "open_ratio_low", c.openRatio);
  if (c.hasOpenHigh) Line(out, "open_ratio_high", c.openRatioHigh);
  if (c.hasShortLow) Line(out, "short_ratio_low", c.shortRatioLow);
  if (c.hasShortHigh) Line(out, "short_ratio_high", c.shortRatioHigh);
  if (c.hasChannels) {
    Line(out, "channel_ratio_low", c.channelLow);
    Line(out, "channel_ratio_high", c.channelHigh);
  }
  for (const Scatter& s : kScatters) {
    if (!(c.*s.has)) continue;
    Line(out, (std::string(s.key) + "_sem").c_str(), c.*s.sem);
    // The count goes out as a double, so 100000 may appear as 1e+05; the reader takes it as a
    // double too and then checks that it is whole.
    Line(out, (std::string(s.key) + "_buffers").c_str(), static_cast<double>(c.*s.count));
  }
  // For the reader: what these give.
  for (const bool high : {false, true}) {
    if (!(high ? c.hasOpenHigh : c.hasOpen)) continue;
    const double hz = high ? c.highHz : c.lowHz;
    // The comment lines from here on are derived from the ratios above and skipped by the reader,
    // so editing them in the file changes nothing. The capacitance is the susceptance divided by
    // 2πf.
    const Complex y = c.OpenAdmittanceAt(hz);
    out += std::string("# open leads at ") + (high ? "high_hz" : "low_hz") +
           ": C = " + Number(y.imag() / (2.0 * std::numbers::pi * hz)) +
           " F, G = " + Number(y.real()) + " S\n";
  }
  for (const bool high : {false, true}) {
    if (!(high ? c.hasShortHigh : c.hasShortLow)) continue;
    const double hz = high ? c.highHz : c.lowHz;
    const Complex z = c.ShortImpedanceAt(hz);
    out += std::string("# shorted leads at ") + (high ? "high_hz" : "low_hz") +
           ": R = " + Number(z.real()) +
           " ohm, L = " + Number(z.imag() / (2.0 * std::numbers::pi * hz)) + " H\n";
  }
  out += c.sweepTable;
  return out;
}

namespace {

// One reference's lines (the others' blanked, so that the line numbers stand).
bool ParseBlock(const std::string& text, Calibration& calibration, std::string& error) {
  // Everything is gathered in a local copy and handed over at the end, so a failure leaves the
  // caller's calibration as it was. A key that does not occur keeps its default.
  Calibration c;
  bool seenChannelLow = false;
  bool seenChannelHigh = false;
  std::vector<std::string> seen;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The file is read in binary mode, so CRLF endings keep their '\r'. Words would skip it as a
    // blank, but sweep lines are stored whole and would carry it along.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::string& key = w[0];
    // Must come before the duplicate and unknown-key checks: a table repeats its keys, and they
    // are not in the lists below.
    if (key.rfind("sweep_", 0) == 0) {
      // The impedance sweep's table: its own reader checks it.
      c.sweepTable += line + "\n";
      continue;
    }
    for (const std::string& k : seen) {
      if (k == key) {
        error = where + "'" + key + "' given twice";
        return false;
      }
    }
    seen.push_back(key);

    const Scatter* sem = ScatterOf(key, "_sem");
    const Scatter* buffers = ScatterOf(key, "_buffers");
    // The two groups fix the number of words: a real key has one number after it, a complex key
    // has a real and an imaginary part. Scatter keys are real even where their ratio is complex.
    const bool real = key == "reference_ohm" || key == "low_hz" || key == "high_hz" ||
                      sem != nullptr || buffers != nullptr;
    const bool complex = key == "open_ratio_low" || key == "open_ratio_high" ||
                         key == "short_ratio_low" || key == "short_ratio_high" ||
                         key == "channel_ratio_low" || key == "channel_ratio_high";
    if (!real && !complex) {
      error = where + "unknown key '" + key + "'";
      return false;
    }
    const std::size_t wanted = real ? 2 : 3;
    if (w.size() != wanted) {
      error = where + "'" + key + "' takes " + (real ? "one number" : "two numbers");
      return false;
    }
    double a = 0.0;
    double b = 0.0;
    if (!ParseNumber(w[1], a) || (complex && !ParseNumber(w[2], b))) {
      error = where + "'" + key + "' is not a number";
      return false;
    }
    if (sem != nullptr) {
      if (a < 0.0) {
        error = where + key + " must not be below 0";
        return false;
      }
      c.*sem->sem = a;
    } else if (buffers != nullptr) {
      // The upper limit keeps the cast to int within range; the comparison with floor refuses
      // fractions such as 2.5.
      if (!(a >= 0.0 && a <= 1e9 && a == std::floor(a))) {
        error = where + key + " must be a whole number of buffers";
        return false;
      }
      c.*buffers->count = static_cast<int>(a);
    } else if (key == "reference_ohm") {
      if (!(a > 0.0)) {
        error = where + "reference_ohm must be above 0";
        return false;
      }
      c.referenceOhms = a;
    } else if (key == "low_hz" || key == "high_hz") {
      if (!(a > 0.0)) {
        error = where + key + " must be above 0";
        return false;
      }
      (key == "low_hz" ? c.lowHz : c.highHz) = a;
    } else if (key == "open_ratio_low") {
      c.openRatio = {a, b};
      c.hasOpen = true;
    } else if (key == "open_ratio_high") {
      c.openRatioHigh = {a, b};
      c.hasOpenHigh = true;
    } else if (key == "short_ratio_low") {
      c.shortRatioLow = {a, b};
      c.hasShortLow = true;
    } else if (key == "short_ratio_high") {
      c.shortRatioHigh = {a, b};
      c.hasShortHigh = true;
    } else if (key == "channel_ratio_low" || key == "channel_ratio_high") {
      // The impedance formulas take a channel ratio of 0 to mean no correction, so a stored 0
      // would switch the correction off without notice.
      if (a == 0.0 && b == 0.0) {
        error = where + key + " must not be 0";
        return false;
      }
      (key == "channel_ratio_low" ? c.channelLow : c.channelHigh) = {a, b};
      (key == "channel_ratio_low" ? seenChannelLow : seenChannelHigh) = true;
    }
  }
  // One flag, hasChannels, covers both ratios, so a single one would make its partner's default
  // pass for a measured value.
  if (seenChannelLow != seenChannelHigh) {
    error = "channel_ratio_low and channel_ratio_high go together";
    return false;
  }
  // Checked after the loop because the keys may come in any order and a frequency not given keeps
  // its default, which can also collide.
  if (c.lowHz == c.highHz) {
    error = "low_hz and high_hz must differ";
    return false;
  }
  c.hasChannels = seenChannelLow;
  calibration = c;
  return true;
}

// The key of a line, or empty for a blank line or a comment.
std::string KeyOf(const std::string& line) {
  std::istringstream in(line);
  std::string key;
  in >> key;
  return key.empty() || key[0] == '#' ? std::string() : key;
}

}  // namespace

std::string FormatCalibrations(const Calibration& inUse, const std::vector<Calibration>& others) {
  std::string out = FormatCalibration(inUse);
  for (const Calibration& c : others) {
    // The reference in use wins over a stored one of the same resistance: writing both would make
    // ParseCalibrations refuse the file as given twice.
    if (c.referenceOhms == inUse.referenceOhms || !c.HoldsValues()) continue;
    out += "\n# another reference's calibration, kept for when it is in use again\n";
    // Each reference after the first starts at its reference_ohm line.
    out += FormatCalibration(c).substr(std::string(kFirstLine).size());
  }
  return out;
}

bool ParseCalibrations(const std::string& text, Calibration& inUse,
                       std::vector<Calibration>& others, std::string& error) {
  // Which reference each line belongs to: a reference_ohm line starts the
  // next one, except the first (what comes before it is the first's too, as
  // in a file of one reference, where reference_ohm may stand anywhere).
  std::vector<std::string> lines;
  // The block number of each line, parallel to lines. For the keys low_hz, reference_ohm, high_hz,
  // reference_ohm it holds 0, 0, 0, 1.
  std::vector<int> block;
  {
    std::istringstream in(text);
    std::string line;
    int current = 0;
    bool seenReference = false;
    while (std::getline(in, line)) {
      if (KeyOf(line) == "reference_ohm") {
        if (seenReference) ++current;
        seenReference = true;
      }
      lines.push_back(line);
      block.push_back(current);
    }
  }
  // Empty text still counts as one block, so read has at least one element when front() is taken
  // below.
  const int blocks = block.empty() ? 1 : block.back() + 1;
  std::vector<Calibration> read;
  for (int b = 0; b < blocks; ++b) {
    std::string own;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (block[i] == b) own += lines[i];
      // The newline is added for lines of other blocks too. That leaves them blank but keeps the
      // line numbers in ParseBlock's messages equal to those of the whole text.
      own += '\n';
    }
    Calibration c;
    if (!ParseBlock(own, c, error)) return false;
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (read[i].referenceOhms == c.referenceOhms) {
        error = "reference " + Number(c.referenceOhms) + " ohm given twice";
        return false;
      }
    }
    read.push_back(std::move(c));
  }
  // Reached only when every block has passed, so neither output is touched on failure. The first
  // block in the text is the reference in use, matching the order FormatCalibrations writes.
  inUse = std::move(read.front());
  others.assign(std::make_move_iterator(read.begin() + 1), std::make_move_iterator(read.end()));
  return true;
}

bool ParseCalibration(const std::string& text, Calibration& calibration, std::string& error) {
  // The other references are still parsed and checked before being dropped, so an error in a later
  // block fails this call as well.
  std::vector<Calibration> others;
  return ParseCalibrations(text, calibration, others, error);
}

FileOutcome ReadCalibration(const fs::path& directory, Calibration& calibration,
                            std::string& error) {
  std::vector<Calibration> others;
  return ReadCalibrations(directory, calibration, others, error);
}

FileOutcome ReadCalibrations(const fs::path& directory, Calibration& inUse,
                             std::vector<Calibration>& others, std::string& error) {
  const fs::path path = directory / kCalibrationFileName;
  // Runs before the existence check, so it also happens when there is no calibration file.
  platform::safefile::RemoveStaleTemporaries(path);
  std::error_code ec;
  if (!fs::exists(path, ec)) return FileOutcome::kMissing;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    error = ErrnoText("cannot read", path);
    return FileOutcome::kInvalid;
  }
  // One byte more than the limit is asked for: if it arrives, the file is too large, and no file
  // size has to be queried beforehand.
  std::string text(kMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends with the eof and fail bits set, which is the normal case
  // here; only the bad bit means a read error.
  if (in.bad()) {
    error = ErrnoText("cannot read", path);
    return FileOutcome::kInvalid;
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxBytes) {
    error = platform::files::Utf8Of(path) + ": too large for a calibration file";
    return FileOutcome::kInvalid;
  }
  std::string reason;
  if (!ParseCalibrations(text, inUse, others, reason)) {
    error = platform::files::Utf8Of(path) + ": " + reason;
    return FileOutcome::kInvalid;
  }
  return FileOutcome::kRead;
}

bool WriteCalibration(const fs::path& directory, const Calibration& calibration,
                      std::string& error) {
  // The text written holds this calibration alone. Other references already in the file are not
  // carried over; to keep them, pass them to WriteCalibrations.
  return WriteCalibrations(directory, calibration, {}, error);
}

bool WriteCalibrations(const fs::path& directory, const Calibration& inUse,
                       const std::vector<Calibration>& others, std::string& error) {
  return platform::safefile::Replace(directory / kCalibrationFileName,
                                     FormatCalibrations(inUse, others), {}, error);
}

}  // namespace precision
