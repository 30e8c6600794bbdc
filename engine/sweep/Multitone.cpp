/*
 * Designs a periodic sum of cosines whose tones fall on exact transform lines, and reads their
 * left/right ratios back from captured periods. PlanMultitone chooses the tone lines, free noise
 * lines, phases and amplitude, and MultitoneSamples renders that plan as 16-bit samples.
 * MultitoneAverage needs Reset with the same plan, then one Add per period, before Readings has
 * anything to report. Calibration tables run parallel to the plan's lines, which is why Fits
 * compares period, rate and lines before they are used; Format and Parse carry them as text.
 */
#include "engine/sweep/Multitone.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string_view>

#include "fourier/Fourier.h"

namespace sweep {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMainsReach = 1.5;  // lines either side of a mains harmonic
constexpr int kNoiseReach = 8;       // how far from a tone its noise lines may lie
constexpr int kNoiseLinesEachSide = 2;

// from_chars takes no leading plus sign, so it is removed first. The whole word must be used up,
// which refuses "1.5x", and the finite test refuses "inf" and "nan", which from_chars does accept.
bool ParseNumber(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// The words are views into `line` and last only as long as its text. Counting the carriage return
// as a space lets files with CRLF line ends read the same.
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

}  // namespace

bool IsMainsLine(int line, double binWidth) {
  const double hz = line * binWidth;
  for (const double mains : {50.0, 60.0}) {
    const double harmonic = std::round(hz / mains);
    // Frequencies that round to harmonic 0 are excluded, or the lines next to DC would count as
    // mains.
    if (harmonic >= 1.0 && std::fabs(hz - harmonic * mains) <= kMainsReach * binWidth) return true;
  }
  return false;
}

std::vector<double> NewmanPhases(size_t count) {
  std::vector<double> phases(count, 0.0);
  const double m = static_cast<double>(count);
  for (size_t i = 0; i < count; ++i) {
    const double k = static_cast<double>(i);
    // The phase is folded into -pi..pi. Four tones get 0, pi/4, pi and 9 pi/4, the last folded to
    // pi/4.
    phases[i] = std::remainder(std::numbers::pi * k * k / m, kTwoPi);
  }
  return phases;
}

// The plan is built in a local and moved out only on success, so a failure leaves the caller's
// plan unchanged.
bool PlanMultitone(int fromHz, int toHz, int points, double sampleRate, int periodFrames,
                   MultitonePlan& plan, std::string& error) {
  if (!CheckSpan(fromHz, toHz, points, error)) return false;
  if (!(sampleRate > 2.0 * toHz) || periodFrames < 64) {
    error = "the card's rate cannot carry tones up to " + std::to_string(toHz) + " Hz";
    return false;
  }
  MultitonePlan p;
  p.periodFrames = periodFrames;
  p.sampleRate = sampleRate;
  const double bin = p.BinWidth();
  const int first = static_cast<int>(std::ceil(fromHz / bin));
  const int last = std::min(static_cast<int>(std::floor(toHz / bin)), periodFrames / 2 - 2);
  const double span = std::log(static_cast<double>(toHz) / fromHz);
  // With -2 the spacing rule gives 0 for the first tone, so `first` alone sets its lower limit.
  int previous = -2;
  for (int i = 0; i < points; ++i) {
    // Equal steps in the logarithm, with both ends included; this needs at least two points.
    const double target = fromHz * std::exp(span * i / (points - 1));
    const int lowest = std::max(previous + 2, first);
    int line = std::max(static_cast<int>(std::lround(target / bin)), lowest);
    while (line <= last && IsMainsLine(line, bin)) ++line;
    if (line > last) {  // at the top of the span: the allowed line below
      line = last;
      while (line >= lowest && IsMainsLine(line, bin)) --line;
    }
    // The downward walk can end below the lowest line allowed, meaning no place is left above the
    // previous tone. The message counts the tones already placed.
    if (line < lowest || line > last) {
      error = "only " + std::to_string(p.lines.size()) + " tones fit between " +
              std::to_string(fromHz) + " and " + std::to_string(toHz) +
              " Hz (a free line between tones, none at the mains harmonics)";
      return false;
    }
    p.lines.push_back(line);
    previous = line;
  }
  // The free lines: between and just beside the tones, away from the mains.
  const int low = std::max(1, p.lines.front() - kNoiseReach);
  // The limits 1 and half the period minus 1 keep DC and the half-rate line out of the noise.
  const int high = std::min(periodFrames / 2 - 1, p.lines.back() + kNoiseReach);
  // Both the tone lines and the candidates rise, so one index moving forward finds the tones to
  // skip.
  size_t next = 0;
  for (int line = low; line <= high; ++line) {
    while (next < p.lines.size() && p.lines[next] < line) ++next;
    if (next < p.lines.size() && p.lines[next] == line) continue;
    if (!IsMainsLine(line, bin)) p.noiseLines.push_back(line);
  }
  p.phases = NewmanPhases(p.lines.size());
  const std::vector<double> sum = MultitoneSum(p, p.phases);
  double peak = 0.0;
  for (const double v : sum) peak = std::max(peak, std::fabs(v));
  p.crestFactor = CrestFactor(sum);
  // The amplitude follows from the peak of this very sum, not from an estimate. For 61 tones with
  // a crest factor of 3.98 the rms is sqrt(61 / 2) = 5.52 and the peak about 22, so each tone gets
  // 29196 / 22, about 1330 sample units.
  p.amplitude = kPeakFraction * 32768.0 / peak;
  plan = std::move(p);
  return true;
}

std::vector<double> MultitoneSum(const MultitonePlan& plan, const std::vector<double>& phases) {
  const int n = plan.periodFrames;
  std::vector<double> sum(n, 0.0);
  std::vector<double> cosine(n);
  for (int j = 0; j < n; ++j) cosine[j] = std::cos(kTwoPi * j / n);  // one cycle, by index
  for (size_t t = 0; t < plan.lines.size(); ++t) {
    // cos(2 pi k j / n + phi) = cos(phi) cos(2 pi (k j mod n) / n) - sin(phi) sin(...):
    // the angle's index is taken modulo n, so every sample is exact to rounding.
    const double c = std::cos(phases[t]), s = std::sin(phases[t]);
    // 64 bits hold the product k j for long periods too: with 1 << 20 frames it can come close to
    // 2^39.
    const int64_t k = plan.lines[t];
    for (int j = 0; j < n; ++j) {
      const int64_t at = (k * j) % n;
      const double cj = cosine[at];
      // Three quarters of a cycle forward equals a quarter back. With n = 16384 and at = 4096 (90
      // degrees) the index wraps to 0 and gives 1. The shift is exact only when n is a multiple of
      // 4.
      const double sj = cosine[(at + 3 * n / 4) % n];  // sin(x) = cos(x - pi/2)
      sum[j] += c * cj - s * sj;
    }
  }
  return sum;
}

std::vector<int16_t> MultitoneSamples(const MultitonePlan& plan) {
  const std::vector<double> sum = MultitoneSum(plan, plan.phases);
  std::vector<int16_t> samples(sum.size());
  for (size_t j = 0; j < sum.size(); ++j) {
    // A plan from PlanMultitone peaks near 29196 and never reaches these limits. They matter for a
    // plan with a larger amplitude, since converting an out-of-range double to int16_t is
    // undefined.
    const double v = std::clamp(std::round(sum[j] * plan.amplitude), -32768.0, 32767.0);
    samples[j] = static_cast<int16_t>(v);
  }
  return samples;
}

double CrestFactor(const std::vector<double>& signal) {
  double peak = 0.0, power = 0.0;
  for (const double v : signal) {
    peak = std::max(peak, std::fabs(v));
    power += v * v;
  }
  // An empty or silent signal has no rms to divide by and reports 0. One whole cycle of a sine
  // gives sqrt(2).
  if (signal.empty() || power == 0.0) return 0.0;
  return peak / std::sqrt(power / static_cast<double>(signal.size()));
}

bool FastCalibration::Fits(const MultitonePlan& plan) const {
  // The rate is compared exactly, so a table read from text fits again only if its rate reads back
  // as the same double.
  return periodFrames == plan.periodFrames && sampleRate == plan.sampleRate && lines == plan.lines;
}

// A table that already fits is kept, so the channel, open and short runs of one excitation build
// up in the same table.
void FastCalibration::UsePlan(const MultitonePlan& plan) {
  if (Fits(plan)) return;
  *this = FastCalibration{};
  periodFrames = plan.periodFrames;
  sampleRate = plan.sampleRate;
  lines = plan.lines;
  // Zero admittance, zero impedance and a ratio of 1 are the neutral values: they correct nothing
  // until a run replaces them.
  openAdmittance.assign(lines.size(), Complex(0.0, 0.0));
  shortImpedance.assign(lines.size(), Complex(0.0, 0.0));
  channelRatio.assign(lines.size(), Complex(1.0, 0.0));
}

// The six numbers are written whatever the flags say; the header's flags alone tell which of them
// count. Without any flag set nothing is written.
std::string FormatFastCalibration(const FastCalibration& c) {
  if (c.lines.empty() || c.Empty()) return "";
  std::ostringstream out;
  out << "sweep_fast_calibration " << c.periodFrames << ' ' << FormatNumber(c.sampleRate) << ' '
      << c.lines.size() << ' ' << (c.hasOpen ? 1 : 0) << ' ' << (c.hasShort ? 1 : 0) << ' '
      << (c.hasChannels ? 1 : 0) << '\n';
  for (size_t i = 0; i < c.lines.size(); ++i) {
    out << "sweep_fast_line " << c.lines[i] << ' ' << FormatNumber(c.openAdmittance[i].real())
        << ' ' << FormatNumber(c.openAdmittance[i].imag()) << ' '
        << FormatNumber(c.shortImpedance[i].real()) << ' '
        << FormatNumber(c.shortImpedance[i].imag()) << ' ' << FormatNumber(c.channelRatio[i].real())
        << ' ' << FormatNumber(c.channelRatio[i].imag()) << '\n';
  }
  return out.str();
}

// Reads into a local table that replaces the caller's only at the end, so an error leaves the old
// calibration in place. Text without a header line succeeds and gives an empty table.
bool ParseFastCalibration(const std::string& text, FastCalibration& calibration,
                          std::string& error) {
  FastCalibration read;
  size_t expected = 0;
  bool seenHeader = false;
  std::string_view rest(text);
  int number = 0;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Blank and foreign lines are counted too, so the number in a message matches the line in the
    // text.
    ++number;
    const auto words = Words(line);
    if (words.empty()) continue;
    const auto bad = [&](const char* what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (words[0] == "sweep_fast_calibration") {
      double v[6];
      bool ok = words.size() == 7;
      for (int i = 0; ok && i < 6; ++i) ok = ParseNumber(words[i + 1], v[i]);
      // `ok` is tested first because v is only partly filled after a failed parse. The range
      // checks come before the casts below, as a double outside int's range must not be converted.
      if (!ok || v[0] < 64 || v[0] > 1 << 20 || v[0] != std::floor(v[0]) || !(v[1] > 0.0) ||
          v[2] < 1 || v[2] > kMaxPoints || v[2] != std::floor(v[2])) {
        return bad(
            "a sweep_fast_calibration line needs a period, a rate, a line count and three flags");
      }
      seenHeader = true;
      read.periodFrames = static_cast<int>(v[0]);
      read.sampleRate = v[1];
      expected = static_cast<size_t>(v[2]);
      read.hasOpen = v[3] != 0;
      read.hasShort = v[4] != 0;
      read.hasChannels = v[5] != 0;
      continue;
    }
    if (words[0] != "sweep_fast_line") continue;
    if (!seenHeader) return bad("a sweep_fast_line line before the sweep_fast_calibration line");
    double v[7];
    bool ok = words.size() == 8;
    for (int i = 0; ok && i < 7; ++i) ok = ParseNumber(words[i + 1], v[i]);
    if (!ok) return bad("a sweep_fast_line line needs a line and six finite numbers");
    // Strictly rising lines rule out duplicates and match the order PlanMultitone produces, which
    // Fits relies on when it compares the lists.
    if (v[0] < 1 || v[0] >= read.periodFrames / 2 || v[0] != std::floor(v[0]) ||
        (!read.lines.empty() && v[0] <= read.lines.back())) {
      return bad("the multitone's calibration lines must rise inside the period's band");
    }
    read.lines.push_back(static_cast<int>(v[0]));
    read.openAdmittance.emplace_back(v[1], v[2]);
    read.shortImpedance.emplace_back(v[3], v[4]);
    read.channelRatio.emplace_back(v[5], v[6]);
  }
  // Catches a table that was cut short or has extra lines, which would otherwise read without an
  // error.
  if (seenHeader && read.lines.size() != expected) {
    error = "the multitone's calibration lists " + std::to_string(expected) + " lines but holds " +
            std::to_string(read.lines.size());
    return false;
  }
  calibration = std::move(read);
  return true;
}

void MultitoneAverage::Reset(const MultitonePlan& plan) {
  plan_ = plan;
  periods_ = 0;
  const size_t tones = plan.lines.size();
  ratioSum_.assign(tones, Complex(0.0, 0.0));
  toneLeft_.assign(tones, 0.0);
  toneRight_.assign(tones, 0.0);
  noiseLeft_.assign(plan.noiseLines.size(), 0.0);
  noiseRight_.assign(plan.noiseLines.size(), 0.0);
  rightLines_.assign(tones, Complex(0.0, 0.0));
  re_.assign(plan.periodFrames, 0.0);  // once per sweep, never per period
  im_.assign(plan.periodFrames, 0.0);
  // Each tone's noise: the nearest free lines below it and above it.
  beside_.assign(tones, {});
  // beside_ holds indices into the noise lines, not line numbers, so that Readings can address the
  // noise sums directly.
  const std::vector<int>& free = plan.noiseLines;
  for (size_t t = 0; t < tones; ++t) {
    const int k = plan.lines[t];
    const auto above = std::upper_bound(free.begin(), free.end(), k);
    for (auto f = above; f != free.end() && f - above < kNoiseLinesEachSide; ++f) {
      if (*f - k <= kNoiseReach) beside_[t].push_back(static_cast<int>(f - free.begin()));
    }
    for (auto f = above; f != free.begin() && above - f < kNoiseLinesEachSide; --f) {
      if (k - *(f - 1) <= kNoiseReach) beside_[t].push_back(static_cast<int>(f - free.begin()) - 1);
    }
  }
}

// Averages the ratio of each period rather than the lines themselves: a shift of the period's
// start turns both inputs' lines by the same angle, which cancels in the ratio. The right input
// goes first because it is the divisor.
void MultitoneAverage::Add(const int16_t* left, const int16_t* right) {
  const int n = plan_.periodFrames;
  // The transform's exponent is positive: a line is the conjugate of the phasor.
  fourier::WindowFFT(n, fourier::kWindowNone, right, re_.data(), im_.data());
  std::vector<Complex>& sum = ratioSum_;
  std::vector<Complex>& rightLines = rightLines_;
  for (size_t t = 0; t < plan_.lines.size(); ++t) {
    const int k = plan_.lines[t];
    rightLines[t] = Complex(re_[k], -im_[k]);
    toneRight_[t] += std::norm(rightLines[t]);
  }
  for (size_t f = 0; f < plan_.noiseLines.size(); ++f) {
    const int k = plan_.noiseLines[f];
    noiseRight_[f] += re_[k] * re_[k] + im_[k] * im_[k];
  }
  // This transform overwrites re_ and im_, so the right input's tones and noise must have been
  // taken out by now.
  fourier::WindowFFT(n, fourier::kWindowNone, left, re_.data(), im_.data());
  for (size_t t = 0; t < plan_.lines.size(); ++t) {
    const int k = plan_.lines[t];
    const Complex l(re_[k], -im_[k]);
    toneLeft_[t] += std::norm(l);
    // A right line of exactly zero adds nothing instead of an infinity that would spoil the sum
    // for good.
    sum[t] += std::abs(rightLines[t]) > 0.0 ? l / rightLines[t] : Complex(0.0, 0.0);
  }
  for (size_t f = 0; f < plan_.noiseLines.size(); ++f) {
    const int k = plan_.noiseLines[f];
    noiseLeft_[f] += re_[k] * re_[k] + im_[k] * im_[k];
  }
  ++periods_;
}

std::vector<ToneReading> MultitoneAverage::Readings() const {
  std::vector<ToneReading> readings(plan_.lines.size());
  if (periods_ == 0) return readings;
  const double k = periods_;
  const double n = plan_.periodFrames;
  for (size_t t = 0; t < readings.size(); ++t) {
    ToneReading& r = readings[t];
    r.ratio = ratioSum_[t] / k;
    double noiseL = 0.0, noiseR = 0.0;
    for (const int f : beside_[t]) {
      noiseL += noiseLeft_[f];
      noiseR += noiseRight_[f];
    }
    // With no free line in reach the divisor becomes 1 instead of 0 and the noise stays 0.
    const double used = beside_[t].empty() ? 1.0 : static_cast<double>(beside_[t].size());
    noiseL /= used * k;  // mean |line|^2 of one period
    noiseR /= used * k;
    const double toneL = toneLeft_[t] / k, toneR = toneRight_[t] / k;
    const auto db = [](double signal, double noise) -> double {
      // Zero noise under a signal counts as infinitely clear, but silence over zero noise gives 0
      // dB, which stays below kNoiseMarginDb. The arguments are powers, hence the factor 10.
      if (noise <= 0.0) return signal > 0.0 ? INFINITY : 0.0;
      if (signal <= 0.0) return -INFINITY;
      return 10.0 * std::log10(signal / noise);
    };
    r.snrDb = std::min(db(toneL, noiseL), db(toneR, noiseR));
    // A sine of peak A puts A n / 2 on its line.
    const double noisePeak = 2.0 * std::sqrt(noiseL) / n;
    // With n = 16384 a mean power of 8192 squared is a peak of 1 sample unit, or -90.3 dBFS.
    r.noiseDbfs = noisePeak > 0.0 ? 20.0 * std::log10(noisePeak / 32768.0) : -INFINITY;
    // The ratio of one period moves by the noise of both lines; K periods
    // average it down by sqrt(K).
    const double u2 = std::norm(r.ratio);
    // Dividing by |u|^2 makes this the sum of both inputs' noise-to-tone power ratios, over the
    // number of periods. With both inputs 40 dB above their noise and 4 periods it is sqrt(2e-4 /
    // 4), about 0.7 %. Without drive, or with a ratio of zero, no relative figure exists and it is
    // infinite.
    r.uncertainty =
        toneR > 0.0 && u2 > 0.0 ? std::sqrt((noiseL + u2 * noiseR) / (toneR * k) / u2) : INFINITY;
  }
  return readings;
}

}  // namespace sweep
