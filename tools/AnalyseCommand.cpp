// zintra-cli analyse: the meter's analysis of every whole 16384-frame block of
// a recording made with any other program, with the caption that the result
// display would show for it. The Linux build reads recordings with
// libsndfile; the Windows build, which has no libsndfile, with our WAV reader.

#ifndef _WIN32
#include <sndfile.h>
#endif

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/CalibrationFile.h"
#include "engine/BufferCycle.h"
#include "engine/Impedance.h"
#include "engine/MeasurementState.h"
#include "engine/ResultDisplay.h"
#include "engine/precision/PrecisionFile.h"
#include "platform/Quantity.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"
#include "tools/WavReader.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlockFrames = 16384;
constexpr int kBlockBytes = 4 * kBlockFrames;
constexpr double kLowFrequency = 980;
constexpr double kHighFrequency = 11025;
constexpr double kHighestFrequency = kRate / 2.0;

using Options = cli::AnalyseOptions;

constexpr int kMostJobs = 1024;

int Fail(const std::string& line) {
  std::fprintf(stderr, "zintra-cli analyse: %s\n", line.c_str());
  return exitstatus::kUsage;
}

bool Reject(std::string& error, std::string line) {
  error = std::move(line);
  return false;
}

// One option with its value.
bool ApplyValue(const std::string& name, const std::string& value, Options& o, std::string& error) {
  double number = 0;
  if (name == "--mode") {
    if (value == "R" || value == "r") {
      o.mode = 'R';
    } else if (value == "C" || value == "c") {
      o.mode = 'C';
    } else if (value == "L" || value == "l") {
      o.mode = 'L';
    } else {
      return Reject(error, "invalid --mode '" + value + "': expected R, C or L");
    }
  } else if (name == "--format") {
    if (value != "csv" && value != "text") {
      return Reject(error, "invalid --format '" + value + "': expected text or csv");
    }
    o.csv = value == "csv";
  } else if (name == "--jobs") {
    int jobs = 0;
    const auto res = std::from_chars(value.data(), value.data() + value.size(), jobs);
    if (value.empty() || res.ec != std::errc() || res.ptr != value.data() + value.size() ||
        jobs < 1 || jobs > kMostJobs) {
      return Reject(error, "invalid --jobs '" + value + "': expected a whole number from 1 to " +
                               std::to_string(kMostJobs));
    }
    o.jobs = jobs;
  } else if (name == "--calibration") {
    if (value.empty()) return Reject(error, "option --calibration needs a folder");
    o.calibrationDir = value;
  } else if (name == "--model") {
    if (!precision::ParseModel(value, o.model)) {
      return Reject(error, "invalid --model '" + value + "': expected auto, series or parallel");
    }
    o.modelGiven = true;
  } else if (name == "--frequency") {
    std::string unused;
    if (!quantity::Parse(value, quantity::Unit::kHertz, value, number, unused) || !(number > 0) ||
        number > kHighestFrequency) {
      return Reject(error, "invalid --frequency '" + value +
                               "': expected a frequency above 0 and at most 22050 Hz, such as "
                               "980 or 11.025k");
    }
    o.frequency = number;
  } else if (name == "--open-resistance" || name == "--short-resistance" ||
             name == "--open-capacitance" || name == "--short-inductance") {
    const bool resistance = name == "--open-resistance" || name == "--short-resistance";
    const quantity::Unit unit = resistance                     ? quantity::Unit::kOhm
                                : name == "--open-capacitance" ? quantity::Unit::kFarad
                                                               : quantity::Unit::kHenry;
    std::string why;
    if (!quantity::Parse(value, unit, value, number, why)) {
      return Reject(error, "invalid " + name + " '" + value + "': " + why + " (expected " +
                               (resistance                     ? "ohm, such as 1e12, 4k7 or 0.05"
                                : name == "--open-capacitance" ? "farad, such as 20p or 2e-11"
                                                               : "henry, such as 0.3u or 3e-7") +
                               ")");
    }
    o.calibrationGiven = true;
    if (name == "--open-resistance") o.calibration.OpenResistance = number;
    if (name == "--short-resistance") o.calibration.ShortResistance = number;
    if (name == "--open-capacitance") o.calibration.OpenCapacitance = number;
    if (name == "--short-inductance") o.calibration.ShortInductance = number;
  } else {
    return Reject(error, "unknown option '" + name + "' (try 'zintra-cli analyse --help')");
  }
  return true;
}

// The command line's words for what the layer found wrong.
// An unknown option is named without its value, as ApplyValue names it.
std::string Say(const cmdline::Problem& p) {
  using Kind = cmdline::Problem::Kind;
  if (p.kind == Kind::kUnknownOption || p.kind == Kind::kUnexpectedOperand) {
    return "unknown option '" + p.name + "' (try 'zintra-cli analyse --help')";
  }
  return cmdline::Say(p);
}

// Parses the arguments into `o`; false with a one-line `error` for the first
// bad one. --help stops the parse with o.help set.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  const cmdline::Handlers handlers{
      .option =
          [&](const cmdline::Option& option, const std::string& value, std::string& why) {
            if (option.id == cli::analyse_options::kHelp) {
              o.help = true;
              return true;
            }
            return ApplyValue(cmdline::Spellings(option).front(), value, o, why);
          },
      .operand =
          [&](const std::string& file, std::string& why) {
            if (!o.file.empty()) {
              return Reject(why, "more than one FILE given ('" + o.file + "', '" + file + "')");
            }
            o.file = file;
            return true;
          },
      .say = Say,
  };
  if (!cmdline::Parse(cli::kAnalyseCommandLine, args, handlers, error)) return false;
  if (o.help) return true;
  if (o.file.empty()) return Reject(error, "no FILE given (try 'zintra-cli analyse --help')");
  if (!o.calibrationDir.empty() && o.calibrationGiven) {
    return Reject(error, "--calibration and the four calibration values exclude each other");
  }
  if (o.modelGiven && o.calibrationDir.empty()) {
    return Reject(error, "--model needs --calibration (the precision reading)");
  }
  return true;
}

struct Row {
  int block = 0;
  int peakLeft = 0, peakRight = 0, bestLine = 0;
  double values[6] = {};  // rs, xs, rp, xp, c, l
  // As in the meter's log: the capacitance in mode C and the inductance in
  // mode L, less the calibration's open capacitance and short inductance; the
  // other cells are empty.
  bool hasCapacitance = false, hasInductance = false;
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

// The names and units of the meter's log.
constexpr const char* kColumns[] = {"block",   "peak_left", "peak_right", "best_line",
                                    "rs_ohm",  "xs_ohm",    "rp_ohm",     "xp_ohm",
                                    "c_farad", "l_henry",   "caption"};
constexpr int kColumnCount = 11;

std::vector<std::string> Cells(const Row& r, int precision) {
  std::vector<std::string> cells = {std::to_string(r.block), std::to_string(r.peakLeft),
                                    std::to_string(r.peakRight), std::to_string(r.bestLine)};
  for (int i = 0; i < 4; ++i) cells.push_back(Number(r.values[i], precision));
  cells.push_back(r.hasCapacitance ? Number(r.values[4], precision) : "");
  cells.push_back(r.hasInductance ? Number(r.values[5], precision) : "");
  cells.push_back(r.caption);
  return cells;
}

void AppendCsvLine(const std::vector<std::string>& cells, bool quoteLast, std::string& out) {
  for (int i = 0; i < kColumnCount; ++i) {
    out += i + 1 < kColumnCount || !quoteLast ? cells[static_cast<size_t>(i)]
                                              : CsvField(cells[static_cast<size_t>(i)]);
    out += i + 1 < kColumnCount ? ',' : '\n';
  }
}

// The text table's column widths, fixed before the first row so that rows can
// be written as they come: each column as wide as its header and its widest
// possible value (the block numbers of this file; 7 significant digits with a
// sign and a three-digit exponent).
struct TextWidths {
  size_t width[kColumnCount] = {};
  explicit TextWidths(int64_t blocks) {
    const size_t widest[kColumnCount - 1] = {std::to_string(blocks > 0 ? blocks - 1 : 0).size(),
                                             5,  // 32768
                                             5,
                                             5,  // a line below 16384
                                             14,
                                             14,
                                             14,
                                             14,
                                             14,
                                             14};  // -1.234568e-308
    for (int i = 0; i + 1 < kColumnCount; ++i)
      width[i] = std::max(std::string_view(kColumns[i]).size(), widest[i]);
  }
};

void AppendTextLine(const std::vector<std::string>& cells, const TextWidths& w, std::string& out) {
  for (int i = 0; i + 1 < kColumnCount; ++i) {  // numbers right-aligned
    const std::string& cell = cells[static_cast<size_t>(i)];
    if (cell.size() < w.width[i]) out.append(w.width[i] - cell.size(), ' ');
    out += cell;
    out += "  ";
  }
  out += cells[kColumnCount - 1];  // the caption last, as it is
  out += '\n';
}

std::string HeaderLine(bool csv, const TextWidths& widths) {
  const std::vector<std::string> header(std::begin(kColumns), std::end(kColumns));
  std::string out;
  if (csv) {
    AppendCsvLine(header, false, out);
  } else {
    AppendTextLine(header, widths, out);
  }
  return out;
}

// What every block's analysis needs besides its samples.
struct AnalysisSettings {
  char mode = 'C';
  double frequency = kLowFrequency;
  TCalibrationValues calibration;
  bool csv = false;
  TextWidths widths{0};
  bool precise = false;  // the precision columns after the caption
  precision::Calibration preciseCalibration;
  precision::Model model = precision::Model::kAuto;
};

constexpr const char* kPreciseColumns[] = {"zx_re", "zx_im", "precise_value", "precise_unit",
                                           "model"};

// The precision columns of a block, appended to its line (before the line end).
void AppendPrecise(const AnalysisSettings& s, const TMeasurementState& state, int best,
                   std::string& line, int digits) {
  const auto at = static_cast<size_t>(best);
  const precision::Complex left(state.LeftRe[at], state.LeftIm[at]);
  const precision::Complex right(state.RightRe[at], state.RightIm[at]);
  const precision::Calibration& c = s.preciseCalibration;
  const double f = s.frequency;
  const precision::Complex zm =
      precision::MeasuredImpedance(left, right, c.ChannelRatioAt(f), c.referenceOhms);
  const precision::Reading r =
      precision::Describe(precision::Compensate(zm, c.ShortImpedanceAt(f), c.OpenAdmittanceAt(f)),
                          f, precision::QuantityForMode(s.mode), s.model);
  const char* unit = r.quantity == precision::Quantity::kCapacitance  ? "F"
                     : r.quantity == precision::Quantity::kInductance ? "H"
                                                                      : "ohm";
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const char* sep = s.csv ? "," : "  ";
  line += sep + Number(r.z.real(), digits) + sep + Number(r.z.imag(), digits) + sep +
          Number(r.primary, digits) + sep + unit + sep + precision::ModelName(r.series) + "\n";
}

// One worker's measurement state: the engine's record with the capture
// buffer's geometry, reused for every block the worker takes.
class BlockAnalyser {
 public:
  explicit BlockAnalyser(const AnalysisSettings& settings)
      : settings_(settings), state_(std::make_unique<TMeasurementState>()), block_(kBlockBytes) {
    state_->SampleRate = kRate;
    state_->BufferBytes = kBlockBytes;
    state_->BinWidth = state_->SampleRate * 4.0 / state_->BufferBytes;
    state_->OpenCapacitance = settings.calibration.OpenCapacitance;
  }

  // The output line of block `index`, whose interleaved samples are `samples`.
  void Analyse(int index, const std::vector<short>& samples, std::string& line) {
    // The capture buffer's layout: little-endian 16-bit, left sample first.
    for (size_t i = 0; i < samples.size(); ++i) {
      const auto u = static_cast<uint16_t>(samples[i]);
      block_[2 * i] = static_cast<uint8_t>(u & 0xFF);
      block_[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    TMeasurementState& state = *state_;
    SplitChannels(state, block_.data());
    MeasurePeaks(state);
    Row row;
    row.block = index;
    // The analysis and the precision columns read only the lines that the
    // plans transform.
    const ImpedanceResult r =
        AnalyseBufferLines(state, settings_.frequency, linePlans_, &row.bestLine);
    row.peakLeft = state.PeakLeft;
    row.peakRight = state.PeakRight;
    row.values[0] = r.SeriesResistance;
    row.values[1] = r.SeriesReactance;
    row.values[2] = r.ParallelResistance;
    row.values[3] = r.ParallelReactance;
    row.values[4] = r.Capacitance - settings_.calibration.OpenCapacitance;
    row.values[5] = r.Inductance - settings_.calibration.ShortInductance;
    row.hasCapacitance = settings_.mode == 'C';
    row.hasInductance = settings_.mode == 'L';
    row.caption = ResultCaption(settings_.mode, r, settings_.calibration);
    line.clear();
    if (settings_.csv) {
      AppendCsvLine(Cells(row, 17), true, line);
    } else {
      AppendTextLine(Cells(row, 7), settings_.widths, line);
    }
    if (settings_.precise)
      AppendPrecise(settings_, state, row.bestLine, line, settings_.csv ? 17 : 7);
  }

 private:
  const AnalysisSettings& settings_;
  std::unique_ptr<TMeasurementState> state_;
  std::vector<uint8_t> block_;
  AnalysisLinePlans linePlans_;
};

// Blocks analysed on `jobs` threads while the caller reads the next ones and
// writes the finished lines in block order. A fixed ring of slots holds the
// blocks in flight, so memory does not grow with the recording.
class ParallelAnalysis {
 public:
  ParallelAnalysis(const AnalysisSettings& settings, int jobs)
      : slots_(static_cast<size_t>(2 * jobs + 2)) {
    for (Slot& s : slots_) s.samples.resize(2 * kBlockFrames);
    for (int i = 0; i < jobs; ++i) workers_.emplace_back([this, &settings] { Work(settings); });
  }
  ~ParallelAnalysis() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  ParallelAnalysis(const ParallelAnalysis&) = delete;
  ParallelAnalysis& operator=(const ParallelAnalysis&) = delete;

  // Reads blocks with `read(samples)` (false at the end) and hands each line
  // to `write(line)` in block order; stops early when `write` returns false.
  template <typename Read, typename Write>
  bool Run(Read read, Write write) {
    int64_t nextRead = 0, nextWrite = 0;
    bool ended = false;
    for (;;) {
      while (!ended && nextRead - nextWrite < static_cast<int64_t>(slots_.size())) {
        Slot& s = SlotOf(nextRead);
        if (!read(s.samples)) {
          ended = true;
          break;
        }
        {
          std::lock_guard lock(mutex_);
          s.index = static_cast<int>(nextRead);
          s.done = false;
          queue_.push_back(&s);
        }
        workAvailable_.notify_one();
        ++nextRead;
      }
      if (nextWrite == nextRead) return true;
      Slot& s = SlotOf(nextWrite);
      {
        std::unique_lock lock(mutex_);
        lineDone_.wait(lock, [&] { return s.done; });
      }
      if (!write(s.line)) return false;
      ++nextWrite;
    }
  }

 private:
  struct Slot {
    std::vector<short> samples;
    std::string line;
    int index = 0;
    bool done = false;
  };

  Slot& SlotOf(int64_t block) { return slots_[static_cast<size_t>(block) % slots_.size()]; }

  void Work(const AnalysisSettings& settings) {
    BlockAnalyser analyser(settings);
    std::unique_lock lock(mutex_);
    for (;;) {
      workAvailable_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (closing_) return;
      Slot* s = queue_.front();
      queue_.pop_front();
      lock.unlock();
      analyser.Analyse(s->index, s->samples, s->line);
      lock.lock();
      s->done = true;
      lineDone_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable lineDone_;
  std::deque<Slot*> queue_;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

// The recording being analysed, as its reader gives it.
struct RecordingInfo {
  int rate = 0;
  int channels = 0;
  bool pcm16 = false;
  int64_t frames = 0;
};

// WAV files are read by our own reader everywhere (libsndfile can be sent
// round for ever inside its header parser by a few crafted bytes); on Linux
// libsndfile reads the other formats, once the sizes their chunks declare are
// seen to fit in the file.
class Recording {
 public:
  Recording() = default;
  ~Recording() {
#ifndef _WIN32
    if (handle_ != nullptr) sf_close(handle_);
#endif
  }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  bool Open(const std::string& path, std::string& why) {
#ifndef _WIN32
    if (!wav::LooksLikeWave(path)) {
      if (!wav::DeclaredSizesFit(path, why)) return false;
      SF_INFO sf{};
      handle_ = sf_open(path.c_str(), SFM_READ, &sf);
      if (handle_ == nullptr) {
        why = sf_strerror(nullptr);
        return false;
      }
      info_ = {sf.samplerate, sf.channels, (sf.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16,
               sf.frames};
      return true;
    }
#endif
    if (!reader_.Open(path, why)) {
#ifdef _WIN32
      if (why == wav::kNotWave) why += "; FLAC, AIFF and the other formats are read on Linux only";
#endif
      return false;
    }
    const wav::Info& i = reader_.info();
    info_ = {i.rate, i.channels, i.encoding == wav::Encoding::kPcm16, i.frames};
    return true;
  }
  const RecordingInfo& info() const {
    return info_;
  }
  // Reads up to `frames` interleaved frames; fewer at the end or on an error.
  int64_t Read(short* samples, int64_t frames) {
#ifndef _WIN32
    if (handle_ != nullptr) return sf_readf_short(handle_, samples, frames);
#endif
    return reader_.ReadFrames16(samples, frames);
  }
  bool Failed() const {
#ifndef _WIN32
    if (handle_ != nullptr) return sf_error(handle_) != SF_ERR_NO_ERROR;
#endif
    return reader_.failed();
  }
  std::string Why() const {
#ifndef _WIN32
    if (handle_ != nullptr) return sf_strerror(handle_);
#endif
    return reader_.error();
  }

 private:
#ifndef _WIN32
  SNDFILE* handle_ = nullptr;
#endif
  wav::Reader reader_;
  RecordingInfo info_;
};

std::string Quoted(const std::string& file) {
  return "'" + file + "'";
}

}  // namespace

bool cli::ParseAnalyseArgs(const std::vector<std::string>& args, AnalyseOptions& o,
                           std::string& error) {
  o = AnalyseOptions{};
  return ParseOptions(args, o, error);
}

bool cli::Analyse(const AnalyseOptions& o, const std::function<bool(std::string_view)>& write,
                  std::string& error) {
  const double frequency = o.frequency.value_or(o.mode == 'L' ? kHighFrequency : kLowFrequency);

  // The calibration of a meter's run, from the folder it ran in ("Zintra.cal"
  // carries the user's decimal separator, as the meter wrote it).
  TCalibrationValues calibration = o.calibration;
  precision::Calibration preciseCalibration;
  if (!o.calibrationDir.empty()) {
    std::setlocale(LC_NUMERIC, "");
    std::error_code ec;
    if (!std::filesystem::is_directory(o.calibrationDir, ec)) {
      return Reject(error, "--calibration '" + o.calibrationDir + "' is not a folder");
    }
    calfile::Values v{};
    std::string mainError;
    const bool mainMissing = calfile::Find(o.calibrationDir).empty();
    if (!mainMissing && !calfile::Read(o.calibrationDir, v, mainError)) {
      return Reject(error, mainError);
    }
    calibration = {v[0], v[1], v[2], v[3]};
    std::string why;
    const precision::FileOutcome precise =
        precision::ReadCalibration(o.calibrationDir, preciseCalibration, why);
    if (precise == precision::FileOutcome::kInvalid) return Reject(error, why);
    if (mainMissing && precise == precision::FileOutcome::kMissing) {
      return Reject(error, "no calibration file (" + std::string(calfile::kFileName) + " or " +
                               precision::kCalibrationFileName + ") in '" + o.calibrationDir + "'");
    }
  }

  Recording file;
  std::string why;
  if (!file.Open(o.file, why)) return Reject(error, "cannot read " + Quoted(o.file) + ": " + why);
  const RecordingInfo& info = file.info();
  if (info.rate != kRate) {
    return Reject(error, Quoted(o.file) + " is recorded at " + std::to_string(info.rate) +
                             " Hz, not 44100 Hz");
  }
  if (info.channels != 2) {
    return Reject(error, Quoted(o.file) + " has " + std::to_string(info.channels) +
                             " channel(s), not 2 (16-bit stereo is needed)");
  }
  if (!info.pcm16) {
    return Reject(error, Quoted(o.file) + " does not hold 16-bit PCM samples");
  }
  if (info.frames < kBlockFrames) {
    return Reject(error, Quoted(o.file) + " has " + std::to_string(info.frames) +
                             " frames, shorter than one block of 16384");
  }

  AnalysisSettings settings;
  settings.mode = o.mode;
  settings.frequency = frequency;
  settings.calibration = calibration;
  settings.csv = o.csv;
  settings.widths = TextWidths(info.frames / kBlockFrames);
  settings.precise = !o.calibrationDir.empty();
  settings.preciseCalibration = preciseCalibration;
  settings.model = o.model;
  // No more threads (each with its buffers) than there are blocks to analyse.
  const int64_t blocks = info.frames / kBlockFrames;
  const int jobs = static_cast<int>(std::min<int64_t>(
      blocks, o.jobs > 0
                  ? o.jobs
                  : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 64)));

  // The header goes out with the first row: a file whose header promises
  // frames that are not there (a FLAC stream cut after its metadata) yields
  // no row, and is then an unusable file with nothing on the output.
  std::string header = HeaderLine(o.csv, settings.widths);
  if (settings.precise) {
    header.pop_back();
    for (const char* column : kPreciseColumns) header += std::string(o.csv ? "," : "  ") + column;
    header += '\n';
  }
  int64_t rows = 0;
  bool readFailed = false;
  const bool written = ParallelAnalysis(settings, jobs)
                           .Run(
                               [&](std::vector<short>& samples) {
                                 const int64_t got = file.Read(samples.data(), kBlockFrames);
                                 if (got < kBlockFrames) readFailed = file.Failed();
                                 return got == kBlockFrames;
                               },
                               [&](const std::string& line) {
                                 if (rows++ == 0 && !write(header)) return false;
                                 return write(line);
                               });
  if (!written) return Reject(error, "cannot write the results");
  if (readFailed) {
    return Reject(error, "cannot read " + Quoted(o.file) + ": " + file.Why());
  }
  if (rows == 0) return Reject(error, Quoted(o.file) + " holds no whole block of 16384 frames");
  return true;
}

namespace {

int RunAnalyse(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!cli::ParseAnalyseArgs(args, o, error)) return Fail(error);
  if (o.help) {
    std::fputs(cmdline::Usage(cli::kAnalyseCommandLine).c_str(), stdout);
    return 0;
  }
  // The captions follow the user's decimal separator, as the meter shows them.
  std::setlocale(LC_NUMERIC, "");
  const bool analysed = cli::Analyse(
      o,
      [](std::string_view text) {
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
      },
      error);
  // Rows of the blocks before a read error stay on the output.
  if (std::fflush(stdout) != 0 && analysed) return Fail("cannot write the results");
  if (!analysed) return Fail(error);
  return 0;
}

}  // namespace

ZINTRA_COMMAND("analyse", "analyse a recording of the measuring circuit block by block",
               &RunAnalyse);
