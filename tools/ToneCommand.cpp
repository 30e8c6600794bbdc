// zintra-cli tone: builds a tone with the tone component and writes its WAV
// image to a file. No sound device is touched: the tool installs no backend,
// so the component's volume calls are refused by the "no sound card" services.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Quantity.h"
#include "tonegen/ToneGen.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"
#include "tools/PitchNotation.h"

namespace {

using cli::AMNoteOption;
using cli::AMOption;
using cli::ToneOptions;

// A warning leaves the exit status alone: the tone is still built and written.
void Warn(const std::string& what) {
  std::fprintf(stderr, "zintra-cli tone: warning: %s\n", what.c_str());
}

// One line naming what is wrong; the caller exits with status 2.
int Fail(const std::string& what) {
  std::fprintf(stderr, "zintra-cli tone: %s\n", what.c_str());
  return exitstatus::kUsage;
}

// Stores the message and returns false, so that a parser can refuse its input in a single return
// statement.
bool Reject(std::string& error, std::string line) {
  error = std::move(line);
  return false;
}

// from_chars does not accept a leading plus. A lone "+" is left in place and then fails as a
// number.
std::string_view WithoutPlus(std::string_view s) {
  if (s.size() > 1 && s.front() == '+') s.remove_prefix(1);
  return s;
}

// The small readers below only say whether the text is one of theirs; the
// option that uses them names the culprit.

// A whole number; values beyond 16 bits are limited to them, after which the
// property's own clamp applies.
bool ParseInt16(std::string_view s, int16_t& out) {
  s = WithoutPlus(s);
  long long v = 0;
  // On overflow from_chars still moves `end` past all the digits but leaves v unchanged. That is
  // why the whole-text check comes first and the sign alone then decides the limit: twenty nines
  // end up as 32767, the same with a minus as -32768.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || end != s.data() + s.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    v = s.front() == '-' ? std::numeric_limits<long long>::min()
                         : std::numeric_limits<long long>::max();
  } else if (ec != std::errc()) {
    return false;
  }
  if (v < -32768) v = -32768;
  if (v > 32767) v = 32767;
  out = static_cast<int16_t>(v);
  return true;
}

// A whole frequency with a prefix or unit ("1k", "1kHz", "440 Hz"), limited
// to 16 bits like a plain number.
bool ParseHertz(std::string_view s, int16_t& out) {
  double hz = 0.0;
  std::string unused;
  if (!quantity::Parse(s, quantity::Unit::kHertz, s, hz, unused) || hz != std::floor(hz)) {
    return false;
  }
  // Limited before the cast, because converting a double outside the target's range is undefined.
  // "1k" gives 1000 and "100k" gives 32767, which the property then clamps again.
  out = static_cast<int16_t>(std::clamp(hz, -32768.0, 32767.0));
  return true;
}

// A length with its unit ("250ms", "1.5s") in whole milliseconds, limited to
// 16 bits like a plain number (which is milliseconds already).
bool ParseMilliseconds(std::string_view s, int16_t& out) {
  double seconds = 0.0;
  std::string unused;
  // The closing 's' is required, so a bare prefix such as "500m" is not taken for a length here.
  if (s.empty() || s.back() != 's' ||
      !quantity::Parse(s, quantity::Unit::kSecond, s, seconds, unused)) {
    return false;
  }
  // Rounding to whole microseconds removes the noise of binary fractions before the test for whole
  // milliseconds. "1.5s" becomes 1500000 and then 1500; "0.0015s" becomes 1.5 and is refused.
  const double ms = std::round(seconds * 1e6) / 1e3;  // 0.1s is 100 ms, not 100.00000000000001
  if (ms != std::floor(ms)) return false;
  out = static_cast<int16_t>(std::clamp(ms, -32768.0, 32767.0));
  return true;
}

bool ParseFloat(std::string_view s, float& out) {
  s = WithoutPlus(s);
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The finite check refuses "inf" and "nan", which from_chars reads as valid numbers.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
    return false;
  }
  out = v;
  return true;
}

// A frequency with a prefix or unit ("1k5", "733Hz").
bool ParseHertzFloat(std::string_view s, float& out) {
  double hz = 0.0;
  std::string unused;
  if (!quantity::Parse(s, quantity::Unit::kHertz, s, hz, unused)) return false;
  const float v = static_cast<float>(hz);
  // A frequency that fits a double may be too large for a float; it turns infinite in the cast and
  // is refused here.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

// Names must match exactly, including case; without a match `out` is left alone.
bool ParseWave(std::string_view s, TTGWave& out) {
  static constexpr std::pair<std::string_view, TTGWave> kWaves[] = {
      {"sine", tgSine},         {"square", tgSquare}, {"triangle", tgTriangle},
      {"sawtooth", tgSawtooth}, {"noise", tgNoise},
  };
  for (const auto& [name, wave] : kWaves) {
    if (s == name) {
      out = wave;
      return true;
    }
  }
  return false;
}

bool ParseLevel(std::string_view s, TTGAMLevel& out) {
  if (s.size() != 1 || s[0] < '1' || s[0] > '8') return false;
  // The levels are written 1..8 but the enumeration is counted from 0, so "3" becomes the value 2.
  out = static_cast<TTGAMLevel>(s[0] - '1');
  return true;
}

// Splits at the first maxParts - 1 colons and leaves later ones in the last part: with a limit of
// 2, "3:a:b" gives "3" and "a:b". At least one part is returned, and the parts point into the
// caller's text, which must outlive them.
std::vector<std::string_view> SplitColons(std::string_view s, std::size_t maxParts) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < maxParts) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) break;
    parts.push_back(s.substr(0, colon));
    s.remove_prefix(colon + 1);
  }
  parts.push_back(s);
  return parts;
}

// ---- The options ----

// The whole-number properties, in property order.
struct NumberOption {
  const char* name;
  // Names the field of ToneOptions to fill, so one loop in ApplyValue serves the whole table.
  std::optional<int16_t> ToneOptions::*slot;
};
// Both TakesValue and ApplyValue walk this table. A new row is thus parsed at once, but its value
// reaches the generator only through a matching line in ApplyToneOptions.
constexpr NumberOption kNumberOptions[] = {
    {"--frequency", &ToneOptions::frequency}, {"--duration", &ToneOptions::duration},
    {"--attack", &ToneOptions::attack},       {"--hold", &ToneOptions::hold},
    {"--decay", &ToneOptions::decay},         {"--sustain", &ToneOptions::sustain},
    {"--release", &ToneOptions::release},
};

// The entry is added after all four parts have been read, so a bad one leaves the list as it was.
bool ParseAm(const std::string& value, ToneOptions& o, std::string& error) {
  const auto parts = SplitColons(value, 4);
  // A fifth part stays attached to the waveform, so "1:50:2:sine:x" fails there as the unknown
  // waveform "sine:x".
  if (parts.size() != 4) {
    return Reject(error, "--am: '" + value + "' is not LEVEL:AMPLITUDE:FREQUENCY:WAVEFORM");
  }
  AMOption am{};
  if (!ParseLevel(parts[0], am.level)) {
    return Reject(error, "--am: level '" + std::string(parts[0]) + "' is outside 1..8");
  }
  if (!ParseInt16(parts[1], am.amplitude)) {
    return Reject(error, "--am: amplitude '" + std::string(parts[1]) + "' is not a whole number");
  }
  // A plain number is tried first, since the value may be a multiplier and not a frequency; "1k5"
  // fails that and is then read as 1500.
  if (!ParseFloat(parts[2], am.frequency) && !ParseHertzFloat(parts[2], am.frequency)) {
    return Reject(error, "--am: frequency '" + std::string(parts[2]) + "' is not a number");
  }
  if (!ParseWave(parts[3], am.waveform)) {
    return Reject(error, "--am: unknown waveform '" + std::string(parts[3]) + "'");
  }
  o.am.push_back(am);
  return true;
}

bool ParseAmNote(const std::string& value, ToneOptions& o, std::string& error) {
  const auto parts = SplitColons(value, 2);
  if (parts.size() != 2) return Reject(error, "--am-note: '" + value + "' is not LEVEL:NAME");
  TTGAMLevel level{};
  if (!ParseLevel(parts[0], level)) {
    return Reject(error, "--am-note: level '" + std::string(parts[0]) + "' is outside 1..8");
  }
  // Just the level is checked here. Whether the name is a note is found out in ApplyToneOptions,
  // where it leads to a warning and not to a refusal.
  o.amNotes.push_back({level, std::string(parts[1])});
  return true;
}

// One option that takes a value, with its value.
bool ApplyValue(const std::string& name, const std::string& value, ToneOptions& o,
                std::string& error) {
  for (const NumberOption& n : kNumberOptions) {
    if (name != n.name) continue;
    int16_t v = 0;
    if (!ParseInt16(value, v) && !(n.slot == &ToneOptions::frequency && ParseHertz(value, v)) &&
        !(n.slot == &ToneOptions::duration && ParseMilliseconds(value, v)))
      return Reject(error, name + ": '" + value + "' is not a whole number");
    o.*n.slot = v;
    if (n.slot == &ToneOptions::duration) {
      o.durationBeyond16Bits = v == 32767 && value != "32767" && value != "32767ms";
    }
    return true;
  }
  if (name == "--waveform") {
    TTGWave wave{};
    if (!ParseWave(value, wave)) return Reject(error, "unknown waveform '" + value + "'");
    o.waveform = wave;
  } else if (name == "--resolution") {
    if (value != "16" && value != "8") {
      return Reject(error, "--resolution: '" + value + "' is neither 16 nor 8");
    }
    o.resolution = value == "16" ? tg16Bit : tg8Bit;
  } else if (name == "--quality") {
    if (value != "hi" && value != "lo") {
      return Reject(error, "--quality: '" + value + "' is neither hi nor lo");
    }
    o.quality = value == "hi" ? tgHiQ : tgLoQ;
  } else if (name == "--am") {
    return ParseAm(value, o, error);
  } else if (name == "--am-note") {
    return ParseAmNote(value, o, error);
  } else if (name == "--note") {
    o.notes.push_back(value);
  } else if (name == "-o") {
    if (value.empty()) return Reject(error, "-o: the file name is empty");
    o.output = value;
  }
  return true;
}

// The command line's words for what the layer found wrong.
std::string Say(const cmdline::Problem& p) {
  return cmdline::Say(p, {.quote = "'", .operandIsUnknown = true});
}

// Parses the arguments into `o`; false with a one-line `error` for the first
// bad one. --help stops the parse with o.help set.
bool ParseArgs(const std::vector<std::string>& args, ToneOptions& o, std::string& error) {
  namespace id = cli::tone_options;
  o = ToneOptions{};
  const cmdline::Handlers handlers{
      .option =
          [&](const cmdline::Option& option, const std::string& value, std::string& why) {
            switch (option.id) {
              case id::kHelp:
                o.help = true;
                return true;
              case id::kStereo:
                o.stereo = true;
                return true;
              case id::kNoMultiplier:
                o.noMultiplier = true;
                return true;
              case id::kAdsr:
                o.adsr = true;
                return true;
              default:
                break;
            }
            return ApplyValue(cmdline::Spellings(option).front(), value, o, why);
          },
      .operand = {},
      .say = Say,
  };
  if (!cmdline::Parse(cli::kToneCommandLine, args, handlers, error)) return false;
  if (o.help) return true;
  if (o.output.empty()) return Reject(error, "no output file given (-o FILE)");
  return true;
}

int RunTone(const std::vector<std::string>& args) {
  ToneOptions o;
  std::string error;
  if (!ParseArgs(args, o, error)) return Fail(error);
  if (o.help) {
    std::fputs(cmdline::Usage(cli::kToneCommandLine).c_str(), stdout);
    return 0;
  }

  TToneGen tone;
  cli::ApplyToneOptions(o, tone, Warn);

  const bool built = o.adsr ? tone.PrepareADSR() : tone.Prepare();
  if (!built) return Fail("not enough memory for the tone");
  // A failed export leaves an existing file as it was, and no part of the new one.
  std::string reason;
  switch (tone.ExportFileResult(o.output.c_str(), &reason)) {
    case TToneGen::ExportResult::kWritten:
      return 0;
    case TToneGen::ExportResult::kIncomplete:
      return Fail("cannot write '" + o.output + "' completely: " + reason);
    default:
      return Fail("cannot create '" + o.output + "': " + reason);
  }
}

}  // namespace

// Gives code outside this file the same parser that RunTone uses, so both accept exactly the same
// arguments.
bool cli::ParseToneArgs(const std::vector<std::string>& args, ToneOptions& o, std::string& error) {
  return ParseArgs(args, o, error);
}

void cli::ApplyToneOptions(const ToneOptions& o, TToneGen& tone,
                           const std::function<void(const std::string& why)>& warn) {
  // The generator keeps its values in its range; a value outside it is said.
  if (o.frequency) {
    tone.SetFrequency(*o.frequency);
    if (tone.Frequency() != *o.frequency && warn) {
      warn("--frequency: the generator plays 20 to 20000 Hz; " + std::to_string(tone.Frequency()) +
           " Hz is used");
    }
  }
  if (o.duration) {
    tone.SetDuration(*o.duration);
    if ((tone.Duration() != *o.duration || o.durationBeyond16Bits) && warn) {
      warn("--duration: the generator makes 10 to 32767 ms; " + std::to_string(tone.Duration()) +
           " ms is used");
    }
  }
  if (o.waveform) tone.SetWaveform(*o.waveform);
  if (o.attack) tone.SetAttack(*o.attack);
  if (o.hold) tone.SetHold(*o.hold);
  if (o.decay) tone.SetDecay(*o.decay);
  if (o.sustain) tone.SetSustain(*o.sustain);
  if (o.release) tone.SetRelease(*o.release);
  if (o.resolution) tone.SetResolution(*o.resolution);
  if (o.quality) tone.SetQuality(*o.quality);
  if (o.stereo) tone.SetStereo(true);
  if (o.noMultiplier) tone.SetAMUseMultiplier(false);
  for (const AMOption& a : o.am) tone.SetAMParameter(a.level, a.amplitude, a.frequency, a.waveform);
  for (const std::string& n : o.notes) {
    if (tone.SetNote(pitch::GeneratorNoteName(n)) == 0 && warn)
      warn("--note: '" + n + "' is not a note from 20 to 20000 Hz; the frequency is unchanged");
  }
  for (const AMNoteOption& a : o.amNotes) {
    if (tone.SetAMNote(a.level, pitch::GeneratorNoteName(a.note)) == 0.0f && warn)
      warn("--am-note: '" + a.note + "' is not a note from 20 to 20000 Hz; the level is unchanged");
  }
}

ZINTRA_COMMAND("tone", "build a tone and write it as a WAV file", &RunTone);
