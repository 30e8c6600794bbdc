/*
 * Turns a WAV image in memory into a description of its samples and measures the tone in them. The
 * parser checks the RIFF header, then walks the chunks until it has a format and the data after
 * it. The result points into the caller's memory, so the image must outlive it. The tone detector
 * reads samples through that pointer, first counting cycles and then refining the count.
 */
#include "platform/bench/WavImage.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace bench {
namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Largest RIFF chunk taken as plausible: a sound of a few minutes.
constexpr uint32_t kMaxRiffSize = 256u * 1024u * 1024u;

}  // namespace

// No length is passed in: the image must be readable for its first 12 bytes, then for as far as
// its RIFF size claims.
std::string ParseWavImage(const void* image, WavImage* out) {
  if (image == nullptr) return "no image";
  const auto* p = static_cast<const uint8_t*>(image);
  if (std::memcmp(p, "RIFF", 4) != 0) return "not a RIFF file";
  const uint32_t riffSize = Le32(p + 4);
  if (riffSize < 4 || riffSize > kMaxRiffSize) return "implausible RIFF chunk size";
  if (std::memcmp(p + 8, "WAVE", 4) != 0) return "not a WAVE file";
  // The RIFF size leaves out its own 8-byte header: a size of 40 puts the end at offset 48.
  const size_t end = static_cast<size_t>(riffSize) + 8;

  // Filled locally and copied out only on success, so a failed parse leaves *out untouched.
  WavImage img;
  bool haveFormat = false;
  bool haveData = false;
  size_t pos = 12;
  while (pos + 8 <= end && !haveData) {
    const uint8_t* chunk = p + pos;
    const uint32_t size = Le32(chunk + 4);
    const size_t bodyEnd = pos + 8 + static_cast<size_t>(size);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || bodyEnd > end) return "bad format chunk";
      const uint16_t tag = Le16(chunk + 8);
      img.channels = Le16(chunk + 10);
      img.sampleRate = Le32(chunk + 12);
      img.blockAlign = Le16(chunk + 20);
      img.bitsPerSample = Le16(chunk + 22);
      if (tag != 1) return "not PCM";
      if (img.channels != 1 && img.channels != 2) return "not mono or stereo";
      if (img.bitsPerSample != 8 && img.bitsPerSample != 16) return "not 8 or 16 bits";
      if (img.sampleRate == 0) return "sample rate 0";
      if (img.blockAlign != img.channels * img.bitsPerSample / 8) return "bad block alignment";
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The format checks make blockAlign nonzero, which the division below relies on.
      if (!haveFormat) return "data before format";
      // A data chunk that claims more than the RIFF chunk holds is cut to it.
      const size_t bytes = bodyEnd > end ? end - (pos + 8) : size;
      img.data = chunk + 8;
      // A partial last frame is dropped: 10 bytes at 4 per frame give 2 frames.
      img.frames = static_cast<uint32_t>(bytes / img.blockAlign);
      haveData = true;
    }
    if (bodyEnd > end) break;
    pos = bodyEnd + (size & 1u);  // chunks are padded to even sizes
  }
  if (!haveFormat) return "no format chunk";
  if (!haveData) return "no data chunk";
  *out = img;
  return {};
}

double DetectToneFrequency(const WavImage& image) {
  const uint32_t n = image.frames;
  if (n < 2 || image.sampleRate == 0) return 0.0;
  long cycles = 0;
  // Starting from the last sample counts a rise across the loop point too.
  double previous = image.Left(n - 1);
  for (uint32_t i = 0; i < n; ++i) {
    const double x = image.Left(i);
    if (previous <= 0.0 && x > 0.0) ++cycles;
    previous = x;
  }
  if (cycles == 0) return 0.0;
  long best = cycles;
  double bestPower = -1.0;
  for (long k = cycles - 2; k <= cycles + 2; ++k) {
    if (k <= 0 || k >= static_cast<long>(n) / 2) continue;
    // Goertzel recursion for k cycles per image.
    const double w = 2.0 * std::numbers::pi * static_cast<double>(k) / n;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
      const double s0 = image.Left(i) + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // Squared magnitude of the DFT line at k, with no complex arithmetic.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = k;
    }
  }
  // With 48000 frames at 96000 Hz, 490 cycles give 980 Hz.
  return static_cast<double>(best) * image.sampleRate / n;
}

}  // namespace bench
