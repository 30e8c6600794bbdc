#pragma once
// A RIFF/WAVE file image in memory, as a sound player receives it: only the
// pointer is given, so the RIFF chunk size says how far the file goes (chunk
// size + 8 bytes); nothing beyond it is read (the tone generator's images
// carry slack after the file). PCM only: 8-bit unsigned or 16-bit signed
// samples, 1 or 2 channels, any positive rate. A final partial frame
// (possible when the data size is not a whole number of frames) is not counted.

#include <cstdint>
#include <string>

namespace platform {

struct WaveImage {
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned bitsPerSample = 0;
  unsigned blockAlign = 0;
  const uint8_t* data = nullptr;  // the first sample, inside the image
  uint32_t frames = 0;            // whole frames of the data chunk
};

// Parses the image; false with a reason in `error` when it is not a playable
// PCM WAVE file.
bool ParseWaveImage(const void* image, WaveImage& out, std::string& error);

}  // namespace platform
