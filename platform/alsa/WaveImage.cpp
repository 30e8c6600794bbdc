#include "platform/alsa/WaveImage.h"

#include <cstring>

namespace alsa {

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

bool ParseWaveImage(const void* image, WaveImage& out, std::string& error) {
  out = WaveImage{};
  const auto* p = static_cast<const uint8_t*>(image);
  if (p == nullptr) {
    error = "no sound image";
    return false;
  }
  if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE image";
    return false;
  }
  const uint64_t end = static_cast<uint64_t>(Le32(p + 4)) + 8;
  bool haveFormat = false;
  uint64_t pos = 12;
  while (pos + 8 <= end) {
    const uint8_t* chunk = p + pos;
    const uint64_t size = Le32(chunk + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > end) {
        error = "the format chunk is too short";
        return false;
      }
      const uint8_t* f = p + body;
      if (Le16(f) != 1) {
        error = "not PCM samples";
        return false;
      }
      out.channels = Le16(f + 2);
      out.rate = Le32(f + 4);
      out.blockAlign = Le16(f + 12);
      out.bitsPerSample = Le16(f + 14);
      if (out.channels < 1 || out.channels > 2 ||
          (out.bitsPerSample != 8 && out.bitsPerSample != 16) || out.rate == 0 ||
          out.blockAlign != out.channels * out.bitsPerSample / 8) {
        error = "unsupported sample format";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        error = "the data chunk comes before the format chunk";
        return false;
      }
      // A data chunk that claims more than the file holds plays what is there.
      const uint64_t bytes = body + size > end ? end - body : size;
      out.data = p + body;
      out.frames = static_cast<uint32_t>(bytes / out.blockAlign);
      return true;
    }
    pos = body + size + (size & 1);
  }
  error = haveFormat ? "no data chunk" : "no format chunk";
  return false;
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
      left = static_cast<int16_t>((d[0] - 128) * 256);
      right = image.channels == 2 ? static_cast<int16_t>((d[1] - 128) * 256) : left;
    }
    o[2 * i] = left;
    o[2 * i + 1] = right;
    d += image.blockAlign;
  }
}

}  // namespace alsa
