// Synthesis of a TToneGen's image: the WAV header, the sum of the main tone
// and the eight AM voices, and the attack-hold-decay-sustain-release envelope.
//
// The arithmetic (integer divisions, truncations, the cycle-length recurrence)
// is part of what the component promises: images built from the same settings
// are the same, sample for sample, wherever they are built.

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/Services.h"
#include "tonegen/ToneGen.h"

namespace {

void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, v);
  PutLE16(p + 2, v >> 16);
}

int16_t GetSample16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void PutSample16(uint8_t* p, int64_t v) {
  const auto u = static_cast<uint16_t>(static_cast<uint64_t>(v));
  std::memcpy(p, &u, sizeof u);
}

// The build's own noise source: the same sequence in every build, and no
// other random sequence of the program disturbed by it.
class NoiseSource {
 public:
  // The next value below n.
  uint32_t Next(uint32_t n) {
    state_ = state_ * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(state_) * n) >> 32);
  }

 private:
  uint32_t state_ = 1;
};

struct Voice {
  int32_t share;      // percent of full scale
  int16_t frequency;  // Hz
  TTGWave waveform;
};

// trunc() of a double into an integer; values beyond the integer range (only
// reachable with nonsense table contents) are limited instead of undefined.
int64_t Trunc(double x) {
  if (std::isnan(x)) return 0;
  constexpr double kLimit = 9.0e18;
  if (x >= kLimit) return static_cast<int64_t>(kLimit);
  if (x <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(x);
}

// The frequency of a level in Hz as the voice holds it (16 bits).
int16_t LevelFrequency(bool useMultiplier, int16_t mainFrequency, float value) {
  const double v = std::isnan(value) ? 0.0 : static_cast<double>(value);
  if (useMultiplier) {
    const int64_t hz = Trunc(static_cast<double>(mainFrequency) * v);
    return static_cast<int16_t>(hz < 20 ? 20 : (hz > 20000 ? 20000 : hz));
  }
  // A value in Hz that does not fit 16 bits wraps, as the voice's 16-bit
  // frequency does; a wrapped negative frequency is skipped.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(Trunc(v))));
}

// Adds one voice into `dataBytes` bytes of samples at `data`.
void AddVoice(uint8_t* data, int64_t dataBytes, const Voice& voice, bool eightBit, bool stereo,
              int32_t samplesPer10ms, NoiseSource& noise) {
  const int32_t z = eightBit ? 128 : 0;
  // The share can exceed 32 bits' worth of span when negative table amplitudes
  // push the main tone's share far above 100, so the products are 64-bit.
  const int64_t share = voice.share;
  double span = static_cast<double>(eightBit ? share * 254 : share * 65534) / 100.0;
  const double low = static_cast<double>(eightBit ? share * -127 : share * -32767) / 100.0;
  const double rate = 100.0 * samplesPer10ms;
  const double period = rate / voice.frequency;
  int64_t cycleLength = Trunc(period);
  const int64_t half = Trunc(period + 0.5) / 2;
  int64_t cycle = 1;
  int64_t j = 0;
  double a = 0.0;
  double d = 0.0;
  double step = 0.0;
  switch (voice.waveform) {
    case tgSine:
      step = 6.283185307179586477 / static_cast<double>(cycleLength);
      break;
    case tgSquare:
      span = span / 2;  // now the high value, equal to -low
      break;
    case tgTriangle:
      a = low;
      d = half > 0 ? span / static_cast<double>(half) : 0.0;
      break;
    case tgSawtooth:
      a = low;
      d = span / static_cast<double>(cycleLength);
      break;
    default:
      break;
  }
  const auto noiseRange = static_cast<uint32_t>(Trunc(span + 1));

  for (int64_t o = 0; o < dataBytes;) {
    double x;
    switch (voice.waveform) {
      case tgSine:
        x = static_cast<double>(Trunc(std::sin(static_cast<double>(j) * step) / 2 * span));
        break;
      case tgSquare:
        x = j < half ? low : span;
        break;
      case tgTriangle:
        x = static_cast<double>(Trunc(a));
        if (j < half) {
          a = a + d;
        } else {
          a = a - d;
          if (a < low) a = low;
        }
        break;
      case tgSawtooth:
        x = static_cast<double>(Trunc(a));
        a = a + d;
        break;
      default:  // noise, and any value beyond the last waveform
        x = static_cast<double>(noise.Next(noiseRange)) + low;
        break;
    }
    const int64_t y = Trunc(x + z);
    if (!eightBit) {
      const int64_t sum = GetSample16(data + o) + y;
      PutSample16(data + o, sum);
      o += 2;
      if (stereo) {
        PutSample16(data + o, sum);
        o += 2;
      }
    } else {
      const auto value = static_cast<uint8_t>(static_cast<uint64_t>(data[o] - z + y));
      data[o] = value;
      if (stereo) {
        data[o + 1] = value;
        ++o;
      }
      ++o;
    }
    ++j;
    if (j == cycleLength) {
      // Cycle c ends at frame trunc(c * P): whole-sample cycles whose average
      // length is the exact period.
      j = 0;
      if (voice.waveform != tgSine) a = low;
      ++cycle;
      cycleLength = Trunc(static_cast<double>(cycle) * period -
                          static_cast<double>(Trunc(static_cast<double>(cycle - 1) * period)));
    }
  }
}

}  // namespace

TToneGen::WaveHeaderBytes TToneGen::BuildWaveHeader(bool stereo, TTGResolution resolution,
                                                    TTGQuality quality, int32_t dataBytes) {
  const uint32_t channels = stereo ? 2 : 1;
  const uint32_t rate = quality == tgHiQ ? 96000 : 44100;
  const uint32_t bits = resolution == tg16Bit ? 16 : 8;
  WaveHeaderBytes h{};
  std::memcpy(h.data(), "RIFF", 4);
  PutLE32(h.data() + 4, static_cast<uint32_t>(dataBytes) + 36u);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  PutLE32(h.data() + 16, 16);
  PutLE16(h.data() + 20, 1);
  PutLE16(h.data() + 22, channels);
  PutLE32(h.data() + 24, rate);
  PutLE32(h.data() + 28, channels * rate * (bits / 8));
  PutLE16(h.data() + 32, (bits / 8) * channels);
  PutLE16(h.data() + 34, bits);
  std::memcpy(h.data() + 36, "data", 4);
  PutLE32(h.data() + 40, static_cast<uint32_t>(dataBytes));
  return h;
}

bool TToneGen::BuildImage(bool withEnvelope) {
  NoiseSource noise;
  const bool eightBit = FResolution == tg8Bit;
  const int64_t bytesPerSample = eightBit ? 1 : 2;
  const uint8_t silence = eightBit ? 0x80 : 0x00;
  const int32_t samplesPer10ms = FQuality == tgHiQ ? 960 : 441;
  int64_t dataBytes = bytesPerSample * FDuration * samplesPer10ms / 10;
  if (FStereo != 0) dataBytes *= 2;
  const WaveHeaderBytes header =
      BuildWaveHeader(FStereo != 0, FResolution, FQuality, static_cast<int32_t>(dataBytes));

  // The player may still be reading the old image in the background.
  (void)platform::CurrentServices().player->PlaySound(nullptr, 0);
  Image.reset();
  FImageSize = 0;

  const auto total = static_cast<std::size_t>(dataBytes + kHeaderBytes + kSlackBytes);
  Image.reset(new (std::nothrow) uint8_t[total]);
  if (!Image) return false;
  FImageSize = static_cast<int32_t>(total);
  std::memset(Image.get(), silence, total);
  std::memcpy(Image.get(), header.data(), header.size());
  uint8_t* data = Image.get() + kHeaderBytes;

  int32_t amSum = 0;
  for (int16_t a : FAMAmplitudes) amSum += a;

  Voice voices[1 + kAMLevels];
  voices[0] = {100 - amSum, FFrequency, FWaveform};
  for (int i = 0; i < kAMLevels; ++i) {
    int32_t share = FAMAmplitudes[i];
    if (amSum > 100) share = share * 100 / amSum;
    voices[1 + i] = {share, LevelFrequency(FAMUseMultiplier != 0, FFrequency, FAMFrequencies[i]),
                     FAMWaveforms[i]};
  }
  for (const Voice& v : voices) {
    if (v.share <= 0 || v.frequency <= 0) continue;
    AddVoice(data, dataBytes, v, eightBit, FStereo != 0, samplesPer10ms, noise);
  }

  FNeedsRebuild = 0;
  FEnvelopeStale = kTrue;
  FEnvelopeApplied = 0;
  if (withEnvelope) ApplyEnvelope(data, dataBytes, FStereo != 0);
  return true;
}

void TToneGen::ApplyEnvelope(uint8_t* data, int64_t dataBytes, bool stereo) {
  const bool eightBit = FResolution == tg8Bit;
  const int64_t sampleBytes = eightBit ? 1 : 2;
  const int64_t frameBytes = sampleBytes * (stereo ? 2 : 1);
  const int64_t frames = dataBytes / frameBytes;

  int64_t attack = FAttack, hold = FHold, decay = FDecay, release = FRelease;
  const int64_t sum = attack + hold + decay + release;
  if (sum > 100) {
    attack = attack * 100 / sum;
    hold = hold * 100 / sum;
    decay = decay * 100 / sum;
    release = 100 - attack - hold - decay;
  }
  const int64_t sustainShare = 100 - (attack + hold + decay + release);
  const double g = FSustain / 100.0;
  auto len = [&](int64_t share) { return share * dataBytes / (frameBytes * 100); };

  // Applies `gain(v, k)` to the frames s..s+L of one phase and moves s past it.
  int64_t s = 0;
  auto phase = [&](int64_t L, auto gain) {
    for (int64_t k = 0; k <= L; ++k) {
      const int64_t at = (s + k) * frameBytes;
      if (at >= dataBytes) break;  // frames beyond the data are left alone
      uint8_t* frame = data + at;
      const int64_t v = eightBit ? static_cast<int64_t>(frame[0]) - 128 : GetSample16(frame);
      const int64_t nv = gain(v, k);
      if (eightBit) {
        const auto b = static_cast<uint8_t>(static_cast<uint64_t>(nv + 128));
        frame[0] = b;
        if (stereo) frame[1] = b;
      } else {
        PutSample16(frame, nv);
        if (stereo) PutSample16(frame + 2, nv);
      }
    }
    s = s + L + 1;
  };

  if (attack > 0) {
    const int64_t L = len(attack);
    if (L > 0) {
      const double f = 1.0 / static_cast<double>(L);
      phase(L, [&](int64_t v, int64_t k) { return Trunc(static_cast<double>(v * k) * f); });
    }
  }
  if (hold > 0) {
    const int64_t L = len(hold);
    if (L > 0) phase(L, [](int64_t v, int64_t) { return v; });
  }
  if (decay > 0) {
    const int64_t L = len(decay);
    if (L > 0) {
      const double f = (100 - FSustain) / static_cast<double>(L) / 100.0;
      phase(L, [&](int64_t v, int64_t k) { return v - Trunc(static_cast<double>(v * k) * f); });
    }
  }
  if (sustainShare > 0) {
    const int64_t L = release > 0 ? len(sustainShare) : frames - s;
    phase(L, [&](int64_t v, int64_t) { return Trunc(static_cast<double>(v) * g); });
  }
  if (release > 0) {
    const int64_t L = frames - s;
    if (L > 0) {
      const double f = g / static_cast<double>(L);
      phase(L, [&](int64_t v, int64_t k) { return Trunc(static_cast<double>(v * (L - k)) * f); });
    }
  }

  FEnvelopeStale = 0;
  FNeedsRebuild = 0;
  FEnvelopeApplied = kTrue;
}
