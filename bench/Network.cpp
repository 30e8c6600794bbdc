/*
 * Reads a network description by recursive descent and builds a tree of nodes that compute a
 * complex impedance at a given frequency. Leaves are single components, a loudspeaker model or a
 * measured curve; inner nodes join their parts in series or in parallel. The parser cuts the text
 * at the operators and gives single components back to ParseDut, which had passed the whole text
 * here. Nodes are held through shared pointers to const, so copies of a Dut share one tree. The
 * first error ends the parse.
 */
#include "bench/Network.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "bench/Dut.h"
#include "platform/CurveFile.h"
#include "platform/TextParts.h"

namespace bench {
namespace {

using text::Quoted;
using text::Trim;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
using Z = std::complex<double>;

// A leaf with its own copy of one component. The leads are left out, since LoadImpedance adds them
// once around the whole network.
class Element final : public Network {
 public:
  explicit Element(const Dut& dut) : dut_(dut) {}
  Z Impedance(double hz) const override { return ComponentImpedance(dut_, hz); }

 private:
  Dut dut_;
};

// Adds impedances in series and admittances in parallel: R=100|R=100 sums 0.01 + 0.01 and returns
// 1 / 0.02 = 50 ohm.
class Combination final : public Network {
 public:
  Combination(bool parallel, std::vector<std::shared_ptr<const Network>> parts)
      : parallel_(parallel), parts_(std::move(parts)) {}
  Z Impedance(double hz) const override {
    if (!parallel_) {
      Z sum = 0.0;
      for (const auto& p : parts_) {
        const Z z = p->Impedance(hz);
        // One open part opens the whole chain. Returning at once gives the form that other nodes
        // test for and keeps infinity out of the sum.
        if (std::isinf(z.real())) return {kInfinity, 0.0};
        sum += z;
      }
      return sum;
    }
    Z admittance = 0.0;
    for (const auto& p : parts_) {
      const Z z = p->Impedance(hz);
      if (std::isinf(z.real())) continue;  // an open branch carries nothing
      if (z == 0.0) return 0.0;            // a short across everything
      admittance += 1.0 / z;
    }
    if (admittance == 0.0) return {kInfinity, 0.0};
    return 1.0 / admittance;
  }

 private:
  bool parallel_;
  std::vector<std::shared_ptr<const Network>> parts_;
};

// In ohm, henry, hertz and kilograms; `mass` is added to the moving mass `mms`, 0 for none.
struct SpeakerModel {
  double re = 0.0, le = 0.0, fs = 0.0, qms = 0.0, qes = 0.0, mms = 0.0, mass = 0.0;
};

class Speaker final : public Network {
 public:
  explicit Speaker(const SpeakerModel& m) : m_(m) {
    double fs = m.fs, qms = m.qms, qes = m.qes;
    if (m.mass > 0.0) {
      // Added mass lowers the resonance and raises both Q values by one factor. With mms 10 g and
      // mass 30 g, k = sqrt(10 / 40) = 0.5: fs 50 becomes 25, qms 4 becomes 8 and qes 0.5 becomes
      // 1. SpeakerElement demands mms with a mass above 0, because k = 0 would be a divisor here.
      const double k = std::sqrt(m.mms / (m.mms + m.mass));
      fs *= k;
      qms /= k;
      qes /= k;
    }
    fs_ = fs;
    qms_ = qms;
    // The mass cancels out of qms / qes. For re 6, qms 4 and qes 0.5 this is 48 ohm.
    res_ = m.re * qms / qes;
  }
  Z Impedance(double hz) const override {
    // A resonance peak: at hz = fs_ the bracket is 0 and the full res_ appears, and to either side
    // the growing reactive term shrinks it. hz is a divisor, so it must be above 0.
    const Z motional = res_ / Z(1.0, qms_ * (hz / fs_ - fs_ / hz));
    return Z(m_.re, 2.0 * std::numbers::pi * hz * m_.le) + motional;
  }

 private:
  SpeakerModel m_;
  double fs_ = 0.0, qms_ = 0.0, res_ = 0.0;
};

// The band of the bench's tone: a measured curve must cover it.
constexpr double kToneLowHz = 20.0;
constexpr double kToneHighHz = 20000.0;

// A measured impedance curve, between its points interpolated in log
// frequency (|Z| in log, the phase linearly). The parser made sure that it
// covers the tone's band; a frequency past its ends (only the ALSA device's
// estimate of a tone can be one) takes the value at the end.
class MeasuredCurve final : public Network {
 public:
  explicit MeasuredCurve(std::vector<curvefile::CurvePoint> points) : points_(std::move(points)) {}
  Z Impedance(double hz) const override {
    if (!(hz > points_.front().hz)) return points_.front().z;
    if (!(hz < points_.back().hz)) return points_.back().z;
    Z z = points_.front().z;
    std::string why;
    curvefile::InterpolateCurve(points_, hz, z, why);
    return z;
  }

 private:
  std::vector<curvefile::CurvePoint> points_;
};

// `prefix` must be in lower case: only `s` is folded, and only its ASCII letters.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A plain positive number with an optional unit word ("48", "48Hz").
bool PlainNumber(std::string_view text, std::string_view unit, double& out) {
  text = Trim(text);
  if (!unit.empty() && text.size() > unit.size() &&
      StartsWithNoCase(text.substr(text.size() - unit.size()), unit)) {
    text = Trim(text.substr(0, text.size() - unit.size()));
  }
  // The number must fill the text: "48x" fails, yet `out` has been written by then, so callers
  // must test the result before using it. They also check the sign. isfinite turns away the "inf"
  // and "nan" that from_chars accepts.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() &&
         std::isfinite(out);
}

// Grams: "12g", "12 g", "0.012kg", "12000mg".
bool Grams(std::string_view text, double& kilograms) {
  text = Trim(text);
  double factor = 1e-3;
  // The two-letter units go first, because a test for a bare g would cut "12kg" to "12k". Without
  // a unit the number counts as grams: "12" gives 0.012.
  if (text.size() > 2 && StartsWithNoCase(text.substr(text.size() - 2), "kg")) {
    factor = 1.0;
    text.remove_suffix(2);
  } else if (text.size() > 2 && StartsWithNoCase(text.substr(text.size() - 2), "mg")) {
    factor = 1e-6;
    text.remove_suffix(2);
  } else if (text.size() > 1 && (text.back() == 'g' || text.back() == 'G')) {
    text.remove_suffix(1);
  }
  double v = 0.0;
  if (!PlainNumber(text, "", v)) return false;
  kilograms = v * factor;
  return true;
}

// The '+' of "1e+3" belongs to the number, not to a series connection.
bool IsExponentSign(std::string_view text, size_t at) {
  // In "R=1e+3" the sign is at index 4, after 'e' at 3 and a digit at 2. The first condition keeps
  // both lookups inside the text.
  return at >= 2 && (text[at - 1] == 'e' || text[at - 1] == 'E') && text[at - 2] >= '0' &&
         text[at - 2] <= '9';
}

// Series joins Parallels at '+', and Parallel joins Factors at '|', so '|' binds tighter:
// R=10+C=1u|R=50 is 10 ohm in series with a parallel pair. A parenthesis leads from Factor back to
// Series. An object serves one parse, since pos_ and depth_ are not reset, and the caller's text
// and error string must outlive it.
class Parser {
 public:
  Parser(std::string_view text, std::string& error) : text_(text), error_(error) {}

  bool Parse(std::shared_ptr<const Network>& out) {
    std::shared_ptr<const Network> n;
    if (!Series(n)) return false;
    SkipSpace();
    if (pos_ != text_.size()) {
      if (text_[pos_] == ')') return Fail("a \")\" without its \"(\" at " + Rest());
      return Fail("unexpected " + Rest());
    }
    out = std::move(n);
    return true;
  }

 private:
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }
  std::string Rest() const { return Quoted(text_.substr(pos_)); }
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  bool Series(std::shared_ptr<const Network>& out) {
    // Starts with one null slot for the first operand to fill. A lone part is passed on without a
    // Combination around it.
    std::vector<std::shared_ptr<const Network>> parts(1);
    if (!Parallel(parts.back())) return false;
    SkipSpace();
    while (pos_ < text_.size() && text_[pos_] == '+') {
      ++pos_;
      parts.emplace_back();
      if (!Parallel(parts.back())) return false;
      SkipSpace();
    }
    out = parts.size() == 1 ? parts.front() : std::make_shared<Combination>(false, parts);
    return true;
  }

  bool Parallel(std::shared_ptr<const Network>& out) {
    std::vector<std::shared_ptr<const Network>> parts(1);
    if (!Factor(parts.back())) return false;
    SkipSpace();
    while (pos_ < text_.size() && text_[pos_] == '|') {
      ++pos_;
      // A third bar is not skipped; Factor then reports a missing component.
      if (pos_ < text_.size() && text_[pos_] == '|') ++pos_;  // "||" reads as "|"
      parts.emplace_back();
      if (!Factor(parts.back())) return false;
      SkipSpace();
    }
    out = parts.size() == 1 ? parts.front() : std::make_shared<Combination>(true, parts);
    return true;
  }

  bool Factor(std::shared_ptr<const Network>& out) {
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("a component is missing at the end of the network");
    if (text_[pos_] == '(') {
      // Each level is a call: a limit keeps a hostile text from using up the stack.
      if (++depth_ > kMaxDepth) return Fail("parentheses nested more than 32 deep");
      ++pos_;
      if (!Series(out)) return false;
      // Counts nesting, not the number of groups: "(R=1)+(R=2)" stays at depth 1. A failure skips
      // this step, but it ends the parse anyway.
      --depth_;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ')') return Fail("a \"(\" is not closed");
      ++pos_;
      return true;
    }
    if (StartsWithNoCase(text_.substr(pos_), "speaker")) return SpeakerElement(out);
    if (StartsWithNoCase(text_.substr(pos_), "curve")) return CurveElement(out);
    // Commas do not stop the scan, so "C=1u,esr=2|R=50" passes "C=1u,esr=2" to ParseDut in one
    // piece.
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '|' && text_[pos_] != '(' && text_[pos_] != ')' &&
           (text_[pos_] != '+' || IsExponentSign(text_, pos_))) {
      ++pos_;
    }
    const std::string_view part = Trim(text_.substr(start, pos_ - start));
    if (part.empty()) return Fail("a component is missing before " + Rest());
    Dut dut;
    std::string why;
    if (!ParseDut(part, dut, why)) return Fail(why);
    out = std::make_shared<Element>(dut);
    return true;
  }

  bool SpeakerElement(std::shared_ptr<const Network>& out) {
    const size_t start = pos_;
    pos_ += 7;  // "speaker"
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '(') {
      return Fail(
          "speaker needs its parameters in parentheses: speaker(re=..,le=..,fs=..,"
          "qms=..,qes=..)");
    }
    const size_t open = ++pos_;
    while (pos_ < text_.size() && text_[pos_] != ')') ++pos_;
    if (pos_ >= text_.size())
      return Fail("the \"(\" of " + Quoted(text_.substr(start)) + " is not closed");
    const std::string_view body = text_.substr(open, pos_ - open);
    ++pos_;
    SpeakerModel m;
    // Indexed by `slot`. The first five slots must follow the order of kRequired below; 5 is mms
    // and 6 is mass.
    bool seen[7] = {};
    std::string_view rest = body;
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view item = Trim(rest.substr(0, comma));
      const size_t eq = item.find('=');
      if (item.empty() || eq == std::string_view::npos) {
        return Fail("speaker parameter " + Quoted(item) + " is not NAME=VALUE");
      }
      const std::string_view key = Trim(item.substr(0, eq)), value = Trim(item.substr(eq + 1));
      bool ok = false;
      int slot = -1;
      Dut probe;
      std::string why;
      // Names match in lower case only, unlike the word "speaker". re and le borrow ParseDut,
      // which brings its prefixes, units and limits.
      if (key == "re") {
        slot = 0;
        ok = ParseDut(std::string("R=") + std::string(value), probe, why);
        m.re = probe.value;
      } else if (key == "le") {
        slot = 1;
        // Zero is taken here because ParseDut refuses "L=0", while a speaker may be described
        // without coil inductance.
        double zero = 0.0;
        if (PlainNumber(value, "", zero) && zero == 0.0) {
          ok = true;
          m.le = 0.0;
        } else {
          ok = ParseDut(std::string("L=") + std::string(value), probe, why);
          m.le = probe.value;
        }
      } else if (key == "fs") {
        slot = 2;
        ok = PlainNumber(value, "hz", m.fs) && m.fs > 0.0;
      } else if (key == "qms") {
        slot = 3;
        ok = PlainNumber(value, "", m.qms) && m.qms > 0.0;
      } else if (key == "qes") {
        slot = 4;
        ok = PlainNumber(value, "", m.qes) && m.qes > 0.0;
      } else if (key == "mms") {
        slot = 5;
        ok = Grams(value, m.mms) && m.mms > 0.0;
      } else if (key == "mass") {
        slot = 6;
        ok = Grams(value, m.mass) && m.mass >= 0.0;
      } else {
        return Fail("unknown speaker parameter " + Quoted(key) +
                    " (expected re, le, fs, qms, qes, mms, mass)");
      }
      if (!ok) return Fail("bad value " + Quoted(value) + " for speaker parameter " + Quoted(key));
      if (seen[slot]) return Fail("speaker parameter " + Quoted(key) + " given twice");
      seen[slot] = true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    static const char* const kRequired[] = {"re", "le", "fs", "qms", "qes"};
    for (int i = 0; i < 5; ++i) {
      if (!seen[i]) return Fail(std::string("speaker needs ") + kRequired[i] + "=");
    }
    if (m.fs >= 20000.0) return Fail("speaker fs must lie below 20000 Hz");
    if (seen[6] && m.mass > 0.0 && !seen[5]) {
      return Fail("speaker mass= needs the moving mass mms= as well");
    }
    out = std::make_shared<Speaker>(m);
    return true;
  }

  // curve(FILE): the file is read now, once, and must cover the tone's band.
  bool CurveElement(std::shared_ptr<const Network>& out) {
    const size_t start = pos_;
    pos_ += 5;  // "curve"
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '(') {
      return Fail("curve needs its file in parentheses: curve(FILE.zma)");
    }
    const size_t open = ++pos_;
    while (pos_ < text_.size() && text_[pos_] != ')') ++pos_;
    if (pos_ >= text_.size()) {
      return Fail("the \"(\" of " + Quoted(text_.substr(start)) + " is not closed");
    }
    // The path runs to the first ")", so a file name cannot contain one, but '+' and '|' are
    // allowed.
    const std::string path(Trim(text_.substr(open, pos_ - open)));
    ++pos_;
    if (path.empty()) return Fail("curve needs a file: curve(FILE.zma)");
    std::vector<curvefile::CurvePoint> points;
    std::string why;
    if (!curvefile::ReadCurveFile(path, points, why)) return Fail(why);
    // Relies on points in rising order. A curve from 10 to 22000 Hz passes; one that starts at 25
    // Hz is refused.
    if (!(points.front().hz <= kToneLowHz && points.back().hz >= kToneHighHz)) {
      return Fail(path + " covers " + curvefile::ShortestNumber(points.front().hz) + " .. " +
                  curvefile::ShortestNumber(points.back().hz) +
                  " Hz, but the bench's tone needs 20 .. 20000 Hz");
    }
    out = std::make_shared<MeasuredCurve>(std::move(points));
    return true;
  }

  static constexpr int kMaxDepth = 32;
  std::string_view text_;
  std::string& error_;
  // Next unread character. It must not pass text_.size(), as substr in Rest() throws beyond the
  // end.
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

bool IsNetworkText(std::string_view text) {
  text = Trim(text);
  if (StartsWithNoCase(text, "speaker") || StartsWithNoCase(text, "curve")) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Must agree with the stops in Factor: a piece cut there holds none of these operators, so
    // ParseDut treats it as a single component and the mutual calls end. A leading '+' is left to
    // the component parser.
    if (c == '|' || c == '(' || c == ')' || (c == '+' && i > 0 && !IsExponentSign(text, i))) {
      return true;
    }
  }
  return false;
}

bool ParseNetwork(std::string_view text, std::shared_ptr<const Network>& out, std::string& error) {
  return Parser(Trim(text), error).Parse(out);
}

}  // namespace bench
