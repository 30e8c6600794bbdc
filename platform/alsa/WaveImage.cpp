/*
 * Widens the frames of a parsed wave image to interleaved 16-bit stereo in one pass, stepping
 * through the source by its block size.
 */
#include "platform/alsa/WaveImage.h"

namespace alsa {

namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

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
      // Samples of 8 bits are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and
      // 255 becomes 32512.
      left = static_cast<int16_t>((d[0] - 128) * 256);
      right = image.channels == 2 ? static_cast<int16_t>((d[1] - 128) * 256) : left;
    }
    o[2 * i] = left;
    o[2 * i + 1] = right;
    d += image.blockAlign;
  }
}

}  // namespace alsa
