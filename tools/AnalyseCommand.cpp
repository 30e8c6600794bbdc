// zintra-cli analyse: the meter's analysis of every whole 16384-frame block of
// a recording made with any other program, with the caption that the result
// display would show for it.

#include <sndfile.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/BufferCycle.h"
#include "engine/Impedance.h"
#include "engine/MeasurementState.h"
#include "engine/ResultDisplay.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlockFrames = 16384;
constexpr int kBlockBytes = 4 * kBlockFrames;
constexpr double kLowFrequency = 980;
constexpr double kHighFrequency = 11025;
constexpr double kHighestFrequency = kRate / 2.0;

constexpr const char* kUsage =
    "usage: zintra-cli analyse FILE [--mode R|C|L] [--frequency HZ]\n"
    "                          [--open-resistance X] [--short-resistance X]\n"
    "                          [--open-capacitance X] [--short-inductance X]\n"
    "                          [--format text|csv]\n"
    "\n"
    "Runs the meter's analysis on each whole block of 16384 frames of FILE, a\n"
    "recording of the measuring circuit at 44100 Hz, 16-bit, 2 channels (left:\n"
    "the component, right: the drive). WAV, FLAC, AIFF and the other formats of\n"
    "libsndfile are read; a trailing part block is ignored.\n"
    "\n"
    "  --mode R|C|L          what the caption shows: resistance, capacitance\n"
    "                        (default) or inductance\n"
    "  --frequency HZ        test frequency, above 0 and at most 22050\n"
    "                        (default 980, or 11025 in mode L)\n"
    "  --open-resistance X   calibration values in ohm, ohm, farad and henry\n"
    "  --short-resistance X  (default 0 each), written like 4.7e-12\n"
    "  --open-capacitance X\n"
    "  --short-inductance X\n"
    "  --format text|csv     aligned columns with 7 significant digits (default),\n"
    "                        or CSV with 17 significant digits and the header\n"
    "                        block,peak_left,peak_right,best_line,rs,xs,rp,xp,c,l,caption\n"
    "\n"
    "Exit status 0 on success; 2 for a bad option or an unusable file (one line\n"
    "on standard error, nothing on standard output).\n";

using Options = cli::AnalyseOptions;

int Fail(const std::string& line) {
  std::fprintf(stderr, "zintra-cli analyse: %s\n", line.c_str());
  return 2;
}

bool ParseNumber(std::string_view text, double& value) {
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() ||
      !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

// Returns an error line, or nothing when the options are good.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& o) {
  o = Options{};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") {
      o.help = true;
      return std::nullopt;
    }
    if (name.rfind("--", 0) != 0) {
      if (!o.file.empty()) return "more than one FILE given ('" + o.file + "', '" + name + "')";
      o.file = name;
      continue;
    }
    std::string value;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (name == "--mode" || name == "--frequency" || name == "--open-resistance" ||
               name == "--short-resistance" || name == "--open-capacitance" ||
               name == "--short-inductance" || name == "--format") {
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      value = args[++i];
    } else {
      return "unknown option '" + name + "' (try 'zintra-cli analyse --help')";
    }

    double number = 0;
    if (name == "--mode") {
      if (value == "R" || value == "r") {
        o.mode = 'R';
      } else if (value == "C" || value == "c") {
        o.mode = 'C';
      } else if (value == "L" || value == "l") {
        o.mode = 'L';
      } else {
        return "invalid --mode '" + value + "': expected R, C or L";
      }
    } else if (name == "--format") {
      if (value == "csv") {
        o.csv = true;
      } else if (value == "text") {
        o.csv = false;
      } else {
        return "invalid --format '" + value + "': expected text or csv";
      }
    } else if (name == "--frequency") {
      if (!ParseNumber(value, number) || !(number > 0) || number > kHighestFrequency) {
        return "invalid --frequency '" + value +
               "': expected a number of Hz above 0 and at most 22050";
      }
      o.frequency = number;
    } else if (name == "--open-resistance" || name == "--short-resistance" ||
               name == "--open-capacitance" || name == "--short-inductance") {
      if (!ParseNumber(value, number)) {
        return "invalid " + name + " '" + value + "': expected a number such as 4.7e-12";
      }
      if (name == "--open-resistance") o.calibration.OpenResistance = number;
      if (name == "--short-resistance") o.calibration.ShortResistance = number;
      if (name == "--open-capacitance") o.calibration.OpenCapacitance = number;
      if (name == "--short-inductance") o.calibration.ShortInductance = number;
    } else {
      return "unknown option '" + name + "' (try 'zintra-cli analyse --help')";
    }
  }
  if (o.file.empty()) return std::string("no FILE given (try 'zintra-cli analyse --help')");
  return std::nullopt;
}

struct Row {
  int block = 0;
  int peakLeft = 0, peakRight = 0, bestLine = 0;
  double values[6] = {};  // rs, xs, rp, xp, c, l
  std::string caption;
};

std::string Number(double v, int precision) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  return std::string(buf, res.ptr);
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

constexpr const char* kColumns[] = {"block", "peak_left", "peak_right", "best_line", "rs",     "xs",
                                    "rp",    "xp",        "c",          "l",         "caption"};
constexpr int kColumnCount = 11;

std::vector<std::string> Cells(const Row& r, int precision) {
  std::vector<std::string> cells = {std::to_string(r.block), std::to_string(r.peakLeft),
                                    std::to_string(r.peakRight), std::to_string(r.bestLine)};
  for (double v : r.values) cells.push_back(Number(v, precision));
  cells.push_back(r.caption);
  return cells;
}

std::string Csv(const std::vector<Row>& rows) {
  std::string out;
  for (int i = 0; i < kColumnCount; ++i) {
    out += kColumns[i];
    out += i + 1 < kColumnCount ? ',' : '\n';
  }
  for (const Row& r : rows) {
    const std::vector<std::string> cells = Cells(r, 17);
    for (int i = 0; i < kColumnCount; ++i) {
      out += i + 1 < kColumnCount ? cells[i] : CsvField(cells[i]);
      out += i + 1 < kColumnCount ? ',' : '\n';
    }
  }
  return out;
}

std::string Text(const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> table;
  table.emplace_back(std::begin(kColumns), std::end(kColumns));
  for (const Row& r : rows) table.push_back(Cells(r, 7));
  size_t width[kColumnCount] = {};
  for (const auto& cells : table) {
    for (int i = 0; i < kColumnCount; ++i) width[i] = std::max(width[i], cells[i].size());
  }
  std::string out;
  for (const auto& cells : table) {
    for (int i = 0; i + 1 < kColumnCount; ++i) {  // numbers right-aligned
      out.append(width[i] - cells[i].size(), ' ');
      out += cells[i];
      out += "  ";
    }
    out += cells[kColumnCount - 1];  // the caption last, as it is
    out += '\n';
  }
  return out;
}

struct SndFile {
  SNDFILE* handle = nullptr;
  ~SndFile() {
    if (handle != nullptr) sf_close(handle);
  }
};

std::string Quoted(const std::string& file) {
  return "'" + file + "'";
}

}  // namespace

bool cli::ParseAnalyseArgs(const std::vector<std::string>& args, AnalyseOptions& o,
                           std::string& error) {
  if (const auto reason = ParseOptions(args, o)) {
    error = *reason;
    return false;
  }
  return true;
}

bool cli::Analyse(const AnalyseOptions& o, std::string& output, std::string& error) {
  const double frequency = o.frequency.value_or(o.mode == 'L' ? kHighFrequency : kLowFrequency);

  SF_INFO info{};
  SndFile file;
  file.handle = sf_open(o.file.c_str(), SFM_READ, &info);
  if (file.handle == nullptr) {
    error = "cannot read " + Quoted(o.file) + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.samplerate != kRate) {
    error =
        Quoted(o.file) + " is recorded at " + std::to_string(info.samplerate) + " Hz, not 44100 Hz";
    return false;
  }
  if (info.channels != 2) {
    error = Quoted(o.file) + " has " + std::to_string(info.channels) +
            " channel(s), not 2 (16-bit stereo is needed)";
    return false;
  }
  if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
    error = Quoted(o.file) + " does not hold 16-bit PCM samples";
    return false;
  }
  if (info.frames < kBlockFrames) {
    error = Quoted(o.file) + " has " + std::to_string(info.frames) +
            " frames, shorter than one block of 16384";
    return false;
  }

  auto state = std::make_unique<TMeasurementState>();
  state->SampleRate = kRate;
  state->BufferBytes = kBlockBytes;
  state->BinWidth = state->SampleRate * 4.0 / state->BufferBytes;
  state->OpenCapacitance = o.calibration.OpenCapacitance;

  std::vector<short> samples(2 * kBlockFrames);
  std::vector<uint8_t> block(kBlockBytes);
  std::vector<Row> rows;
  for (int index = 0;; ++index) {
    const sf_count_t got = sf_readf_short(file.handle, samples.data(), kBlockFrames);
    if (got < kBlockFrames) break;
    // The capture buffer's layout: little-endian 16-bit, left sample first.
    for (size_t i = 0; i < samples.size(); ++i) {
      const auto u = static_cast<uint16_t>(samples[i]);
      block[2 * i] = static_cast<uint8_t>(u & 0xFF);
      block[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    SplitChannels(*state, block.data());
    MeasurePeaks(*state);
    Row row;
    row.block = index;
    const ImpedanceResult r = AnalyseBuffer(*state, frequency, &row.bestLine);
    row.peakLeft = state->PeakLeft;
    row.peakRight = state->PeakRight;
    row.values[0] = r.SeriesResistance;
    row.values[1] = r.SeriesReactance;
    row.values[2] = r.ParallelResistance;
    row.values[3] = r.ParallelReactance;
    row.values[4] = r.Capacitance;
    row.values[5] = r.Inductance;
    row.caption = ResultCaption(o.mode, r, o.calibration);
    rows.push_back(std::move(row));
  }
  if (sf_error(file.handle) != SF_ERR_NO_ERROR) {
    error = "cannot read " + Quoted(o.file) + ": " + sf_strerror(file.handle);
    return false;
  }
  // The header may promise frames that the file does not hold (a FLAC stream
  // cut after its header): a table without a single row is no analysis.
  if (rows.empty()) {
    error = Quoted(o.file) + " holds no whole block of 16384 frames";
    return false;
  }
  output = o.csv ? Csv(rows) : Text(rows);
  return true;
}

namespace {

int RunAnalyse(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!cli::ParseAnalyseArgs(args, o, error)) return Fail(error);
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The captions follow the user's decimal separator, as the meter shows them.
  std::setlocale(LC_NUMERIC, "");
  std::string out;
  if (!cli::Analyse(o, out, error)) return Fail(error);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return Fail("cannot write the results");
  return 0;
}

}  // namespace

ZINTRA_COMMAND("analyse", "analyse a recording of the measuring circuit block by block",
               &RunAnalyse);
