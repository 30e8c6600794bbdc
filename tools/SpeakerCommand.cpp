// zintra-cli speaker: a loudspeaker's parameters from impedance curves
// measured by any program (ZMA, three columns, or a table saved by the sweep),
// in free air and with added masses.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sweep/Driver.h"
#include "platform/CurveFile.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"

namespace {

// massesKg and massFiles run in parallel: entry i of one belongs to entry i of the other. Values
// are stored in SI units, converted from grams and cm2 while parsing; sdM2 stays 0 when no --sd is
// given.
struct Options {
  std::string file;
  std::vector<double> massesKg;
  std::vector<std::string> massFiles;
  double sdM2 = 0.0;
  sweep::DriverFitOptions fit;
  std::string format = "text";
  bool help = false;
};

// The whole text must be one finite number: "12g", "+5", "inf" and the empty text are refused.
// `value` may be overwritten even on failure ("12g" leaves 12 in it), so use it only after true.
bool Number(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// The option handler takes the first word of --added-mass and --range, the operand handler the
// second. For "--added-mass 10 m.zma f.zma", 10 becomes 0.01 kg, m.zma goes to massFiles and, as
// nothing is waiting any more, f.zma goes to `files`.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  namespace id = cli::speaker_options;
  std::vector<std::string> files;
  // --added-mass and --range wait for their second word, the next operand.
  enum class Waiting { kNothing, kMassFile, kRangeTop } waiting = Waiting::kNothing;
  // False, with the reason in `why`, while a second word is still owed. It is asked before each
  // option and once more after the last argument.
  const auto done = [&](std::string& why) {
    if (waiting == Waiting::kMassFile) {
      why = "--added-mass needs the mass and its curve: --added-mass GRAMS FILE2";
    } else if (waiting == Waiting::kRangeTop) {
      why = "--range needs two frequencies: --range FROM TO";
    }
    return waiting == Waiting::kNothing;
  };
  const cmdline::Handlers handlers{
      .option =
          [&](const cmdline::Option& option, const std::string& value, std::string& why) {
            // An option standing where the second word belongs is refused here: "--range 20 --sd
            // 130" fails at --sd instead of taking a later file name as the upper frequency.
            if (!done(why)) return false;
            double x = 0.0;
            switch (option.id) {
              case id::kHelp:
                o.help = true;
                break;
              case id::kAddedMass:
                if (!Number(value, x) || !(x > 0.0)) {
                  why = "--added-mass needs a positive number of grams, not '" + value + "'";
                  return false;
                }
                // Repeating the option appends, so several masses can be given; the file name that
                // follows keeps massFiles the same length. 12 g is stored as 0.012.
                o.massesKg.push_back(x * 1e-3);
                waiting = Waiting::kMassFile;
                break;
              case id::kSd:
                if (!Number(value, x) || !(x > 0.0)) {
                  why =
                      "--sd needs the cone's area as a positive number of cm2, not '" + value + "'";
                  return false;
                }
                // 130 cm2 is stored as 0.013 m2.
                o.sdM2 = x * 1e-4;
                break;
              case id::kRange:
                if (!Number(value, x) || !(x >= 0.0)) {
                  why = "--range needs two frequencies in Hz, not '" + value + "'";
                  return false;
                }
                // Stored at once because the operand handler compares the upper frequency with it.
                // Zero is allowed as the lower end.
                o.fit.fromHz = x;
                waiting = Waiting::kRangeTop;
                break;
              case id::kModel:
                if (value != "lumped" && value != "lossy") {
                  why = "--model is lumped or lossy, not '" + value + "'";
                  return false;
                }
                o.fit.model =
                    value == "lumped" ? sweep::DriverModel::kLumped : sweep::DriverModel::kLossy;
                break;
              case id::kFormat:
                if (value != "text" && value != "csv" && value != "json") {
                  why = "--format is text, csv or json, not '" + value + "'";
                  return false;
                }
                o.format = value;
                break;
              default:
                break;
            }
            return true;
          },
      .operand =
          [&](const std::string& word, std::string& why) {
            double x = 0.0;
            switch (waiting) {
              case Waiting::kMassFile:
                o.massFiles.push_back(word);
                break;
              case Waiting::kRangeTop:
                // The comparison is strict, so "--range 20 20" is refused as well as a reversed
                // pair.
                if (!Number(word, x) || !(x > o.fit.fromHz)) {
                  why = "--range needs two frequencies in Hz, the lower first, not '" +
                        curvefile::ShortestNumber(o.fit.fromHz) + " " + word + "'";
                  return false;
                }
                o.fit.toHz = x;
                break;
              case Waiting::kNothing:
                files.push_back(word);
                break;
            }
            // One word settles the wait; without this reset the next plain word would be taken as
            // another mass file or frequency.
            waiting = Waiting::kNothing;
            return true;
          },
      .say = [](const cmdline::Problem& p) -> std::string {
        using Kind = cmdline::Problem::Kind;
        if (p.kind == Kind::kNeedsValue || p.kind == Kind::kEmptyValue) {
          return p.name + " needs " + p.option->argument;
        }
        return cmdline::Say(p, {.afterUnknown = " (try --help)", .operandIsUnknown = true});
      },
  };
  if (!cmdline::Parse(cli::kSpeakerCommandLine, args, handlers, error)) return false;
  // Help skips the checks below, so --help works without a curve file.
  if (o.help) return true;
  // No handler runs after the last argument, so a trailing "--range 20" is noticed only here. When
  // an --added-mass lacks its file, this also stops the command before the two lists can differ in
  // length.
  if (!done(error)) return false;
  if (files.empty()) {
    error = "no curve FILE given (try 'zintra-cli speaker --help')";
    return false;
  }
  if (files.size() > 1) {
    error = "one free-air curve FILE, not " + std::to_string(files.size()) +
            " (the curves with a mass go with --added-mass GRAMS FILE2)";
    return false;
  }
  o.file = files.front();
  return true;
}

// Reads one curve and fits it. A reading error is passed on as ReadCurveFile words it; a fitting
// error gets the path put in front, since several files may be involved.
bool Fit(const std::string& path, const sweep::DriverFitOptions& options, sweep::DriverFit& fit,
         std::string& error) {
  std::vector<curvefile::CurvePoint> points;
  if (!curvefile::ReadCurveFile(path, points, error)) return false;
  std::string why;
  if (!sweep::FitDriver(points, options, fit, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

// Rounds to six significant digits for reading: "0.0123456789" becomes "0.0123457". Text that is
// no finite number comes back unchanged.
std::string Short(const std::string& value) {
  double x = 0.0;
  if (!Number(value, x)) return value;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", x);
  return buffer;
}

// Quotes a field only when it holds a comma, a quote or a line feed, and doubles the quotes
// inside: a"b becomes "a""b".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string JsonString(const std::string& s) {
  std::string q = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape takes six characters and the terminator, so 8 bytes are enough. `c` lies
      // between 0 and 0x1F here, so %04x prints exactly four digits.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      q += buffer;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// CSV and JSON carry the values with all their digits, for other programs; only the text form
// shortens them. Any format other than csv or json gives text, so Parse has to refuse unknown
// names beforehand.
std::string Format(const std::vector<sweep::DriverNote>& notes, const std::string& format) {
  using Kind = sweep::DriverNote::Kind;
  std::string out;
  if (format == "csv") {
    out = "name,value\n";
    for (const auto& n : notes) out += n.name + "," + CsvField(n.value) + "\n";
  } else if (format == "json") {
    out = "{";
    for (size_t i = 0; i < notes.size(); ++i) {
      const sweep::DriverNote& n = notes[i];
      std::string value = n.value;
      if (n.kind == Kind::kText) value = JsonString(n.value);
      // The list arrives as numbers separated by single spaces: "1 2 3" becomes [1, 2, 3] and an
      // empty list []. A single number is copied as it is, without quotes.
      if (n.kind == Kind::kNumbers) {
        value = "[";
        for (const char c : n.value) value += c == ' ' ? ", " : std::string(1, c);
        value += "]";
      }
      out += (i == 0 ? "\n  " : ",\n  ") + JsonString(n.name) + ": " + value;
    }
    out += "\n}\n";
  } else {
    for (const auto& n : notes) {
      std::string value = n.kind == Kind::kText ? n.value : "";
      if (n.kind == Kind::kNumber) value = Short(n.value);
      if (n.kind == Kind::kNumbers) {
        // Each number short; "none" for no numbers.
        for (size_t start = 0; start < n.value.size();) {
          // After the last number find returns npos, which min turns into the size; `start` then
          // becomes size + 1 and ends the loop.
          const size_t end = std::min(n.value.find(' ', start), n.value.size());
          value += (value.empty() ? "" : " ") + Short(n.value.substr(start, end - start));
          start = end + 1;
        }
        if (value.empty()) value = "none";
      }
      out += n.name + " = " + value + "\n";
    }
  }
  return out;
}

// Standard output gets nothing but the help or the finished results: every curve is read and
// fitted, and the parameters computed, before the first byte is written.
int RunSpeaker(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (!Parse(args, o, error)) {
    std::fprintf(stderr, "zintra-cli speaker: %s\n", error.c_str());
    return exitstatus::kUsage;
  }
  if (o.help) {
    std::fputs(cmdline::Usage(cli::kSpeakerCommandLine).c_str(), stdout);
    return 0;
  }
  sweep::DriverFit free;
  if (!Fit(o.file, o.fit, free, error)) {
    std::fprintf(stderr, "zintra-cli speaker: %s\n", error.c_str());
    return exitstatus::kUsage;
  }
  // loaded[i] comes from massFiles[i] and belongs to massesKg[i]; keep this order, as
  // DriverParametersFrom gets the fits and the masses as two separate lists.
  std::vector<sweep::DriverFit> loaded(o.massFiles.size());
  for (size_t i = 0; i < o.massFiles.size(); ++i) {
    if (!Fit(o.massFiles[i], o.fit, loaded[i], error)) {
      std::fprintf(stderr, "zintra-cli speaker: %s\n", error.c_str());
      return exitstatus::kUsage;
    }
  }
  sweep::DriverParameters p;
  if (!sweep::DriverParametersFrom(free, loaded, o.massesKg, o.sdM2, p, error)) {
    std::fprintf(stderr, "zintra-cli speaker: %s\n", error.c_str());
    return exitstatus::kUsage;
  }
  const std::string text = Format(sweep::DriverNotes(p), o.format);
  // Output to a file or pipe is buffered, so a full disk may show only at the flush; checking
  // fwrite alone could report success for lost results.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zintra-cli speaker: cannot write the results\n");
    return exitstatus::kUsage;
  }
  // A poor fit still gives results, printed above. The warnings go to stderr so that CSV or JSON
  // on stdout stays readable by programs, and the exit status tells scripts of the doubt.
  bool poor = free.poor;
  if (free.poor)
    std::fprintf(stderr, "zintra-cli speaker: %s: %s\n", o.file.c_str(), free.warning.c_str());
  for (size_t i = 0; i < loaded.size(); ++i) {
    if (!loaded[i].poor) continue;
    poor = true;
    std::fprintf(stderr, "zintra-cli speaker: %s: %s\n", o.massFiles[i].c_str(),
                 loaded[i].warning.c_str());
  }
  return poor ? exitstatus::kNegative : exitstatus::kOk;
}

}  // namespace

ZINTRA_COMMAND("speaker", "a loudspeaker's parameters from measured impedance curves (ZMA)",
               &RunSpeaker);
