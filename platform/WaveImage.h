#pragma once
// A RIFF/WAVE file image in memory, as a sound player receives it: only the
// pointer is given, so the RIFF chunk size says how far the file goes (chunk
// size + 8 bytes); nothing beyond it is read (the tone generator's images
// carry slack after the file). PCM only: 8-bit unsigned or 16-bit signed
// samples, 1 or 2 channels, any positive rate. A final partial frame
// (possible when the data size is not a whole number of frames) is not counted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct WaveImage {
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned bitsPerSample = 0;
  unsigned blockAlign = 0;
  const uint8_t* data = nullptr;  // the first sample, inside the image
  uint32_t frames = 0;            // whole frames of the data chunk

  // The first (left) channel of frame i, full scale = 1.
  double Left(uint32_t i) const {
    const uint8_t* f = data + static_cast<size_t>(i) * blockAlign;
    if (bitsPerSample == 8) return (static_cast<int>(f[0]) - 128) / 128.0;
    return static_cast<int16_t>(static_cast<uint16_t>(f[0] | (f[1] << 8))) / 32768.0;
  }
};

// Parses the image; false with a reason in `error` when it is not a playable
// PCM WAVE file.
bool ParseWaveImage(const void* image, WaveImage& out, std::string& error);

// The image's frames as 16-bit stereo (a mono sample on both channels, 8-bit
// samples scaled to 16 bits), appended to `out`.
void ToStereo16(const WaveImage& image, std::vector<int16_t>& out);

}  // namespace platform
