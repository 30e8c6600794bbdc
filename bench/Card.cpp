/*
 * Reads a textual description of a sound card's imperfections and applies the analogue ones to
 * simulated stereo samples. ParseCard fills a CardFlaws from an optional profile and key=value
 * parts; CardStage turns that into gains, filter taps and amplitudes once, then Process alters the
 * samples frame by frame. The filters are exact at a single frequency, so Tune has to follow the
 * measuring frequency, and Reset clears their memory between signals. ChannelRatio gives the
 * left-to-right ratio that the same settings produce. CaptureClock's table holds interpolation
 * taps for positions between frames.
 */
#include "bench/Card.h"

#include "platform/Quantity.h"
#include "platform/TextParts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace bench {

namespace {

using text::EqualsNoCase;
using text::Quoted;
using text::Trim;

// There is at least one part, even for empty text, so callers may read the first without checking.
// Neighbouring separators give an empty part: "a,,b" splits into "a", "" and "b".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// A decimal number at the start of `text`; `rest` receives what follows.
bool LeadingNumber(std::string_view text, double& value, std::string_view& rest) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars refuses a leading plus sign, so it is skipped here. It also ignores the locale, so
  // the decimal sign stays a point whatever setlocale chose.
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  // from_chars accepts "inf" and "nan" as numbers; the finite check keeps them out of the range
  // tests that follow in the callers.
  if (result.ec != std::errc() || !std::isfinite(value)) return false;
  rest = std::string_view(result.ptr, static_cast<size_t>(end - result.ptr));
  return true;
}

// A number followed by one of `suffixes` (or nothing).
bool NumberWithSuffix(std::string_view text, std::initializer_list<std::string_view> suffixes,
                      double& value) {
  std::string_view rest;
  if (!LeadingNumber(text, value, rest)) return false;
  rest = Trim(rest);
  if (rest.empty()) return true;
  for (std::string_view s : suffixes) {
    if (EqualsNoCase(rest, s)) return true;
  }
  return false;
}

// dB of full scale, or "off".
bool Level(std::string_view text, std::optional<double>& out) {
  // "off" succeeds with an empty result, so a caller that needs a number has to test has_value
  // itself.
  if (EqualsNoCase(text, "off")) {
    out.reset();
    return true;
  }
  double v = 0.0;
  if (!NumberWithSuffix(text, {"dB", "dBFS"}, v) || v > 0.0) return false;
  out = v;
  return true;
}

// A time: "2us", "2 µs", "2u", "0.000002" (seconds).
bool Time(std::string_view text, double& seconds) {
  // Whatever message Parse leaves here is dropped, because ParseCard builds its own from the
  // expected form of the part.
  std::string unused;
  return quantity::Parse(text, quantity::Unit::kSecond, text, seconds, unused);
}

// A resistance above 0: "9950", "9.95k", "9k95", "9.95 kOhm".
bool Ohms(std::string_view text, double& ohms) {
  std::string unused;
  return quantity::Parse(text, quantity::Unit::kOhm, text, ohms, unused) && ohms > 0.0;
}

// A frequency above 0: "3Hz", "3.6", "100k", "100kHz".
bool Hertz(std::string_view text, double& hz) {
  std::string unused;
  return quantity::Parse(text, quantity::Unit::kHertz, text, hz, unused) && hz > 0.0 &&
         std::isfinite(hz);
}

// A capacitance of at least 0: "100p", "100pF".
bool Farads(std::string_view text, double& farads) {
  std::string unused;
  return quantity::Parse(text, quantity::Unit::kFarad, text, farads, unused) && farads >= 0.0 &&
         farads < 1.0;
}

// "L/R" or one value for both, each read by `one`.
template <typename Read>
bool LeftRight(std::string_view text, Read one) {
  // A single value is read twice, once for each side. A failure on the left stops before the right
  // is read, so the reader should write to temporaries until both have succeeded.
  const std::vector<std::string_view> lr = Split(text, '/');
  if (lr.size() > 2) return false;
  return one(Trim(lr[0]), 0) && one(Trim(lr.size() == 2 ? lr[1] : lr[0]), 1);
}

// An input's impedance "R" or "R|C".
bool Impedance(std::string_view text, InputImpedance& out) {
  const std::vector<std::string_view> rc = Split(text, '|');
  if (rc.size() > 2) return false;
  // Filled in a local first, so a bad capacitance after a good resistance leaves `out` unchanged.
  // "20k|100p" gives 20000 ohms and 100e-12 farads.
  InputImpedance z;
  if (!Ohms(Trim(rc[0]), z.ohms)) return false;
  if (rc.size() == 2 && !Farads(Trim(rc[1]), z.farads)) return false;
  out = z;
  return true;
}

// A whole number of at least 0.
bool Whole(std::string_view text, uint64_t& out) {
  // The whole text has to be used up, so "7x" fails. For an unsigned type from_chars also refuses
  // a minus sign and a number too large for 64 bits.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// A number with an optional "ppm".
bool Ppm(std::string_view text, double& out) {
  return NumberWithSuffix(text, {"ppm"}, out);
}

}  // namespace

// At 44100 frames per second the delay is 2e-6 x 44100 = 0.088 of a frame, which is why CardStage
// needs an interpolating filter and not a shift by whole frames.
CardFlaws CardFlaws::Typical() {
  CardFlaws c;
  c.leftGainDb = -0.25;
  c.leftDelaySeconds = 2e-6;
  c.dcLeft = 0.003;
  c.dcRight = -0.002;
  c.humDbfs = -75.0;
  c.noiseGiven = true;
  c.noiseDbfs = -85.0;
  c.referenceOhms = 9950.0;
  return c;
}

// A common USB card's line input (docs/manual.md says where each value comes from).
CardFlaws CardFlaws::Usb() {
  CardFlaws c;
  c.leftGainDb = -0.1;
  c.dcLeft = 0.0005;
  c.dcRight = -0.0003;
  c.humDbfs = -95.0;
  c.harmonicsDbfs = {-100.0, -98.0, -108.0, -105.0};
  c.driftHz = 0.05;
  c.driftPeriodSeconds = 60.0;
  c.noiseGiven = true;
  c.noiseDbfs = -92.0;
  c.flickerHz = 50.0;
  c.referenceOhms = 9990.0;
  c.inputLeft = InputImpedance{20000.0, 100e-12};
  c.inputRight = InputImpedance{20000.0, 100e-12};
  c.outputOhms = 100.0;
  c.crosstalkDb = -85.0;
  // The two sides differ on purpose in effect: unequal corners give the channels a ratio that
  // changes with frequency, as the unequal anti-alias corners below do at the other end of the
  // range.
  c.highPassLeftHz = 3.0;
  c.highPassRightHz = 3.6;
  c.antiAliasLeftHz = 100e3;
  c.antiAliasRightHz = 95e3;
  c.clockPpm = 35.0;
  c.latencyMinSeconds = 0.012;
  c.latencyMaxSeconds = 0.018;
  return c;
}

// Covers just the flaws that CardStage applies to the samples. Noise, impedances, the reference,
// clock and latency don't count here, so a card with only those still passes through Process
// untouched.
bool CardFlaws::InputsIdeal() const {
  return leftGainDb == 0.0 && leftDelaySeconds == 0.0 && dcLeft == 0.0 && dcRight == 0.0 &&
         !Hums() && !Tuned();
}

// True when a filter or crosstalk is present, that is, when the stage has coefficients that depend
// on the tuned frequency.
bool CardFlaws::Tuned() const {
  return crosstalkDb || highPassLeftHz > 0.0 || highPassRightHz > 0.0 || antiAliasLeftHz > 0.0 ||
         antiAliasRightHz > 0.0;
}

// Draws a latency for one opening of the device, repeatable for the same seed and opening number.
// At 48000 frames per second, 12 to 18 ms becomes 576 to 864 frames. No minimum means no latency
// was given; a range that rounds to a single frame count, or has no larger maximum, gives the low
// end.
std::optional<uint32_t> CardFlaws::LatencyFrames(uint32_t rate, uint64_t opening) const {
  if (!latencyMinSeconds) return std::nullopt;
  const auto low = static_cast<uint32_t>(std::lround(*latencyMinSeconds * rate));
  const auto high = static_cast<uint32_t>(std::lround(latencyMaxSeconds.value_or(0.0) * rate));
  if (high <= low) return low;
  // splitmix64 of the seed and the opening: the same draws on every machine.
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (opening + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The + 1 makes the high end reachable: 576 + z % 289 runs from 576 to 864. The 64-bit width
  // keeps that sum from wrapping.
  return low + static_cast<uint32_t>(z % (uint64_t{high} - low + 1));
}

namespace {

// The value a resistor of `ohms` is marked with (FittedReferenceOhms).
double MarkedOhms(double ohms) {
  // Finds the nearest power of ten on a logarithmic scale and takes it when the value lies within
  // 10 % of it: 9950 gives 10000, while 4700 stays 4700. The clamp bounds the loops below even
  // when the logarithm is infinite.
  const long exponent = std::lround(std::clamp(std::log10(ohms), -30.0, 30.0));
  double decade = 1.0;
  for (long i = 0; i < exponent; ++i) decade *= 10.0;
  for (long i = 0; i > exponent; --i) decade /= 10.0;
  return std::fabs(ohms / decade - 1.0) <= 0.1 ? decade : ohms;
}

}  // namespace

// Carries the deviation of the card's resistor over to the value the meter names. With a card of
// 9950 ohms, a meter set to 10000 gets 9950 and one set to 1000 gets 995. Dividing the markings
// first makes the factor exactly 1 when they agree, so no rounding creeps in. Without a card value
// the meter's own stands.
double FittedReferenceOhms(double meterOhms, std::optional<double> cardOhms) {
  if (!cardOhms) return meterOhms;
  // Exactly the card's own resistor when the meter names one of its marking.
  return *cardOhms * (MarkedOhms(meterOhms) / MarkedOhms(*cardOhms));
}

// Parts are applied from left to right, so a later one overrides the profile or an earlier part:
// "usb,zout=0" is the USB card with no output resistance. The work is done on a local card, and
// `out` is assigned only after the last part has passed.
bool ParseCard(std::string_view text, CardFlaws& out, std::string& error) {
  const std::string_view whole = Trim(text);
  if (whole.empty()) {
    error = "empty card description (expected ideal, typical, usb or parts such as gain=-0.25dB)";
    return false;
  }
  CardFlaws card;
  const std::vector<std::string_view> parts = Split(whole, ',');
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = Trim(parts[i]);
    if (part.empty()) {
      error = "empty part in card description " + Quoted(whole);
      return false;
    }
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      // A profile replaces the whole card, so it is accepted just as the first part; later it
      // would wipe out the settings before it.
      if (i == 0 && EqualsNoCase(part, "ideal")) continue;
      if (i == 0 && EqualsNoCase(part, "typical")) {
        card = CardFlaws::Typical();
        continue;
      }
      if (i == 0 && EqualsNoCase(part, "usb")) {
        card = CardFlaws::Usb();
        continue;
      }
      error = "unknown card " + Quoted(part) +
              (i == 0 ? " (expected ideal, typical or usb)" : " (a profile comes first)");
      return false;
    }
    const std::string_view key = Trim(part.substr(0, eq));
    const std::string_view value = Trim(part.substr(eq + 1));
    bool ok = true;
    std::string expected;
    if (EqualsNoCase(key, "gain")) {
      ok = NumberWithSuffix(value, {"dB"}, card.leftGainDb) && std::fabs(card.leftGainDb) <= 20.0;
      expected = "a gain in dB between -20 and 20, e.g. gain=-0.25dB";
    } else if (EqualsNoCase(key, "delay")) {
      ok = Time(value, card.leftDelaySeconds) &&
           std::fabs(card.leftDelaySeconds) <= kMaxDelaySeconds;
      expected = "a delay of at most 10us either way, e.g. delay=2us";
    } else if (EqualsNoCase(key, "dc")) {
      const std::vector<std::string_view> lr = Split(value, '/');
      std::string_view rest;
      double l = 0.0, r = 0.0;
      ok = lr.size() <= 2 && LeadingNumber(Trim(lr[0]), l, rest) && Trim(rest).empty();
      // One value serves both sides unless a second follows, so dc=0.003 offsets left and right
      // alike.
      r = l;
      if (ok && lr.size() == 2) ok = LeadingNumber(Trim(lr[1]), r, rest) && Trim(rest).empty();
      ok = ok && std::fabs(l) < 1.0 && std::fabs(r) < 1.0;
      if (ok) {
        card.dcLeft = l;
        card.dcRight = r;
      }
      expected = "fractions of full scale, e.g. dc=0.003/-0.002";
    } else if (EqualsNoCase(key, "hum")) {
      ok = Level(value, card.humDbfs);
      expected = "a level in dBFS of at most 0, or off, e.g. hum=-75";
    } else if (EqualsNoCase(key, "noise")) {
      ok = Level(value, card.noiseDbfs);
      // Set for noise=off as well, which tells a card asked to be silent from one whose
      // description says nothing about noise.
      card.noiseGiven = true;
      expected = "a level in dBFS of at most 0, or off, e.g. noise=-85";
    } else if (EqualsNoCase(key, "ref")) {
      double ohms = 0.0;
      ok = Ohms(value, ohms);
      if (ok) card.referenceOhms = ohms;
      expected = "a resistance above 0, e.g. ref=9950";
    } else if (EqualsNoCase(key, "mains")) {
      double hz = 0.0;
      ok = Hertz(value, hz) && (hz == 50.0 || hz == 60.0);
      if (ok) card.mainsHz = hz;
      expected = "50 or 60, e.g. mains=60Hz";
    } else if (EqualsNoCase(key, "harmonics")) {
      std::vector<double> levels;
      if (!EqualsNoCase(value, "off")) {
        for (std::string_view level : Split(value, '/')) {
          std::optional<double> dbfs;
          // "off" is valid for the whole list but not inside it, since a level's place decides its
          // harmonic: the first is the 2nd, the next the 3rd. An empty list clears the harmonics
          // of a profile.
          ok = ok && Level(Trim(level), dbfs) && dbfs.has_value();
          if (ok) levels.push_back(*dbfs);
        }
        ok = ok && levels.size() <= kMaxHarmonics;
      }
      if (ok) card.harmonicsDbfs = levels;
      expected = "levels in dBFS of the 2nd, 3rd, ... harmonic (at most 8), e.g. harmonics=-80/-85";
    } else if (EqualsNoCase(key, "drift")) {
      // Hertz refuses 0, so "off" is the way to stop the drift, and it leaves the deviation at 0.
      // A deviation without a period gets 60 s.
      double hz = 0.0, period = 60.0;
      if (EqualsNoCase(value, "off")) {
        ok = true;
      } else {
        const std::vector<std::string_view> dp = Split(value, '/');
        ok = dp.size() <= 2 && Hertz(Trim(dp[0]), hz) && hz <= 5.0 &&
             (dp.size() == 1 || (Time(Trim(dp[1]), period) && period >= 1.0));
      }
      if (ok) {
        card.driftHz = hz;
        card.driftPeriodSeconds = period;
      }
      expected = "a deviation of at most 5 Hz and a period of at least 1 s, e.g. drift=0.05Hz/60s";
    } else if (EqualsNoCase(key, "flicker")) {
      double hz = 0.0;
      if (EqualsNoCase(value, "off")) {
        card.flickerHz.reset();
      } else {
        ok = Hertz(value, hz) && hz <= 20000.0;
        if (ok) card.flickerHz = hz;
      }
      expected = "a corner frequency up to 20 kHz, or off, e.g. flicker=50Hz";
    } else if (EqualsNoCase(key, "zin")) {
      std::optional<InputImpedance> z[2];
      if (!EqualsNoCase(value, "off")) {
        // The slash separates the sides before the bar separates resistance from capacitance, so
        // "20k|100p/22k" gives the capacitance to the left input alone. With "off" both stay
        // empty.
        ok = LeftRight(value, [&](std::string_view v, int side) {
          InputImpedance one;
          if (!Impedance(v, one)) return false;
          z[side] = one;
          return true;
        });
      }
      if (ok) {
        card.inputLeft = z[0];
        card.inputRight = z[1];
      }
      expected = "an input's resistance, in parallel with a capacitance, e.g. zin=20k|100p";
    } else if (EqualsNoCase(key, "zout")) {
      double ohms = 0.0;
      // Ohms refuses 0, so a plain "0" is let in by itself and leaves the resistance at 0.
      ok = (value == "0" || Ohms(value, ohms)) && ohms < 1e6;
      if (ok) card.outputOhms = ohms;
      expected = "a resistance of at least 0 and below 1 MOhm, e.g. zout=100";
    } else if (EqualsNoCase(key, "xtalk")) {
      std::optional<double> db;
      ok = Level(value, db) && (!db || *db < -20.0);
      if (ok) card.crosstalkDb = db;
      expected = "a level in dB below -20 at 1 kHz, or off, e.g. xtalk=-85dB";
    } else if (EqualsNoCase(key, "hp") || EqualsNoCase(key, "aa")) {
      // Both keys take a corner for each side and differ only in their range and target fields.
      // "off" stores 0, which the stage's tuning takes as no filter.
      const bool hp = EqualsNoCase(key, "hp");
      double hz[2] = {0.0, 0.0};
      if (!EqualsNoCase(value, "off")) {
        ok = LeftRight(value, [&](std::string_view v, int side) {
          return Hertz(v, hz[side]) &&
                 (hp ? hz[side] <= 100.0 : hz[side] >= 10e3 && hz[side] <= 10e6);
        });
      }
      if (ok) {
        (hp ? card.highPassLeftHz : card.antiAliasLeftHz) = hz[0];
        (hp ? card.highPassRightHz : card.antiAliasRightHz) = hz[1];
      }
      expected = hp ? "corners of at most 100 Hz, e.g. hp=3Hz/3.6Hz"
                    : "corners between 10 kHz and 10 MHz, e.g. aa=100k/95k";
    } else if (EqualsNoCase(key, "clock")) {
      double ppm = 0.0;
      ok = Ppm(value, ppm) && std::fabs(ppm) <= kMaxClockPpm;
      if (ok) card.clockPpm = ppm;
      expected = "an offset of at most 1000 ppm either way, e.g. clock=35ppm";
    } else if (EqualsNoCase(key, "latency")) {
      double low = 0.0, high = 0.0;
      const size_t dots = value.find("..");
      if (dots == std::string_view::npos) {
        ok = Time(value, low) && low >= 0.0 && low <= kMaxCardLatencySeconds;
        // Equal ends make LatencyFrames return the same count for each opening, whatever the seed.
        high = low;
      } else {
        ok = Time(Trim(value.substr(0, dots)), low) && Time(Trim(value.substr(dots + 2)), high) &&
             low >= 0.0 && low <= high && high <= kMaxCardLatencySeconds;
      }
      if (ok) {
        card.latencyMinSeconds = low;
        card.latencyMaxSeconds = high;
      }
      expected = "a time or a range of times within 0 .. 1s, e.g. latency=12ms..18ms";
    } else if (EqualsNoCase(key, "seed")) {
      ok = Whole(value, card.seed);
      expected = "a whole number, e.g. seed=7";
    } else {
      error = "unknown card part " + Quoted(part) +
              " (expected gain=, delay=, dc=, hum=, mains=, harmonics=, drift=, noise=, "
              "flicker=, ref=, zin=, zout=, xtalk=, hp=, aa=, clock=, latency= or seed=)";
      return false;
    }
    if (!ok) {
      error = "bad value in " + Quoted(part) + " (expected " + expected + ")";
      return false;
    }
  }
  out = card;
  return true;
}

// Prepares what Process needs for each frame, so that no decibel value is converted there. Levels
// are scaled to 16-bit full scale: a DC of 0.003 becomes 98.3, and a hum of -75 dBFS an amplitude
// of about 5.8. A rate that isn't above 0 is replaced by 44100.
CardStage::CardStage(const CardFlaws& flaws, double sampleRate)
    : active_(!flaws.InputsIdeal()), rate_(sampleRate > 0.0 ? sampleRate : 44100.0) {
  leftGain_ = std::pow(10.0, flaws.leftGainDb / 20.0);
  delayed_ = flaws.leftDelaySeconds != 0.0;
  // The delay in frames shifts the peak of a Blackman-windowed sinc away from the centre tap. The
  // filter therefore holds the left channel back by kDelayCentre frames plus the wanted delay, and
  // Process holds the right back by kDelayCentre to cancel the whole frames.
  const double d = flaws.leftDelaySeconds * rate_;
  for (int k = 0; k < kDelayTaps; ++k) {
    const double t = k - kDelayCentre - d;
    const double x = 2.0 * std::numbers::pi * t / kDelayTaps;
    const double window = 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
    const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
    taps_[static_cast<size_t>(k)] = sinc * window;
  }
  dcLeft_ = flaws.dcLeft * 32768.0;
  dcRight_ = flaws.dcRight * 32768.0;
  if (flaws.humDbfs) humAmplitude_ = 32768.0 * std::pow(10.0, *flaws.humDbfs / 20.0);

  tuned_ = flaws.Tuned();
  antiAliasLeftHz_ = flaws.antiAliasLeftHz;
  antiAliasRightHz_ = flaws.antiAliasRightHz;
  if (flaws.crosstalkDb) crosstalkAt1k_ = std::pow(10.0, *flaws.crosstalkDb / 20.0);
  highPassLeft_.cornerHz = flaws.highPassLeftHz;
  highPassRight_.cornerHz = flaws.highPassRightHz;
  // The plain 50 Hz hum keeps its own arithmetic (and so its samples).
  mains_ = flaws.mainsHz != kHumHz || flaws.driftHz > 0.0 || !flaws.harmonicsDbfs.empty() ||
           rate_ != std::floor(rate_);
  mainsHz_ = flaws.mainsHz;
  driftHz_ = flaws.driftHz;
  driftPeriod_ = flaws.driftPeriodSeconds;
  for (double dbfs : flaws.harmonicsDbfs) {
    harmonicAmplitudes_.push_back(32768.0 * std::pow(10.0, dbfs / 20.0));
  }
  // Comes after the corners and crosstalk are stored, since Tune reads them. It gives the filters
  // coefficients until a caller tunes to another frequency.
  if (tuned_) Tune(1000.0);
}

// Picks two real taps whose response equals h at the angular frequency w, and at no other in
// general. With w = pi / 2 and h = 0.5 - 0.5j both taps become 0.5. The sine must not be 0, so w
// has to lie strictly between 0 and pi; Tune sees to that.
void CardStage::TwoTaps::Match(std::complex<double> h, double w) {
  // h = b0 + b1 e^-jw: the imaginary part gives b1, the real part b0.
  b1 = -h.imag() / std::sin(w);
  b0 = h.real() - b1 * std::cos(w);
}

// Choosing K from the tuned frequency makes the digital filter agree there exactly with the
// analogue one. Since b1 = -b0, a constant input is blocked. A 3 Hz corner tuned to 1000 Hz at
// 48000 frames per second gives b0 of about 0.9998 and a1 of about -0.9996.
void CardStage::HighPass::Tune(double hz, double rate) {
  if (cornerHz <= 0.0) return;
  // s / (s + wc) with s = K (1 - z^-1) / (1 + z^-1), K = w0 / tan(w0 T / 2).
  const double w0 = 2.0 * std::numbers::pi * hz;
  const double k = w0 / std::tan(w0 / rate / 2.0);
  const double wc = 2.0 * std::numbers::pi * cornerHz;
  b0 = k / (k + wc);
  b1 = -b0;
  a1 = (wc - k) / (k + wc);
}

void CardStage::Tune(double hz) {
  // Zero, half the rate and beyond, and NaN are refused, and the earlier tuning stays in force.
  // Match would otherwise divide by a sine of 0.
  if (!tuned_ || !(hz > 0.0 && hz < rate_ / 2.0)) return;
  const double w = 2.0 * std::numbers::pi * hz / rate_;
  // The response of a first-order low pass at hz. Since only this one value is matched, a corner
  // above half the sample rate works too: 100 kHz seen at 1 kHz gives 1 / (1 + 0.01j).
  const auto pole = [hz](double corner) {
    return corner > 0.0 ? 1.0 / std::complex<double>(1.0, hz / corner) : 1.0;
  };
  antiAliasLeft_.Match(pole(antiAliasLeftHz_), w);
  antiAliasRight_.Match(pole(antiAliasRightHz_), w);
  // A small capacitance into the input: j f / 1 kHz times the level there.
  const std::complex<double> cross(0.0, crosstalkAt1k_ * hz / 1000.0);
  crossToLeft_.Match(cross, w);
  crossToRight_.Match(cross, w);
  highPassLeft_.Tune(hz, rate_);
  highPassRight_.Tune(hz, rate_);
}

double CardStage::Hum(uint64_t frame) const {
  // The mains phase in cycles: f0 t, and the drift's f(t) = f0 + dev sin(2 pi t / P)
  // integrated, dev P / (2 pi) (1 - cos(2 pi t / P)). Taken from the simulated
  // time, so a recorded-again buffer hums alike.
  const double t = static_cast<double>(frame) / rate_;
  double cycles = mainsHz_ * t;
  // Whole cycles are dropped before the sine is taken, which keeps the phase precise at large
  // frame numbers.
  cycles -= std::floor(cycles);
  if (driftHz_ > 0.0) {
    const double turns = t / driftPeriod_;
    cycles += driftHz_ * driftPeriod_ / (2.0 * std::numbers::pi) *
              (1.0 - std::cos(2.0 * std::numbers::pi * (turns - std::floor(turns))));
  }
  const double phase = 2.0 * std::numbers::pi * (cycles - std::floor(cycles));
  const double s1 = std::sin(phase);
  double hum = humAmplitude_ * s1;
  // The harmonics by sin((k + 1) x) = 2 cos x sin(k x) - sin((k - 1) x).
  const double twiceCos = 2.0 * std::cos(phase);
  // Starting from sin(0) and sin(x), the first pass yields sin(2x), so the first stored amplitude
  // belongs to the 2nd harmonic.
  double previous = 0.0, current = s1;
  for (const double amplitude : harmonicAmplitudes_) {
    const double next = twiceCos * current - previous;
    previous = current;
    current = next;
    hum += amplitude * current;
  }
  return hum;
}

// Changes one frame in place, and frames must come in order because the filters and the delay
// remember earlier ones. The offset and hum are added last, so the high pass doesn't remove the
// offset and the left gain doesn't scale either.
void CardStage::Process(double& left, double& right, uint64_t frame) {
  if (!active_) return;
  if (tuned_) {
    // Both sides are filtered before either is overwritten, because each one's crosstalk is taken
    // from the other's signal.
    const double l = antiAliasLeft_.Process(left);
    const double r = antiAliasRight_.Process(right);
    left = highPassLeft_.Process(l + crossToLeft_.Process(r));
    right = highPassRight_.Process(r + crossToRight_.Process(l));
  }
  left *= leftGain_;
  if (delayed_) {
    // The histories are rings: the newest sample goes in at at_ and tap k reads the one k frames
    // older. Adding kDelayTaps before the remainder keeps the index from going negative when at_
    // is smaller than k.
    leftHistory_[static_cast<size_t>(at_)] = left;
    rightHistory_[static_cast<size_t>(at_)] = right;
    double y = 0.0;
    for (int k = 0; k < kDelayTaps; ++k) {
      y += taps_[static_cast<size_t>(k)] *
           leftHistory_[static_cast<size_t>((at_ - k + kDelayTaps) % kDelayTaps)];
    }
    left = y;
    right = rightHistory_[static_cast<size_t>((at_ - kDelayCentre + kDelayTaps) % kDelayTaps)];
    at_ = (at_ + 1) % kDelayTaps;
  }
  double hum = 0.0;
  if (mains_) {
    hum = Hum(frame);
  } else {
    // The hum's phase from the simulated time, so a recorded-again buffer hums alike.
    const auto rate = static_cast<uint64_t>(rate_);
    // Whole-number arithmetic gives the phase in units of 1 / rate of a cycle, so it can't drift.
    // At 44100, frame 441 gives 22050, half a cycle, and frame 882 is back at 0.
    const uint64_t cycles = (frame * static_cast<uint64_t>(kHumHz)) % rate;
    hum = humAmplitude_ * std::sin(2.0 * std::numbers::pi * static_cast<double>(cycles) /
                                   static_cast<double>(rate));
  }
  left += dcLeft_ + hum;
  right += dcRight_ + hum;
}

// Left over right for the same signal on both inputs, with the filters as last tuned. Offset and
// hum are left out, being added and not multiplied.
std::complex<double> CardStage::ChannelRatio(double hz) const {
  if (!active_) return 1.0;
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate_);
  std::complex<double> left = leftGain_;
  if (delayed_) {
    std::complex<double> h = 0.0;
    for (int k = 0; k < kDelayTaps; ++k) h += taps_[static_cast<size_t>(k)] * std::pow(z1, k);
    // Takes out the kDelayCentre frames that the right channel waits as well, leaving just the
    // difference between the sides.
    left *= h / std::pow(z1, kDelayCentre);
  }
  if (tuned_) {
    // The same signal on both: each input's crosstalk adds the same share.
    const double w = 2.0 * std::numbers::pi * hz / rate_;
    left *= antiAliasLeft_.Response(w) * highPassLeft_.Response(w) /
            (antiAliasRight_.Response(w) * highPassRight_.Response(w));
  }
  return left;
}

// Forgets past samples so that the end of one signal can't leak into the next; the tuning stays.
// The hum needs nothing here, as its phase comes from the frame number.
void CardStage::Reset() {
  leftHistory_.fill(0.0);
  rightHistory_.fill(0.0);
  at_ = 0;
  for (TwoTaps* t : {&antiAliasLeft_, &antiAliasRight_, &crossToLeft_, &crossToRight_}) {
    t->last = 0.0;
  }
  for (HighPass* h : {&highPassLeft_, &highPassRight_}) h->lastIn = h->lastOut = 0.0;
}

// Built on first use and shared from then on; the language makes that single initialisation safe
// between threads. In row 0 the peak of 1 falls on tap kTaps / 2 - 1 and the others are
// practically 0, so a whole-frame position returns that frame itself. In the last row the peak has
// moved on by one tap.
const std::vector<double>& CaptureClock::Table() {
  // Row p holds the taps for a position p / kPhases past a whole frame; one
  // row more closes the interpolation at the next frame.
  static const std::vector<double> table = [] {
    std::vector<double> t(static_cast<size_t>(kPhases + 1) * kTaps);
    for (int p = 0; p <= kPhases; ++p) {
      const double fraction = static_cast<double>(p) / kPhases;
      for (int k = 0; k < kTaps; ++k) {
        // Tap k is frame First + k, (k - kTaps / 2 + 1 - fraction) frames from the position.
        const double u = k - kTaps / 2 + 1 - fraction;
        const double x = 2.0 * std::numbers::pi * u / kTaps;
        const double window = 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
        const double sinc =
            u == 0.0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
        t[static_cast<size_t>(p) * kTaps + static_cast<size_t>(k)] = sinc * window;
      }
    }
    return t;
  }();
  return table;
}

}  // namespace bench
