#pragma once
// A RIFF/WAVE file image in memory, as the sound player receives it: only
// the pointer is given, so the RIFF chunk size says how far the file goes
// (chunk size + 8 bytes); nothing beyond it is read. PCM only: 8-bit
// unsigned or 16-bit signed samples, 1 or 2 channels, any rate. A final
// partial frame (possible when the data size is not a whole number of
// frames) is not played.

#include <cstdint>
#include <string>
#include <vector>

namespace alsa {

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

// The image's frames as 16-bit stereo (a mono sample on both channels, 8-bit
// samples scaled to 16 bits), appended to `out`.
void ToStereo16(const WaveImage& image, std::vector<int16_t>& out);

}  // namespace alsa
