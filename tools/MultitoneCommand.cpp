// zintra-cli multitone: the fast sweep offline. Analyses a recording of the
// multitone (as the meter's sweep-fast plays it, or as --write writes it for
// any player) into the sweep's table, or writes the excitation.
//
// Any 16384 consecutive frames of the looped period are a whole period, so
// the recording needs no alignment: it is cut into whole periods from its
// start, the first two pass (the circuit settling, the player starting), and
// every one after them is averaged. A recorder whose clock runs apart from
// the player's smears the lines; the points' noise figures then show it.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/precision/Uncertainty.h"
#include "engine/sweep/FastRunner.h"
#include "engine/sweep/Multitone.h"
#include "engine/sweep/Sweep.h"
#include "platform/Files.h"
#include "platform/SafeFile.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"
#include "tools/WavReader.h"
#include "tools/WavWriter.h"

namespace {

// Turns the arguments into one Options, plans the tones from the range and point count, then takes
// one of two paths. Write repeats the plan's period into a file; Analyse averages the periods of a
// recording and turns each tone's ratio into an impedance point. Both build the plan from the
// options alone and nothing in a recording tells which ones it was made with, so --from, --to and
// --points must match those of the excitation. Every failure leaves through Fail.
constexpr int kRate = 44100;

// An empty `write` or `file` means "not given"; RunMultitone picks the path by these two.
struct Options {
  std::string file;
  int from = sweep::kDefaultFromHz, to = sweep::kDefaultToHz, points = sweep::kDefaultPoints;
  double reference = 10000.0;
  std::string write;
  double seconds = 10.0;
  std::string output;
  bool help = false;
};

// Returns the status as well as printing, so that callers can write `return Fail(...)`. Unreadable
// files and failed writes get the usage status too.
int Fail(const std::string& why) {
  std::fprintf(stderr, "zintra-cli multitone: %s\n", why.c_str());
  return exitstatus::kUsage;
}

// The whole text must be the number: "10k" stops at the k and is refused, though `value` then
// already holds 10. from_chars also reads "inf" and "nan", hence the isfinite test.
bool Number(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Read as a double first, so "1e3" gives 1000 and "20.5" is refused. The range is checked before
// the cast, which therefore cannot overflow an int; `value` changes only on success.
bool Whole(const std::string& text, int low, int high, int& value) {
  double v = 0.0;
  if (!Number(text, v) || v != std::floor(v) || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  namespace id = cli::multitone_options;
  const cmdline::Handlers handlers{
      .option =
          [&](const cmdline::Option& option, const std::string& value, std::string& why) {
            switch (option.id) {
              case id::kHelp:
                o.help = true;
                return true;
              case id::kFrom:
              case id::kTo:
                // Each end is checked only against the limits, not against the other, since the
                // options may come in either order; PlanMultitone gets the pair.
                if (!Whole(value, sweep::kMinHz, sweep::kMaxHz,
                           option.id == id::kFrom ? o.from : o.to)) {
                  why = "--" + std::string(option.longName) +
                        " needs a whole number of Hz from 20 to 20000, not '" + value + "'";
                  return false;
                }
                return true;
              case id::kPoints:
                if (!Whole(value, 2, sweep::kMaxPoints, o.points)) {
                  why = "--points needs a whole number from 2 to " +
                        std::to_string(sweep::kMaxPoints) + ", not '" + value + "'";
                  return false;
                }
                return true;
              case id::kReference:
                if (!Number(value, o.reference) || !(o.reference > 0.0)) {
                  why = "--reference needs a positive number of ohms, not '" + value + "'";
                  return false;
                }
                return true;
              case id::kSeconds:
                if (!Number(value, o.seconds) || !(o.seconds >= 1.0 && o.seconds <= 3600.0)) {
                  why = "--seconds needs a number from 1 to 3600, not '" + value + "'";
                  return false;
                }
                return true;
              case id::kWrite:
                o.write = value;
                return true;
              case id::kOutput:
                o.output = value;
                return true;
              default:
                return true;
            }
          },
      .operand =
          [&](const std::string& file, std::string& why) {
            if (!o.file.empty()) {
              why = "one recording only (found " + file + " as well)";
              return false;
            }
            o.file = file;
            return true;
          },
      .say = [](const cmdline::Problem& p) -> std::string {
        using Kind = cmdline::Problem::Kind;
        if (p.kind == Kind::kNeedsValue || p.kind == Kind::kEmptyValue) {
          return p.name + " needs a value";
        }
        return cmdline::Say(p, {.afterUnknown = " (try --help)", .operandIsUnknown = true});
      },
  };
  return cmdline::Parse(cli::kMultitoneCommandLine, args, handlers, error);
}

// The length is rounded up to a whole frame: 10 s is 441000 frames, that is 26 periods of 16384
// and 15016 frames of the next. The file has one channel while Analyse takes two, so it has to be
// played and recorded first.
int Write(const Options& o, const sweep::MultitonePlan& plan) {
  const std::vector<int16_t> period = sweep::MultitoneSamples(plan);
  const auto frames = static_cast<int64_t>(std::ceil(o.seconds * kRate));
  wav::Writer writer;
  std::string error;
  if (!writer.Create(o.write, kRate, 1, error)) return Fail(o.write + ": " + error);
  for (int64_t done = 0; done < frames;) {
    // Each pass starts at the period's first sample, so the passes join without a break in the
    // tones; only the last one may be cut short.
    const int64_t take = std::min<int64_t>(frames - done, static_cast<int64_t>(period.size()));
    if (!writer.Write(period.data(), take, error)) return Fail(o.write + ": " + error);
    done += take;
  }
  if (!writer.Finish(error)) return Fail(o.write + ": " + error);
  return 0;
}

int Analyse(const Options& o, const sweep::MultitonePlan& plan) {
  wav::Reader reader;
  std::string error;
  if (!reader.Open(o.file, error)) return Fail(o.file + ": " + error);
  const wav::Info& info = reader.info();
  if (info.rate != kRate || info.channels != 2 || info.encoding != wav::Encoding::kPcm16) {
    return Fail(o.file + ": not a 44100 Hz 16-bit stereo recording");
  }
  const int n = plan.periodFrames;
  // The division drops an unfinished period at the end: 441000 frames hold 26 whole ones, of which
  // 24 are averaged. A file shorter than the settling periods gives a negative count, which the
  // next test catches too.
  const int64_t periods = info.frames / n - sweep::kFastSettleBuffers;
  if (periods < 1) {
    return Fail(o.file + ": too short: " + std::to_string(sweep::kFastSettleBuffers + 1) +
                " whole periods of " + std::to_string(n) + " frames are needed");
  }
  std::vector<int16_t> frames(static_cast<size_t>(n) * 2), left(n), right(n);
  sweep::MultitoneAverage average;
  average.Reset(plan);
  bool clipped = false;
  // The settling periods are read like the others, because reading is what moves the reader past
  // them.
  for (int64_t k = 0; k < periods + sweep::kFastSettleBuffers; ++k) {
    // The count came from the file's info, so a short read is an error here; failed() tells a read
    // error from a file that ends early.
    if (reader.ReadFrames16(frames.data(), n) != n) {
      return Fail(o.file + ": " + (reader.failed() ? reader.error() : "ends early"));
    }
    if (k < sweep::kFastSettleBuffers) continue;
    for (int j = 0; j < n; ++j) {
      left[j] = frames[2 * j];
      right[j] = frames[2 * j + 1];
      // Stays set once a right sample reaches full scale, and then flags every point. Settling
      // periods were skipped above and do not count.
      clipped = clipped || right[j] == 32767 || right[j] == -32768;
    }
    average.Add(left.data(), right.data());
  }
  const std::vector<sweep::ToneReading> readings = average.Readings();
  std::vector<sweep::Point> points;
  double worst = 0.0;
  for (size_t t = 0; t < readings.size(); ++t) {
    const sweep::ToneReading& r = readings[t];
    sweep::Point p;
    p.hz = plan.Hz(t);
    p.z = sweep::PointImpedance(r.ratio, 1.0, o.reference, {}, {}, /*compensate=*/false);
    // No calibration is passed to PointImpedance, so every point carries the uncalibrated flag.
    // The comparison is written so that a NaN margin counts as noisy.
    p.flags = sweep::kFlagUncalibrated | (clipped ? sweep::kFlagClipped : 0u) |
              (r.snrDb >= sweep::kNoiseMarginDb ? 0u : sweep::kFlagNoisy);
    // Divides the ratio's uncertainty by |1 - ratio|: at a ratio of 0.9, 0.0001 becomes 0.001. A
    // ratio of exactly 1 would divide by zero, so such a point keeps its default uncertainty.
    const double current = std::abs(1.0 - r.ratio);
    if (current > 0.0 && std::isfinite(r.uncertainty)) {
      p.uncertaintyPercent = 100.0 * precision::kCoverageFactor * r.uncertainty / current;
      // Kept as a plain fraction, without the coverage factor and the percent of the point's own
      // figure.
      worst = std::max(worst, r.uncertainty / current);
    }
    points.push_back(p);
  }
  const std::string table = sweep::FormatTable(points);
  if (o.output.empty()) {
    std::fputs(table.c_str(), stdout);
    // stdout is buffered, so a failed write may show only at the flush.
    return std::fflush(stdout) == 0 ? 0 : Fail("the table could not be written");
  }
  // The table goes first: if the parameters file fails afterwards, the command fails but the new
  // table stays.
  if (!platform::safefile::Replace(platform::files::PathOf(o.output), table, {}, error)) {
    return Fail(o.output + ": " + error);
  }
  char text[160];
  std::snprintf(text, sizeof text, "multitone, %zu tones on lines of %d frames at %d Hz",
                plan.lines.size(), n, kRate);
  std::vector<std::pair<std::string, std::string>> notes{{"method", text}};
  // `text` can be reused because the notes hold string copies. 24 periods read "24 (8.92 s
  // averaged)".
  std::snprintf(text, sizeof text, "%lld (%.2f s averaged)", static_cast<long long>(periods),
                static_cast<double>(periods) * n / kRate);
  notes.emplace_back("periods", text);
  std::snprintf(text, sizeof text, "%.2g", worst);
  notes.emplace_back("uncertainty_max", text);
  const size_t slash = o.output.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? o.output : o.output.substr(slash + 1);
  if (!platform::safefile::Replace(platform::files::PathOf(sweep::ParametersPath(o.output)),
                                   sweep::FormatParameters(notes, name), {}, error)) {
    return Fail(sweep::ParametersPath(o.output) + ": " + error);
  }
  return 0;
}

int RunMultitone(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, o, error)) return Fail(error);
  // Help comes before the plan and the file checks, so it needs neither a usable range nor a
  // recording.
  if (o.help) {
    std::fputs(cmdline::Usage(cli::kMultitoneCommandLine).c_str(), stdout);
    return 0;
  }
  sweep::MultitonePlan plan;
  if (!sweep::PlanMultitone(o.from, o.to, o.points, kRate, sweep::kMultitonePeriod, plan, error)) {
    return Fail(error);
  }
  if (!o.write.empty()) {
    if (!o.file.empty()) return Fail("--write writes the excitation: no recording with it");
    return Write(o, plan);
  }
  if (o.file.empty())
    return Fail("which recording? (usage: multitone FILE.wav, or --write FILE.wav)");
  return Analyse(o, plan);
}

}  // namespace

ZINTRA_COMMAND("multitone", "the fast sweep's multitone: analyse a recording of it, or write it",
               RunMultitone);
