/*
 * Reads a script of one command per line and plays it on the main form. DecodeText brings the
 * bytes to UTF-8, Parse checks the whole text and gives a command list or the first error, and
 * Runner executes the list. Advance has to be called again and again: it runs commands until one
 * must wait, returns, and takes up the same command at the next call. Waits count the buffers the
 * form has handled, watch its labels, or last until the sweep stops. Execute relies on the checks
 * made in Parse, so its commands should come from there.
 */
#include "app/Script.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "app/MainUnit.h"
#include "app/SweepController.h"
#include "platform/Quantity.h"

namespace script {
namespace {

// The result points into the caller's text and lives no longer than it. Dropping '\r' lets files
// with Windows line ends work.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Changes A to Z only, independent of the locale; bytes of UTF-8 characters pass through as they
// are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A count of buffers: a whole number from 0 up, nothing else on the token.
bool ParseCount(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Requiring the end of the token refuses "12x", where from_chars stops at the x; a number too
  // big for 64 bits comes back as an error in ec.
  return ec == std::errc() && end == s.data() + s.size() && out >= 0;
}

// Ties a script word to the click handler it calls. Names are in lower case because the lookup
// lowers the script's word before comparing.
struct ClickTarget {
  const char* name;
  void (TMainForm::*handler)();
};

constexpr ClickTarget kClickTargets[] = {
    {"r", &TMainForm::RLabelClick},
    {"c", &TMainForm::CLabelClick},
    {"l", &TMainForm::LLabelClick},
    {"calibrate", &TMainForm::CalLabelClick},
    {"continue", &TMainForm::CalLabelClick},
    {"level", &TMainForm::LevelLabelClick},
    {"freq", &TMainForm::FreqLabelClick},
    {"diagnostics", &TMainForm::DiaLabelClick},
    {"help", &TMainForm::HelpLabelClick},
    {"channels", &TMainForm::ChannelsClick},
    {"auto", &TMainForm::AutoModeClick},
    {"precision-open", &TMainForm::PrecisionOpenClick},
    {"precision-short", &TMainForm::PrecisionShortClick},
};

// The result points into the constant table, so it stays valid; nullptr means there is no such
// control.
const ClickTarget* FindClickTarget(std::string_view name) {
  const std::string lower = Lower(name);
  for (const ClickTarget& t : kClickTargets) {
    if (lower == t.name) return &t;
  }
  return nullptr;
}

// "TEXT", "TEXT max N", "\"TEXT\"" or "\"TEXT\" max N".
bool ParseWaitFor(std::string_view rest, Command& c, std::string& why) {
  std::string_view limit;
  // Quotes allow a text that itself ends in something like "max 5". A quote cannot be part of such
  // a text, since the next one closes it.
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
      why = "wait-for: the closing \" is missing";
      return false;
    }
    c.text = std::string(rest.substr(1, close - 1));
    limit = Trim(rest.substr(close + 1));
    if (!limit.empty()) {
      // The blank is part of the comparison, so "max20" is refused. From "max 20" the first four
      // characters go and "20" is left.
      if (limit.substr(0, 4) != "max " && limit.substr(0, 4) != "max\t") {
        why = "wait-for: expected 'max N' after the quoted text";
        return false;
      }
      limit = Trim(limit.substr(4));
    }
  } else {
    // "TEXT max N": the last two words give the limit when they read so.
    c.text = std::string(rest);
    // For: open circuit max 50, the last blank splits off "50", the word before it is "max", and
    // "open circuit" remains as the text.
    const std::size_t lastBlank = rest.find_last_of(" \t");
    if (lastBlank != std::string_view::npos) {
      const std::string_view before = Trim(rest.substr(0, lastBlank));
      const std::size_t maxBlank = before.find_last_of(" \t");
      // A line with just "max 5" has no blank before "max", so all of it is the text and there is
      // no limit.
      if (maxBlank != std::string_view::npos && before.substr(maxBlank + 1) == "max") {
        c.text = std::string(Trim(before.substr(0, maxBlank)));
        limit = rest.substr(lastBlank + 1);
      }
    }
  }
  if (c.text.empty()) {
    why = "wait-for needs a text";
    return false;
  }
  // Without a limit c.buffers keeps the value a Command starts with; WaitIsOver gives up only when
  // it is 0 or more.
  if (!limit.empty() && !ParseCount(limit, c.buffers)) {
    why = "wait-for: max needs a whole number of buffers, not '" + std::string(limit) + "'";
    return false;
  }
  return true;
}

// Whitespace-separated numbers, the first `frequencies` of them frequencies
// in Hz that may be written as 20k or 1k5; false when one is not a number.
bool ParseNumbers(std::string_view rest, std::vector<double>& out, std::size_t frequencies = 0) {
  // After a failure the list still holds the words before the bad one, so the callers replace it.
  out.clear();
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') ++i;
    if (i == start) break;
    const std::string_view word = rest.substr(start, i - start);
    double v = 0.0;
    // The unit goes by position: with two frequencies, "100 20k 50" reads the first two as hertz
    // and the 50 as a bare number.
    const auto unit = out.size() < frequencies ? quantity::Unit::kHertz : quantity::Unit::kNone;
    if (std::string unused; !quantity::Parse(word, unit, word, v, unused)) return false;
    out.push_back(v);
  }
  return true;
}

// A NaN fails the first comparison and an infinity fails the range. What passes is a whole number,
// so the runner's casts to int lose nothing.
bool WholeIn(double v, double low, double high) {
  return v == std::floor(v) && v >= low && v <= high;
}

// "FROM TO POINTS" of a sweep.
bool CheckSpan(const std::vector<double>& n, const char* command, std::string& why) {
  // A fourth number is checked first to give it a message of its own; otherwise a bad average
  // would be reported as a bad span.
  if (n.size() == 4 && !WholeIn(n[3], 1, 64)) {
    why = std::string(command) + ": AVERAGES is a whole number of buffers from 1 to 64";
    return false;
  }
  // The size is tested before the elements are read, so an empty list, which stands for unreadable
  // numbers, ends in the usage message.
  if ((n.size() != 3 && n.size() != 4) || !WholeIn(n[0], sweep::kMinHz, sweep::kMaxHz) ||
      !WholeIn(n[1], sweep::kMinHz, sweep::kMaxHz) || !WholeIn(n[2], 2, sweep::kMaxPoints) ||
      n[0] >= n[1]) {
    why = std::string(command) +
          " needs FROM TO POINTS: whole numbers, 20 <= FROM < TO <= 20000 Hz, " + "2 to " +
          std::to_string(sweep::kMaxPoints) + " points";
    return false;
  }
  return true;
}

// "FROM TO POINTS [SECONDS]" of a multitone sweep.
bool CheckFastSpan(std::vector<double>& n, const char* command, std::string& why) {
  // Written as a negated range so that a NaN is refused too.
  if (n.size() == 4 && !(n[3] >= sweep::kMinFastSeconds && n[3] <= sweep::kMaxFastSeconds)) {
    why = std::string(command) + ": SECONDS of averaging lie within 0.3 to 60";
    return false;
  }
  // Only the first three numbers go on to CheckSpan, which would take the seconds for a count of
  // averages.
  std::vector<double> span(n.begin(), n.begin() + std::min<std::size_t>(n.size(), 3));
  // A wrong count of numbers is turned into an empty list, which CheckSpan is sure to refuse with
  // the usage message.
  if (n.size() < 3 || n.size() > 4) span.clear();
  return CheckSpan(span, command, why);
}

// True means the word is a sweep command, even if its arguments are wrong; those are reported
// through `why`. False leaves the word to the caller as unknown.
bool ParseSweepCommand(std::string_view word, std::string_view rest, Command& c, std::string& why) {
  if (word == "sweep-fast") {
    c.kind = Kind::SweepFast;
    if (!ParseNumbers(rest, c.numbers, 2)) c.numbers = {};
    CheckFastSpan(c.numbers, "sweep-fast", why);
    return true;
  }
  if (word == "sweep-calibrate-fast") {
    c.kind = Kind::SweepCalibrateFast;
    const std::size_t blank = rest.find_first_of(" \t");
    c.text = std::string(rest.substr(0, blank));
    if (c.text != "open" && c.text != "short" && c.text != "channels") {
      why = "sweep-calibrate-fast needs open, short or channels";
      return true;
    }
    const std::string_view span =
        blank == std::string_view::npos ? std::string_view() : Trim(rest.substr(blank));
    // No span at all is allowed and leaves the list empty. Unreadable numbers become a single 0
    // instead, so that the check below runs and refuses them.
    if (!ParseNumbers(span, c.numbers, 2)) c.numbers = {0};
    if (!c.numbers.empty()) CheckFastSpan(c.numbers, "sweep-calibrate-fast", why);
    return true;
  }
  if (word == "sweep") {
    c.kind = Kind::Sweep;
    if (!ParseNumbers(rest, c.numbers, 2)) c.numbers = {};
    CheckSpan(c.numbers, "sweep", why);
    return true;
  }
  if (word == "sweep-calibrate") {
    c.kind = Kind::SweepCalibrate;
    const std::size_t blank = rest.find_first_of(" \t");
    c.text = std::string(rest.substr(0, blank));
    if (c.text != "open" && c.text != "short" && c.text != "channels") {
      why = "sweep-calibrate needs open, short or channels";
      return true;
    }
    const std::string_view span =
        blank == std::string_view::npos ? std::string_view() : Trim(rest.substr(blank));
    // As with the fast variant, {0} marks a bad span, while an empty list lets the runner choose
    // the points.
    if (!ParseNumbers(span, c.numbers, 2)) c.numbers = {0};
    if (!c.numbers.empty()) CheckSpan(c.numbers, "sweep-calibrate", why);
    return true;
  }
  if (word == "sweep-save") {
    c.kind = Kind::SweepSave;
    // The whole rest of the line is the name, so it may contain blanks and needs no quotes.
    c.text = std::string(rest);
    if (rest.empty()) why = "sweep-save needs a file name";
    return true;
  }
  if (word == "sweep-speaker") {
    c.kind = Kind::SweepSpeaker;
    // "lossy" first: the model for real drivers.
    const std::size_t blank = rest.find_first_of(" \t");
    if (rest.substr(0, blank) == "lossy") {
      c.text = "lossy";
      rest = blank == std::string_view::npos ? std::string_view() : Trim(rest.substr(blank));
    }
    // None, one or two numbers pass, each above 0; the runner can therefore use 0 for a value that
    // was not given.
    if (!ParseNumbers(rest, c.numbers) || c.numbers.size() > 2 ||
        (!c.numbers.empty() && !(c.numbers[0] > 0.0)) ||
        (c.numbers.size() == 2 && !(c.numbers[1] > 0.0))) {
      why =
          "sweep-speaker takes nothing, an added mass in grams, or the mass and the cone area "
          "in cm2 (after lossy for the model of real drivers)";
    }
    return true;
  }
  return false;
}

// Writes one to four bytes by the size of the code point: U+03A9 gives 0xCE 0xA9. Surrogates are
// not checked here, DecodeUtf16 has to sort them out before.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::string& text, std::string& error) {
  // An even length is what lets `unit` read the byte after i without another check.
  if (bytes.size() % 2 != 0) {
    error = "the UTF-16 text ends in half a character";
    return false;
  }
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  text.clear();
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    // A high surrogate counts only with a low one after it. D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 2 < bytes.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00), text);
        // Skips the low half; the loop's own step then passes the high one.
        i += 2;
        continue;
      }
    }
    // What is left in this range is half a pair. The byte position adds 2 for the byte order mark
    // that DecodeText has cut off.
    if (u >= 0xD800 && u <= 0xDFFF) {
      error = "the UTF-16 text has a broken character at byte " + std::to_string(i + 2);
      return false;
    }
    AppendUtf8(u, text);
  }
  return true;
}

}  // namespace

bool DecodeText(std::string_view bytes, std::string& text, std::string& error) {
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false, text, error);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true, text, error);
  // Without a UTF-16 mark the bytes are copied as they are; the UTF-8 mark has to go, or it would
  // stick to the first command word.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  text.assign(bytes);
  return true;
}

bool Parse(std::string_view text, const DutCheck& checkDut, std::vector<Command>& commands,
           std::string& error) {
  commands.clear();
  int lineNumber = 0;
  // The line number lets an empty text pass through once; it gives no commands and no error. A
  // line end at the very end of the text starts no further line.
  while (!text.empty() || lineNumber == 0) {
    ++lineNumber;
    const std::size_t eol = text.find('\n');
    const std::string_view raw = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') {
      if (text.empty()) break;
      continue;
    }
    const std::size_t blank = line.find_first_of(" \t");
    // Without a blank the position is npos and the word is the whole line. Command words must be
    // in lower case, unlike the controls of click.
    const std::string_view word = line.substr(0, blank);
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view() : Trim(line.substr(blank));

    Command c;
    c.line = lineNumber;
    std::string why;
    if (word == "click") {
      c.kind = Kind::Click;
      if (rest.empty()) {
        why =
            "click needs a control: R, C, L, calibrate, level, freq, diagnostics, help, "
            "channels, precision-open or precision-short";
      } else if (FindClickTarget(rest) == nullptr) {
        why = "click: unknown control '" + std::string(rest) +
              "' (R, C, L, calibrate, level, freq, diagnostics, help, channels, precision-open, "
              "precision-short)";
      }
      c.text = std::string(rest);
    } else if (word == "dut") {
      c.kind = Kind::Dut;
      c.text = std::string(rest);
      std::string reason;
      // An empty checker means there is no virtual bench. With one, the device is tried out now,
      // so a typing error shows before the first command runs.
      if (!checkDut) {
        why = "dut works only on the virtual bench (--bench)";
      } else if (rest.empty()) {
        why = "dut needs a device, e.g. open, short, R=4.7k, C=100n,esr=0.1, L=10m,r=1";
      } else if (!checkDut(c.text, reason)) {
        why = "dut: " + reason;
      }
    } else if (word == "wait") {
      c.kind = Kind::Wait;
      if (!ParseCount(rest, c.buffers)) {
        why = "wait needs a whole number of buffers, not '" + std::string(rest) + "'";
      }
    } else if (word == "wait-for") {
      c.kind = Kind::WaitFor;
      // The returned bool is not needed, as a failure always fills `why`.
      ParseWaitFor(rest, c, why);
    } else if (word == "quit") {
      c.kind = Kind::Quit;
      if (!rest.empty()) why = "quit takes nothing after it";
    } else if (!ParseSweepCommand(word, rest, c, why)) {
      why = "unknown command '" + std::string(word) +
            "' (click, dut, wait, wait-for, quit, sweep, sweep-calibrate, sweep-save, "
            "sweep-speaker, sweep-fast, sweep-calibrate-fast)";
    }
    // One bad line discards the commands collected so far, so a script is never run in part
    // because of a parse error.
    if (!why.empty()) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      commands.clear();
      return false;
    }
    commands.push_back(std::move(c));
    if (text.empty()) break;
  }
  return true;
}

bool VisibleTextContains(const TMainControls& c, std::string_view text) {
  const TLabel* labels[] = {
      &c.InfoLabel, &c.ExtraLabel,   &c.ResultLabel,   &c.CalLabel,       &c.HelpLabel,
      &c.RLabel,    &c.CLabel,       &c.LLabel,        &c.DiaLabel,       &c.LevelLabel,
      &c.FreqLabel, &c.SpeakerLabel, &c.LineLeftLabel, &c.LineRightLabel, &c.DiagnosticsLabel,
      &c.Label1,    &c.Label2,       &c.Label3};
  for (const TLabel* l : labels) {
    // A label counts as hidden when it starts below the client area, even if it is marked visible.
    if (!l->Visible || l->Bounds.Top >= c.ClientHeight) continue;
    if (l->Caption.find(text) != std::string::npos) return true;
  }
  return false;
}

Runner::Runner(TMainForm& form, std::vector<Command> commands, DutSetter setDut)
    : form_(form), commands_(std::move(commands)), setDut_(std::move(setDut)) {}

// False has two meanings: still waiting, or given up. In the second case status_ is TimedOut,
// which Advance tells apart by looking at it.
bool Runner::WaitIsOver(const Command& c) {
  if (c.kind == Kind::Sweep || c.kind == Kind::SweepCalibrate || c.kind == Kind::SweepFast ||
      c.kind == Kind::SweepCalibrateFast) {
    return Sweep == nullptr || !Sweep->Running();
  }
  const int64_t passed = form_.BuffersHandled() - waitStart_;
  if (c.kind == Kind::Wait) return passed >= c.buffers;
  if (c.kind == Kind::Dut) return passed >= kBuffersAfterDutChange;
  // The text is looked for before the limit is tested, so one that appears with the last allowed
  // buffer still counts as seen.
  if (VisibleTextContains(form_.Controls(), c.text)) return true;
  if (c.buffers >= 0 && passed >= c.buffers) {
    status_ = Status::TimedOut;
    message_ = "line " + std::to_string(c.line) + ": wait-for \"" + c.text + "\": not seen in " +
               std::to_string(c.buffers) + " buffers";
  }
  return false;
}

// False stops the script, with the reason in status_. A command that takes time sets waiting_ and
// returns true.
bool Runner::Execute(const Command& c) {
  switch (c.kind) {
    // The lookup is not tested for nullptr because Parse has refused unknown controls.
    case Kind::Click:
      (form_.*FindClickTarget(c.text)->handler)();
      return true;
    case Kind::Dut: {
      std::string reason;
      if (setDut_ && !setDut_(c.text, reason)) {
        status_ = Status::Failed;
        message_ = "line " + std::to_string(c.line) + ": dut: " + reason;
        return false;
      }
      // Buffers recorded before the change are still on their way; a person
      // takes that long to change the component before clicking on.
      waiting_ = true;
      // Taken after the device was changed, so only buffers handled from then on count towards the
      // wait.
      waitStart_ = form_.BuffersHandled();
      return true;
    }
    case Kind::Wait:
    case Kind::WaitFor:
      waiting_ = true;
      waitStart_ = form_.BuffersHandled();
      return true;
    case Kind::Quit:
      status_ = Status::Quit;
      return false;
    case Kind::Sweep:
    case Kind::SweepCalibrate:
    case Kind::SweepSave:
    case Kind::SweepSpeaker:
    case Kind::SweepFast:
    case Kind::SweepCalibrateFast:
      return ExecuteSweep(c);
  }
  return true;
}

bool Runner::ExecuteSweep(const Command& c) {
  // Returns false itself, so that a failing branch can report and leave in one statement.
  const auto fail = [&](const std::string& why) {
    status_ = Status::Failed;
    message_ = "line " + std::to_string(c.line) + ": " + why;
    return false;
  };
  if (Sweep == nullptr) return fail("sweeps are not available here");
  std::string error;
  switch (c.kind) {
    case Kind::Sweep:
      // Set before Start and on every sweep, so the averages of an earlier command do not carry
      // over.
      Sweep->averages =
          c.numbers.size() == 4 ? static_cast<int>(c.numbers[3]) : sweep::kDefaultAverages;
      if (!Sweep->Start(sweep::Run::kMeasure, static_cast<int>(c.numbers[0]),
                        static_cast<int>(c.numbers[1]), static_cast<int>(c.numbers[2]), error)) {
        return fail("sweep: " + error);
      }
      waiting_ = true;
      return true;
    case Kind::SweepCalibrate: {
      const sweep::Run run = c.text == "open"    ? sweep::Run::kOpen
                             : c.text == "short" ? sweep::Run::kShort
                                                 : sweep::Run::kChannels;
      bool started = false;
      Sweep->averages =
          c.numbers.size() == 4 ? static_cast<int>(c.numbers[3]) : sweep::kDefaultAverages;
      // The points come from the first source that has some: the command, the last sweep, the
      // calibration already held, then the defaults. After a sweep, a calibration without a span
      // thus covers that sweep's points.
      if (c.numbers.size() >= 3) {
        started = Sweep->Start(run, static_cast<int>(c.numbers[0]), static_cast<int>(c.numbers[1]),
                               static_cast<int>(c.numbers[2]), error);
      } else if (!Sweep->LastPoints().empty()) {
        started = Sweep->Start(run, Sweep->LastPoints(), error);
      } else if (!Sweep->Calibration().points.empty()) {
        started = Sweep->Start(run, Sweep->Calibration().points, error);
      } else {
        started = Sweep->Start(run, sweep::kDefaultFromHz, sweep::kDefaultToHz,
                               sweep::kDefaultPoints, error);
      }
      if (!started) return fail("sweep-calibrate: " + error);
      // Set only after a successful start, since WaitIsOver would take a sweep that is not running
      // for a finished one.
      waiting_ = true;
      return true;
    }
    case Kind::SweepFast:
    case Kind::SweepCalibrateFast: {
      const bool measure = c.kind == Kind::SweepFast;
      const sweep::Run run = measure             ? sweep::Run::kMeasure
                             : c.text == "open"  ? sweep::Run::kOpen
                             : c.text == "short" ? sweep::Run::kShort
                                                 : sweep::Run::kChannels;
      const double seconds = c.numbers.size() == 4 ? c.numbers[3] : sweep::kDefaultFastSeconds;
      // Only a calibration can come without a span, as Parse demands one for sweep-fast; the
      // controller then picks the points itself.
      const bool started = c.numbers.size() >= 3
                               ? Sweep->StartFast(run, static_cast<int>(c.numbers[0]),
                                                  static_cast<int>(c.numbers[1]),
                                                  static_cast<int>(c.numbers[2]), seconds, error)
                               : Sweep->StartFast(run, seconds, error);
      if (!started)
        return fail(std::string(measure ? "sweep-fast: " : "sweep-calibrate-fast: ") + error);
      waiting_ = true;
      return true;
    }
    case Kind::SweepSave:
      // Saving ends within the call, so unlike a sweep it sets no wait.
      if (!Sweep->Save(c.text, error)) return fail("sweep-save: " + error);
      return true;
    case Kind::SweepSpeaker: {
      const double mass = c.numbers.empty() ? 0.0 : c.numbers[0];
      const double sd = c.numbers.size() > 1 ? c.numbers[1] : 0.0;
      const bool fitted = c.text == "lossy" ? Sweep->FitDriver(mass, sd, error)
                                            : Sweep->FitSpeaker(mass, sd, error);
      if (!fitted) return fail("sweep-speaker: " + error);
      // The callback is optional; without it the fit is still made and only its notes go
      // unreported.
      if (Say) {
        for (const auto& [name, value] : Sweep->Notes()) Say("speaker " + name + " = " + value);
      }
      return true;
    }
    default:
      return true;
  }
}

// Never blocks: it returns at the first wait that is not over. Once the status has left Running,
// further calls do nothing and return it again.
Runner::Status Runner::Advance() {
  while (status_ == Status::Running) {
    if (waiting_) {
      const Command& c = commands_[next_];
      if (!WaitIsOver(c)) {
        // Without recording no buffer would arrive and the wait might never end. The status is
        // tested first to keep the message of a wait-for that has just run out.
        if (status_ == Status::Running && form_.WaveIn() == nullptr) {
          status_ = Status::TimedOut;
          message_ = "line " + std::to_string(c.line) +
                     ": waiting for buffers, but the sound card is not recording";
        }
        break;
      }
      waiting_ = false;
      // A waiting command is passed only here, when its wait is over; the loop then goes on with
      // the next one in the same call.
      ++next_;
      continue;
    }
    if (next_ >= commands_.size()) {
      status_ = Status::Finished;
      break;
    }
    const Command& c = commands_[next_];
    const bool goOn = Execute(c);
    // Called after every executed command, also after quit or a failure, and before the loop is
    // left.
    if (AfterCommand) AfterCommand();
    if (!goOn) break;
    if (!waiting_) ++next_;
  }
  return status_;
}

}  // namespace script
