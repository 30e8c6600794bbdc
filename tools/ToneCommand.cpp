// zintra-cli tone: builds a tone with the tone component and writes its WAV
// image to a file. No sound device is touched: the tool installs no backend,
// so the component's volume calls are refused by the "no sound card" services.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "tonegen/ToneGen.h"
#include "tools/Command.h"

namespace {

constexpr const char* kUsage =
    "usage: zintra-cli tone [OPTIONS] -o FILE\n"
    "\n"
    "Builds a tone with the tone generator and writes its WAV image to FILE\n"
    "(replacing it): the 44-byte header, the samples and 32 bytes of slack.\n"
    "The tone starts from the generator's defaults (440 Hz, 100 ms, sine).\n"
    "\n"
    "  --frequency HZ        main tone frequency (clamped to 20..20000)\n"
    "  --duration MS         length in milliseconds (clamped to 10..32767)\n"
    "  --waveform W          sine, square, triangle, sawtooth or noise\n"
    "  --attack P            envelope shares in percent of the duration\n"
    "  --hold P              (each clamped to 0..100)\n"
    "  --decay P\n"
    "  --sustain P           sustain level in percent of full level\n"
    "  --release P\n"
    "  --resolution 16|8     sample width in bits\n"
    "  --quality hi|lo       96000 Hz or 44100 Hz\n"
    "  --stereo              two identical channels\n"
    "  --no-multiplier       AM level frequencies are in Hz, not multiples of --frequency\n"
    "  --am L:A:F:W          AM level L (1..8): amplitude share A percent, frequency\n"
    "                        value F, waveform W (may be repeated)\n"
    "  --note NAME           tune the main tone by note name (may be repeated;\n"
    "                        the octave runs on from one name to the next)\n"
    "  --am-note L:NAME      tune AM level L by note name (may be repeated)\n"
    "  --adsr                shape the tone with the envelope\n"
    "  -o FILE               the WAV file to write\n"
    "\n"
    "Options are applied in this order, wherever they stand on the command line:\n"
    "the properties in the order frequency, duration, waveform, attack, hold,\n"
    "decay, sustain, release, resolution, quality, stereo, no-multiplier (the\n"
    "last of a repeated property counts); then each --am in the order given;\n"
    "then each --note in the order given; then each --am-note in the order given.\n"
    "\n"
    "Exit status: 0 written, 2 bad usage, bad value or unwritable file.\n";

struct AMOption {
  TTGAMLevel level;
  int16_t amplitude;
  float frequency;
  TTGWave waveform;
};

struct AMNoteOption {
  TTGAMLevel level;
  std::string note;
};

struct ToneOptions {
  std::optional<int16_t> frequency, duration;
  std::optional<TTGWave> waveform;
  std::optional<int16_t> attack, hold, decay, sustain, release;
  std::optional<TTGResolution> resolution;
  std::optional<TTGQuality> quality;
  bool stereo = false;
  bool noMultiplier = false;
  bool adsr = false;
  std::vector<AMOption> am;
  std::vector<std::string> notes;
  std::vector<AMNoteOption> amNotes;
  std::string output;
};

// One line naming what is wrong; the caller exits with status 2.
void Warn(const std::string& what) {
  std::fprintf(stderr, "zintra-cli tone: warning: %s\n", what.c_str());
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "zintra-cli tone: %s\n", what.c_str());
  return 2;
}

std::string_view WithoutPlus(std::string_view s) {
  if (s.size() > 1 && s.front() == '+') s.remove_prefix(1);
  return s;
}

// A whole number; values beyond 16 bits are limited to them, after which the
// property's own clamp applies.
std::optional<int16_t> ParseInt16(std::string_view s) {
  s = WithoutPlus(s);
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || end != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    v = s.front() == '-' ? std::numeric_limits<long long>::min()
                         : std::numeric_limits<long long>::max();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (v < -32768) v = -32768;
  if (v > 32767) v = 32767;
  return static_cast<int16_t>(v);
}

std::optional<float> ParseFloat(std::string_view s) {
  s = WithoutPlus(s);
  float v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<TTGWave> ParseWave(std::string_view s) {
  if (s == "sine") return tgSine;
  if (s == "square") return tgSquare;
  if (s == "triangle") return tgTriangle;
  if (s == "sawtooth") return tgSawtooth;
  if (s == "noise") return tgNoise;
  return std::nullopt;
}

std::optional<TTGAMLevel> ParseLevel(std::string_view s) {
  if (s.size() == 1 && s[0] >= '1' && s[0] <= '8') return static_cast<TTGAMLevel>(s[0] - '1');
  return std::nullopt;
}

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

// Parses the arguments; returns an error text, or nothing when they are all good.
std::optional<std::string> ParseArgs(const std::vector<std::string>& args, ToneOptions& o,
                                     bool& help) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (name.rfind("--", 0) == 0) {
      const auto eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
    }
    if (name == "--help" || name == "-h") {
      help = true;
      return std::nullopt;
    }
    const bool isFlag = name == "--stereo" || name == "--no-multiplier" || name == "--adsr";
    if (isFlag) {
      if (inlineValue) return "option '" + name + "' takes no value";
      if (name == "--stereo") o.stereo = true;
      if (name == "--no-multiplier") o.noMultiplier = true;
      if (name == "--adsr") o.adsr = true;
      continue;
    }
    static const char* const kValued[] = {
        "--frequency", "--duration",   "--waveform", "--attack", "--hold", "--decay",   "--sustain",
        "--release",   "--resolution", "--quality",  "--am",     "--note", "--am-note", "-o"};
    bool known = false;
    for (const char* k : kValued) known = known || name == k;
    if (!known) return "unknown option '" + args[i] + "'";
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else {
      if (i + 1 >= args.size()) return "option '" + name + "' needs a value";
      value = args[++i];
    }

    auto number = [&](std::optional<int16_t>& slot) -> std::optional<std::string> {
      const auto v = ParseInt16(value);
      if (!v) return name + ": '" + value + "' is not a whole number";
      slot = v;
      return std::nullopt;
    };
    std::optional<std::string> error;
    if (name == "--frequency") {
      error = number(o.frequency);
    } else if (name == "--duration") {
      error = number(o.duration);
    } else if (name == "--attack") {
      error = number(o.attack);
    } else if (name == "--hold") {
      error = number(o.hold);
    } else if (name == "--decay") {
      error = number(o.decay);
    } else if (name == "--sustain") {
      error = number(o.sustain);
    } else if (name == "--release") {
      error = number(o.release);
    } else if (name == "--waveform") {
      o.waveform = ParseWave(value);
      if (!o.waveform) error = "unknown waveform '" + value + "'";
    } else if (name == "--resolution") {
      if (value == "16") {
        o.resolution = tg16Bit;
      } else if (value == "8") {
        o.resolution = tg8Bit;
      } else {
        error = "--resolution: '" + value + "' is neither 16 nor 8";
      }
    } else if (name == "--quality") {
      if (value == "hi") {
        o.quality = tgHiQ;
      } else if (value == "lo") {
        o.quality = tgLoQ;
      } else {
        error = "--quality: '" + value + "' is neither hi nor lo";
      }
    } else if (name == "--am") {
      const auto parts = SplitColons(value, 4);
      if (parts.size() != 4) {
        error = "--am: '" + value + "' is not LEVEL:AMPLITUDE:FREQUENCY:WAVEFORM";
      } else {
        const auto level = ParseLevel(parts[0]);
        const auto amplitude = ParseInt16(parts[1]);
        const auto frequency = ParseFloat(parts[2]);
        const auto wave = ParseWave(parts[3]);
        if (!level) {
          error = "--am: level '" + std::string(parts[0]) + "' is outside 1..8";
        } else if (!amplitude) {
          error = "--am: amplitude '" + std::string(parts[1]) + "' is not a whole number";
        } else if (!frequency) {
          error = "--am: frequency '" + std::string(parts[2]) + "' is not a number";
        } else if (!wave) {
          error = "--am: unknown waveform '" + std::string(parts[3]) + "'";
        } else {
          o.am.push_back({*level, *amplitude, *frequency, *wave});
        }
      }
    } else if (name == "--note") {
      o.notes.push_back(value);
    } else if (name == "--am-note") {
      const auto parts = SplitColons(value, 2);
      const auto level = parts.size() == 2 ? ParseLevel(parts[0]) : std::nullopt;
      if (parts.size() != 2) {
        error = "--am-note: '" + value + "' is not LEVEL:NAME";
      } else if (!level) {
        error = "--am-note: level '" + std::string(parts[0]) + "' is outside 1..8";
      } else {
        o.amNotes.push_back({*level, std::string(parts[1])});
      }
    } else if (name == "-o") {
      if (value.empty()) error = "-o: the file name is empty";
      o.output = value;
    }
    if (error) return error;
  }
  if (o.output.empty()) return std::string("no output file given (-o FILE)");
  return std::nullopt;
}

// Only a regular file that this run created and wrote in part is removed again: never a device
// such as /dev/full that a failed write may have been aimed at.
void RemovePartialFile(const std::string& path) {
  if (platform::files::IsRegularFile(path)) platform::files::Remove(path);
}

int RunTone(const std::vector<std::string>& args) {
  ToneOptions o;
  bool help = false;
  if (const auto error = ParseArgs(args, o, help)) return Fail(*error);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  TToneGen tone;
  if (o.frequency) tone.SetFrequency(*o.frequency);
  if (o.duration) tone.SetDuration(*o.duration);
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
  // A note that does not parse, or lies outside 20..20000 Hz, changes nothing,
  // as it does in the component; the user is told, and the tone is still built.
  for (const std::string& n : o.notes) {
    if (tone.SetNote(n) == 0)
      Warn("--note: '" + n + "' is not a note from 20 to 20000 Hz; the frequency is unchanged");
  }
  for (const AMNoteOption& a : o.amNotes) {
    if (tone.SetAMNote(a.level, a.note) == 0.0f)
      Warn("--am-note: '" + a.note + "' is not a note from 20 to 20000 Hz; the level is unchanged");
  }

  const bool built = o.adsr ? tone.PrepareADSR() : tone.Prepare();
  if (!built) return Fail("not enough memory for the image");
  switch (tone.ExportFileResult(o.output.c_str())) {
    case TToneGen::ExportResult::kWritten:
      return 0;
    case TToneGen::ExportResult::kIncomplete:
      RemovePartialFile(o.output);
      return Fail("cannot write '" + o.output + "' completely");
    default:
      return Fail("cannot create '" + o.output + "'");
  }
}

}  // namespace

ZINTRA_COMMAND("tone", "build a tone and write it as a WAV file", &RunTone);
