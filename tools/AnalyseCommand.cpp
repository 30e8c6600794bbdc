// zintra-cli analyse: the meter's analysis of every whole 16384-frame block of
// a recording made with any other program, with the caption that the result
// display would show for it. The Linux build reads recordings with
// libsndfile; the Windows build, which has no libsndfile, with our WAV reader.

#ifndef _WIN32
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The only rate accepted: a recording at another rate is turned away in cli::Analyse, not
// resampled.
constexpr int kRate = 44100;
constexpr int kBlockFrames = 16384;
// Two channels of 16-bit samples make 4 bytes a frame, so a block is 65536 bytes.
constexpr int kBlockBytes = 4 * kBlockFrames;
constexpr double kLowFrequency = 980;
constexpr double kHighFrequency = 11025;
// Half the sampling rate, 22050 Hz. The usage text and the --frequency error spell the number out,
// so they have to change with it.
constexpr double kHighestFrequency = kRate / 2.0;

using Options = cli::AnalyseOptions;

// Bounds the memory as well as the threads: 1024 jobs give ParallelAnalysis 2050 slots with 64 KiB
// of samples each, about 128 MiB.
constexpr int kMostJobs = 1024;

int Fail(const std::string& line) {
  std::fprintf(stderr, "zintra-cli analyse: %s\n", line.c_str());
  return exitstatus::kUsage;
}

// The result is false in every case, which lets a failed check set the error and return in one
// statement.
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
    // from_chars stops at the first character that is no digit, so the end pointer must be
    // compared: "4x" yields 4 but leaves "x" and is refused. A number too large for int is caught
    // by res.ec, and "-3" by the range.
    if (value.empty() || res.ec != std::errc() || res.ptr != value.data() + value.size() ||
        jobs < 1 || jobs > kMostJobs) {
      return Reject(error, "invalid --jobs '" + value + "': expected a whole number from 1 to " +
                               std::to_string(kMostJobs));
    }
    o.jobs = jobs;
  } else if (name == "--calibration") {
    // An empty calibrationDir means "not given" in the rest of the code, so "--calibration=" has
    // to be refused here or it would be silently ignored.
    if (value.empty()) return Reject(error, "option --calibration needs a folder");
    o.calibrationDir = value;
  } else if (name == "--model") {
    if (!precision::ParseModel(value, o.model)) {
      return Reject(error, "invalid --model '" + value + "': expected auto, series or parallel");
    }
    // Recorded apart from the model itself, so that ParseOptions can refuse --model without
    // --calibration whichever model was named.
    o.modelGiven = true;
  } else if (name == "--frequency") {
    std::string unused;
    // Written as !(number > 0) rather than number <= 0 because a NaN fails every comparison and is
    // refused this way too. The parser's own reason is dropped: one message serves for unreadable
    // and out-of-range values.
    if (!quantity::Parse(value, quantity::Unit::kHertz, value, number, unused) || !(number > 0) ||
        number > kHighestFrequency) {
      return Reject(error, "invalid --frequency '" + value +
                               "': expected a frequency above 0 and at most 22050 Hz, such as "
                               "980 or 11.025k");
    }
    // Left unset when the option is absent; cli::Analyse then picks the default by mode, so --mode
    // may come before or after --frequency.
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
    // Set even when the value given is 0, which equals the default; the values alone could not
    // show a conflict with --calibration.
    o.calibrationGiven = true;
    if (name == "--open-resistance") o.calibration.OpenResistance = number;
    if (name == "--short-resistance") o.calibration.ShortResistance = number;
    if (name == "--open-capacitance") o.calibration.OpenCapacitance = number;
    if (name == "--short-inductance") o.calibration.ShortInductance = number;
  } else {
    // Reached only by the form "--name=value", since ParseOptions checks the other form with
    // TakesValue first.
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

// to_chars ignores the locale, so numbers keep a decimal point even where the caption shows a
// comma. With 17 digits a double reads back exactly; the longest such text, like
// -1.2345678901234567e-308, has 24 characters and fits the buffer.
std::string Number(double v, int precision) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
  return std::string(buf, res.ptr);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside it. Captions need this because a locale with a decimal comma can put a comma into them.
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

// Only the last cell, the caption, may need quoting; the cells before it are plain numbers or
// fixed header names.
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
    // Blocks count from 0, so the widest number is that of the last block: 100001 blocks need 6
    // characters for "100000". The caption has no entry because nothing is aligned after it.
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
    // "peak_right" with 10 characters outweighs its 5-digit values, while "rs" gets the 14 of its
    // widest number.
    for (int i = 0; i + 1 < kColumnCount; ++i)
      width[i] = std::max(std::string_view(kColumns[i]).size(), widest[i]);
  }
};

void AppendTextLine(const std::vector<std::string>& cells, const TextWidths& w, std::string& out) {
  for (int i = 0; i + 1 < kColumnCount; ++i) {  // numbers right-aligned
    const std::string& cell = cells[static_cast<size_t>(i)];
    // A cell wider than its column is written in full and shifts the rest of its line. The test
    // also keeps the unsigned subtraction from wrapping round to a huge count.
    if (cell.size() < w.width[i]) out.append(w.width[i] - cell.size(), ' ');
    out += cell;
    out += "  ";
  }
  out += cells[kColumnCount - 1];  // the caption last, as it is
  out += '\n';
}

// Uses the same functions as the rows, so header and rows line up. The line ends in a newline,
// which cli::Analyse takes off again to add the precision columns.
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
  // A placeholder; cli::Analyse replaces it once the number of blocks is known, before any worker
  // starts.
  TextWidths widths{0};
  bool precise = false;  // the precision columns after the caption
  precision::Calibration preciseCalibration;
  precision::Model model = precision::Model::kAuto;
};

// Must stay in the order in which AppendPrecise adds its cells.
constexpr const char* kPreciseColumns[] = {"zx_re", "zx_im", "precise_value", "precise_unit",
                                           "model"};

// The precision columns of a block, appended to its line (before the line end).
void AppendPrecise(const AnalysisSettings& s, const TMeasurementState& state, int best,
                   std::string& line, int digits) {
  // The state must still hold the spectra of the block that `best` was found in, so this has to
  // run before the analyser takes its next block.
  const auto at = static_cast<size_t>(best);
  const precision::Complex left(state.LeftRe[at], state.LeftIm[at]);
  const precision::Complex right(state.RightRe[at], state.RightIm[at]);
  const precision::Calibration& c = s.preciseCalibration;
  const double f = s.frequency;
  // The channel values come from the spectrum line `best`, while the corrections here and below
  // are evaluated at the test frequency from the settings, not at that line's own frequency.
  const precision::Complex zm =
      precision::MeasuredImpedance(left, right, c.ChannelRatioAt(f), c.referenceOhms);
  const precision::Reading r =
      precision::Describe(precision::Compensate(zm, c.ShortImpedanceAt(f), c.OpenAdmittanceAt(f)),
                          f, precision::QuantityForMode(s.mode), s.model);
  const char* unit = r.quantity == precision::Quantity::kCapacitance  ? "F"
                     : r.quantity == precision::Quantity::kInductance ? "H"
                                                                      : "ohm";
  // The line arrives complete from AppendCsvLine or AppendTextLine; its newline is removed here
  // and put back after the last precision cell.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // These cells follow a caption of varying length, so in text they are separated by two spaces
  // but not padded into columns.
  const char* sep = s.csv ? "," : "  ";
  line += sep + Number(r.z.real(), digits) + sep + Number(r.z.imag(), digits) + sep +
          Number(r.primary, digits) + sep + unit + sep + precision::ModelName(r.series) + "\n";
}

// One worker's measurement state: the engine's record with the capture
// buffer's geometry, reused for every block the worker takes.
class BlockAnalyser {
 public:
  // Keeps a reference to the settings, which must therefore outlive the analyser.
  explicit BlockAnalyser(const AnalysisSettings& settings)
      : settings_(settings), state_(std::make_unique<TMeasurementState>()), block_(kBlockBytes) {
    state_->SampleRate = kRate;
    state_->BufferBytes = kBlockBytes;
    state_->BinWidth = state_->SampleRate * 4.0 / state_->BufferBytes;
    // Of the four calibration values only this one is put into the engine's record here;
    // ResultCaption gets all four in Analyse.
    state_->OpenCapacitance = settings.calibration.OpenCapacitance;
  }

  // The output line of block `index`, whose interleaved samples are `samples`.
  void Analyse(int index, const std::vector<short>& samples, std::string& line) {
    // The capture buffer's layout: little-endian 16-bit, left sample first.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(block_.data(), samples.data(), 2 * samples.size());
    } else {
      uint8_t* out = block_.data();
      for (const short sample : samples) {
        const auto u = static_cast<uint16_t>(sample);
        *out++ = static_cast<uint8_t>(u & 0xFF);
        *out++ = static_cast<uint8_t>(u >> 8);
      }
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
  // Two slots per job and two more let blocks wait to be analysed or written while the workers are
  // busy: 4 jobs get 10 slots.
  ParallelAnalysis(const AnalysisSettings& settings, int jobs)
      : slots_(static_cast<size_t>(2 * jobs + 2)) {
    // Sized once for both channels, 32768 samples, and before the threads start. After that slots_
    // must not be resized, since queue_ and the workers hold pointers into it.
    for (Slot& s : slots_) s.samples.resize(2 * kBlockFrames);
    for (int i = 0; i < jobs; ++i) workers_.emplace_back([this, &settings] { Work(settings); });
  }
  // Also ends a Run that stopped early: each worker finishes the block in hand, and blocks still
  // queued are dropped. The threads must be joined before the members they use are destroyed.
  ~ParallelAnalysis() {
    {
      std::lock_guard lock(mutex_);
      // Changed under the mutex so that a worker cannot test its condition, miss the notification
      // and then sleep for good.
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
    // Blocks from nextWrite up to but not including nextRead are in flight. Both callbacks run on
    // the calling thread, so what they share needs no lock.
    int64_t nextRead = 0, nextWrite = 0;
    bool ended = false;
    for (;;) {
      // Fills all free slots first; once the ring is full, each written line makes room for one
      // more block.
      while (!ended && nextRead - nextWrite < static_cast<int64_t>(slots_.size())) {
        // This slot is free: the block that used it before lies a whole ring back and has been
        // written. Until it is queued no worker touches it, so reading into it needs no lock.
        Slot& s = SlotOf(nextRead);
        if (!read(s.samples)) {
          ended = true;
          break;
        }
        {
          std::lock_guard lock(mutex_);
          s.index = static_cast<int>(nextRead);
          // Must be cleared before the slot is queued, or the wait below would take the flag of
          // the slot's earlier block for this one's.
          s.done = false;
          queue_.push_back(&s);
        }
        workAvailable_.notify_one();
        ++nextRead;
      }
      // With nothing in flight the loop above had room to read on, so it can only have stopped at
      // the end of the input.
      if (nextWrite == nextRead) return true;
      Slot& s = SlotOf(nextWrite);
      {
        std::unique_lock lock(mutex_);
        // Waits for the oldest block, not for just any: if block 5 is ready before block 4, its
        // line stays in its slot until block 4 is written.
        lineDone_.wait(lock, [&] { return s.done; });
      }
      // The line can be read without the lock, because the worker set done under the mutex and
      // does not touch the slot again until it is reused.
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

  // With 10 slots, blocks 3, 13 and 23 share slot 3; the limit in Run keeps them from being in
  // flight together.
  Slot& SlotOf(int64_t block) { return slots_[static_cast<size_t>(block) % slots_.size()]; }

  // Builds its analyser before taking the lock, so the workers can set up side by side.
  void Work(const AnalysisSettings& settings) {
    BlockAnalyser analyser(settings);
    std::unique_lock lock(mutex_);
    for (;;) {
      workAvailable_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      // Tested before the queue, so that closing does not wait for blocks whose lines nobody will
      // write.
      if (closing_) return;
      Slot* s = queue_.front();
      queue_.pop_front();
      // The analysis runs unlocked, otherwise only one worker could compute at a time. From its
      // removal from the queue until done is set, the slot belongs to this worker alone.
      lock.unlock();
      analyser.Analyse(s->index, s->samples, s->line);
      lock.lock();
      s->done = true;
      lineDone_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  // Guards queue_, closing_ and the done flags; samples and lines are handed over through them.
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
  // The count the file's header claims; fewer frames may turn out to be readable.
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
      errno = 0;
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        why = std::strerror(errno);
        return false;
      }
      struct stat st {};
      if (fstat(fd, &st) == 0) {
        device_ = static_cast<uint64_t>(st.st_dev);
        inode_ = static_cast<uint64_t>(st.st_ino);
        identified_ = true;
        seekable_ = S_ISREG(st.st_mode);
      }
      SF_INFO sf{};
      handle_ = sf_open_fd(fd, SFM_READ, &sf, SF_TRUE);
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
    seekable_ = reader_.Regular();
    identified_ = reader_.Identity(device_, inode_);
    return true;
  }

  // Opens `path` again for another reader of the same recording: false when
  // it is no longer the file `first` opened (replaced in the meantime).
  bool OpenAgain(const std::string& path, const Recording& first, std::string& why) {
    if (!Open(path, why)) return false;
    if (identified_ != first.identified_ || device_ != first.device_ || inode_ != first.inode_ ||
        info_.frames != first.info_.frames) {
      why = "the file changed while it was being read";
      return false;
    }
    return true;
  }

  const RecordingInfo& info() const {
    return info_;
  }
  // A regular file, which readers can position anywhere (a pipe is read
  // from its start to its end).
  bool Seekable() const {
    return seekable_;
  }
  // Makes frame `frame` the next one read.
  bool Seek(int64_t frame) {
#ifndef _WIN32
    if (handle_ != nullptr) return sf_seek(handle_, frame, SEEK_SET) == frame;
#endif
    return reader_.SeekFrame(frame);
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
  bool seekable_ = false;
  bool identified_ = false;
  uint64_t device_ = 0, inode_ = 0;
};

// Blocks analysed in batches of consecutive blocks on `jobs` threads, each
// thread reading its batches through a handle of its own on the file (a seek
// per batch), while the caller writes the finished batches in block order.
// At most two batches per thread are in flight, so memory does not grow with
// the recording, and a decoder as slow as FLAC's runs on every thread.
//
// The rows are those of one reader going through the file from its start:
// the batch holding the last block the header declares reads on until a read
// comes up short, and a batch ending short ends the output after its rows.
class SegmentedAnalysis {
 public:
  // `handles` are the file opened once per thread.
  // `handles` are the file opened once per thread, `first` the opening they
  // were checked against.
  SegmentedAnalysis(const AnalysisSettings& settings, const std::string& path,
                    const Recording& first, std::vector<std::unique_ptr<Recording>> handles,
                    int64_t blocks)
      : path_(path), first_(first), handles_(std::move(handles)) {
    const auto jobs = static_cast<int64_t>(handles_.size());
    batchBlocks_ = std::clamp<int64_t>((blocks + 8 * jobs - 1) / (8 * jobs), 1, kMostBatchBlocks);
    batches_ = (blocks + batchBlocks_ - 1) / batchBlocks_;
    slots_.resize(static_cast<size_t>(2 * jobs));
    for (size_t i = 0; i < handles_.size(); ++i) {
      workers_.emplace_back([this, &settings, i] { Work(settings, i); });
    }
  }
  ~SegmentedAnalysis() {
    Close();
    for (std::thread& t : workers_) t.join();
  }
  SegmentedAnalysis(const SegmentedAnalysis&) = delete;
  SegmentedAnalysis& operator=(const SegmentedAnalysis&) = delete;

  // Hands the rows to `write(lines, count)` in block order; stops early when
  // it returns false. `readFailed` and `why` tell a read error at the end.
  template <typename Write>
  bool Run(Write write, bool& readFailed, std::string& why) {
    for (int64_t b = 0; b < batches_; ++b) {
      Batch& s = SlotOf(b);
      {
        std::unique_lock lock(mutex_);
        batchDone_.wait(lock, [&] { return s.ready; });
      }
      if (s.rows > 0 && !write(s.lines, s.rows)) {
        Close();
        return false;
      }
      if (s.ended) {
        readFailed = s.failed;
        why = s.why;
        Close();
        return true;
      }
      {
        std::lock_guard lock(mutex_);
        s.ready = false;
        written_ = b + 1;
      }
      batchWanted_.notify_all();
    }
    return true;
  }

 private:
  static constexpr int64_t kMostBatchBlocks = 32;

  struct Batch {
    std::string lines;
    int64_t rows = 0;
    bool ready = false;
    bool ended = false;  // a read came up short: no rows after these
    bool failed = false;
    std::string why;
  };

  Batch& SlotOf(int64_t batch) { return slots_[static_cast<size_t>(batch) % slots_.size()]; }

  void Close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    batchWanted_.notify_all();
  }

  // Positions `file` at block `block`. Should the decoder refuse a seek (as
  // it may right at the end of a stream cut short), a fresh handle seeks to
  // the block before and reads it, which leaves it where one reader from
  // the start would be.
  bool Position(std::unique_ptr<Recording>& file, int64_t block, std::vector<short>& samples) {
    if (file->Seek(block * kBlockFrames)) return true;
    if (block == 0) return false;
    auto again = std::make_unique<Recording>();
    std::string unused;
    if (!again->OpenAgain(path_, first_, unused)) return false;
    file = std::move(again);
    return file->Seek((block - 1) * kBlockFrames) &&
           file->Read(samples.data(), kBlockFrames) == kBlockFrames;
  }

  void Work(const AnalysisSettings& settings, size_t worker) {
    BlockAnalyser analyser(settings);
    std::vector<short> samples(2 * kBlockFrames);
    std::unique_ptr<Recording>& file = handles_[worker];
    std::string line;
    int64_t position = 0;  // the block `file` reads next
    for (;;) {
      int64_t b = 0;
      {
        std::unique_lock lock(mutex_);
        batchWanted_.wait(lock, [&] {
          return closing_ || next_ >= batches_ ||
                 next_ < written_ + static_cast<int64_t>(slots_.size());
        });
        if (closing_ || next_ >= batches_) return;
        b = next_++;
      }
      Batch& out = SlotOf(b);
      out.lines.clear();
      out.rows = 0;
      out.ended = false;
      const int64_t first = b * batchBlocks_;
      // The last batch reads on to the end, as far as the file goes.
      const int64_t end = b + 1 == batches_ ? INT64_MAX : first + batchBlocks_;
      bool positioned = position == first || Position(file, first, samples);
      for (int64_t block = first; positioned && block < end; ++block) {
        if (file->Read(samples.data(), kBlockFrames) != kBlockFrames) {
          positioned = false;
          break;
        }
        analyser.Analyse(static_cast<int>(block), samples, line);
        out.lines += line;
        ++out.rows;
        position = block + 1;
      }
      if (!positioned) {
        out.ended = true;
        out.failed = file->Failed();
        out.why = out.failed ? file->Why() : std::string();
        position = -1;
      }
      {
        std::lock_guard lock(mutex_);
        out.ready = true;
      }
      batchDone_.notify_all();
    }
  }

  const std::string path_;
  const Recording& first_;
  std::vector<std::unique_ptr<Recording>> handles_;
  int64_t batchBlocks_ = 1;
  int64_t batches_ = 0;
  std::vector<Batch> slots_;
  std::mutex mutex_;
  std::condition_variable batchWanted_;
  std::condition_variable batchDone_;
  int64_t next_ = 0;     // the next batch a worker takes
  int64_t written_ = 0;  // batches written so far
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

std::string Quoted(const std::string& file) {
  return "'" + file + "'";
}

}  // namespace

bool cli::ParseAnalyseArgs(const std::vector<std::string>& args, AnalyseOptions& o,
                           std::string& error) {
  // Starts from the defaults, so nothing of an earlier parse in the same object survives.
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
  std::string readWhy;
  bool written = false;
  // A regular file is read on every thread, each through its own handle; a
  // pipe by one reader that hands its blocks to the threads.
  std::vector<std::unique_ptr<Recording>> handles;
  if (file.Seekable()) {
    for (int i = 0; i < jobs; ++i) {
      auto handle = std::make_unique<Recording>();
      if (!handle->OpenAgain(o.file, file, why)) {
        return Reject(error, "cannot read " + Quoted(o.file) + ": " + why);
      }
      handles.push_back(std::move(handle));
    }
    written = SegmentedAnalysis(settings, o.file, file, std::move(handles), blocks)
                  .Run(
                      [&](const std::string& lines, int64_t count) {
                        if (rows == 0 && !write(header)) return false;
                        rows += count;
                        return write(lines);
                      },
                      readFailed, readWhy);
  } else {
    written = ParallelAnalysis(settings, jobs)
                  .Run(
                      [&](std::vector<short>& samples) {
                        const int64_t got = file.Read(samples.data(), kBlockFrames);
                        if (got < kBlockFrames && file.Failed()) {
                          readFailed = true;
                          readWhy = file.Why();
                        }
                        return got == kBlockFrames;
                      },
                      [&](const std::string& line) {
                        if (rows++ == 0 && !write(header)) return false;
                        return write(line);
                      });
  }
  if (!written) return Reject(error, "cannot write the results");
  if (readFailed) return Reject(error, "cannot read " + Quoted(o.file) + ": " + readWhy);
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

// RunAnalyse is local to this source file; other code reaches it through the pointer registered
// here.
ZINTRA_COMMAND("analyse", "analyse a recording of the measuring circuit block by block",
               &RunAnalyse);
