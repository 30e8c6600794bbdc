#include "bench/Card.h"

#include "platform/Quantity.h"
#include "platform/TextParts.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace bench {

namespace {

using text::EqualsNoCase;
using text::Quoted;
using text::Trim;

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
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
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
  std::string unused;
  return quantity::Parse(text, quantity::Unit::kSecond, text, seconds, unused);
}

// A resistance above 0: "9950", "9.95k", "9k95", "9.95 kOhm".
bool Ohms(std::string_view text, double& ohms) {
  std::string unused;
  return quantity::Parse(text, quantity::Unit::kOhm, text, ohms, unused) && ohms > 0.0;
}

}  // namespace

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

bool CardFlaws::InputsIdeal() const {
  return leftGainDb == 0.0 && leftDelaySeconds == 0.0 && dcLeft == 0.0 && dcRight == 0.0 &&
         !humDbfs;
}

bool ParseCard(std::string_view text, CardFlaws& out, std::string& error) {
  const std::string_view whole = Trim(text);
  if (whole.empty()) {
    error = "empty card description (expected ideal, typical or parts such as gain=-0.25dB)";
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
      if (i == 0 && EqualsNoCase(part, "ideal")) continue;
      if (i == 0 && EqualsNoCase(part, "typical")) {
        card = CardFlaws::Typical();
        continue;
      }
      error = "unknown card " + Quoted(part) +
              (i == 0 ? " (expected ideal or typical)" : " (a profile comes first)");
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
      card.noiseGiven = true;
      expected = "a level in dBFS of at most 0, or off, e.g. noise=-85";
    } else if (EqualsNoCase(key, "ref")) {
      double ohms = 0.0;
      ok = Ohms(value, ohms);
      if (ok) card.referenceOhms = ohms;
      expected = "a resistance above 0, e.g. ref=9950";
    } else {
      error = "unknown card part " + Quoted(part) +
              " (expected gain=, delay=, dc=, hum=, noise= or ref=)";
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

CardStage::CardStage(const CardFlaws& flaws, uint32_t sampleRate)
    : active_(!flaws.InputsIdeal()), rate_(sampleRate == 0 ? 44100 : sampleRate) {
  leftGain_ = std::pow(10.0, flaws.leftGainDb / 20.0);
  delayed_ = flaws.leftDelaySeconds != 0.0;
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
}

void CardStage::Process(double& left, double& right, uint64_t frame) {
  if (!active_) return;
  left *= leftGain_;
  if (delayed_) {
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
  // The hum's phase from the simulated time, so a recorded-again buffer hums alike.
  const uint64_t cycles = (frame * static_cast<uint64_t>(kHumHz)) % rate_;
  const double hum = humAmplitude_ * std::sin(2.0 * std::numbers::pi * static_cast<double>(cycles) /
                                              static_cast<double>(rate_));
  left += dcLeft_ + hum;
  right += dcRight_ + hum;
}

std::complex<double> CardStage::ChannelRatio(double hz) const {
  if (!active_) return 1.0;
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate_);
  std::complex<double> left = leftGain_;
  if (delayed_) {
    std::complex<double> h = 0.0;
    for (int k = 0; k < kDelayTaps; ++k) h += taps_[static_cast<size_t>(k)] * std::pow(z1, k);
    left *= h / std::pow(z1, kDelayCentre);
  }
  return left;
}

void CardStage::Reset() {
  leftHistory_.fill(0.0);
  rightHistory_.fill(0.0);
  at_ = 0;
}

}  // namespace bench
