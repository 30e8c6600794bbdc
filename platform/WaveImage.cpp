/*
 * Walks the chunks of an in-memory WAVE image to find its format and samples, and widens those
 * samples to 16-bit stereo. Parsing copies no audio: the result points into the caller's image,
 * which must outlive it. The conversion makes no checks of its own and relies on those made by the
 * parse.
 */
#include "platform/WaveImage.h"

#include <cstring>

namespace platform {

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Largest RIFF chunk taken as plausible: a sound of some minutes. Beyond it the
// size field is taken for damage rather than a reason to read that far.
constexpr uint32_t kMaxRiffSize = 256u * 1024u * 1024u;

bool Fail(std::string& error, const char* why) {
  error = why;
  return false;
}

}  // namespace

bool ParseWaveImage(const void* image, WaveImage& out, std::string& error) {
  out = WaveImage{};
  const auto* p = static_cast<const uint8_t*>(image);
  if (p == nullptr) return Fail(error, "no sound image");
  if (std::memcmp(p, "RIFF", 4) != 0) return Fail(error, "not a RIFF/WAVE image");
  const uint32_t riffSize = Le32(p + 4);
  if (riffSize < 4 || riffSize > kMaxRiffSize) return Fail(error, "implausible RIFF chunk size");
  if (std::memcmp(p + 8, "WAVE", 4) != 0) return Fail(error, "not a RIFF/WAVE image");
  // Offsets are 64-bit so that adding a chunk size near 4 GiB cannot wrap round and pass the end
  // tests below.
  const uint64_t end = static_cast<uint64_t>(riffSize) + 8;

  WaveImage w;
  bool haveFormat = false;
  uint64_t pos = 12;
  while (pos + 8 <= end) {
    const uint8_t* chunk = p + pos;
    const uint64_t size = Le32(chunk + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > end) return Fail(error, "the format chunk is too short");
      const uint8_t* f = p + body;
      if (Le16(f) != 1) return Fail(error, "not PCM samples");
      w.channels = Le16(f + 2);
      w.rate = Le32(f + 4);
      w.blockAlign = Le16(f + 12);
      w.bitsPerSample = Le16(f + 14);
      if (w.channels < 1 || w.channels > 2) return Fail(error, "not mono or stereo");
      if (w.bitsPerSample != 8 && w.bitsPerSample != 16) return Fail(error, "not 8 or 16 bits");
      if (w.rate == 0) return Fail(error, "sample rate 0");
      // For 16-bit stereo this demands 2 * 16 / 8 = 4. It also rules out 0, by which the frame
      // count below would divide.
      if (w.blockAlign != w.channels * w.bitsPerSample / 8) {
        return Fail(error, "bad block alignment");
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return Fail(error, "the data chunk comes before the format chunk");
      // A data chunk that claims more than the file holds plays what is there.
      const uint64_t bytes = body + size > end ? end - body : size;
      w.data = p + body;
      // The division drops a partial frame: 10 bytes at 4 per frame give 2 frames.
      w.frames = static_cast<uint32_t>(bytes / w.blockAlign);
      out = w;
      return true;
    }
    // A chunk of 5 bytes whose header is at 12 has its body at 20, so the next header is at 26.
    pos = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return Fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

void ToStereo16(const WaveImage& image, std::vector<int16_t>& out) {
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(image.frames) * 2);
  int16_t* o = out.data() + base;
  const uint8_t* d = image.data;
  for (uint32_t i = 0; i < image.frames; ++i) {
    int16_t left, right;
    if (image.bitsPerSample == 16) {
      left = static_cast<int16_t>(Le16(d));
      right = image.channels == 2 ? static_cast<int16_t>(Le16(d + 2)) : left;
    } else {
      // 8-bit samples are centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
      left = static_cast<int16_t>((d[0] - 128) * 256);
      right = image.channels == 2 ? static_cast<int16_t>((d[1] - 128) * 256) : left;
    }
    o[2 * i] = left;
    o[2 * i + 1] = right;
    d += image.blockAlign;
  }
}

}  // namespace platform
