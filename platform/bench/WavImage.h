#pragma once
// A RIFF/WAVE PCM image in memory, as the sound player receives it, and the
// frequency of the tone it holds.

#include <cstdint>
#include <string>

namespace bench {

struct WavImage {
  const uint8_t* data = nullptr;  // first sample frame
  uint32_t frames = 0;            // whole frames in the data chunk
  uint16_t channels = 0;          // 1 or 2
  uint16_t bitsPerSample = 0;     // 8 (unsigned) or 16 (signed little-endian)
  uint16_t blockAlign = 0;
  uint32_t sampleRate = 0;

  double Seconds() const { return sampleRate ? static_cast<double>(frames) / sampleRate : 0.0; }
  // The first (left) channel of frame i, full scale = 1.
  double Left(uint32_t i) const {
    const uint8_t* f = data + static_cast<size_t>(i) * blockAlign;
    if (bitsPerSample == 8) return (static_cast<int>(f[0]) - 128) / 128.0;
    return static_cast<int16_t>(static_cast<uint16_t>(f[0] | (f[1] << 8))) / 32768.0;
  }
};

// Parses the image at `image` (platform::ParseWaveImage: only the RIFF chunk is
// read; PCM, 1 or 2 channels, 8 or 16 bits). Returns an empty string on
// success, else the reason.
std::string ParseWavImage(const void* image, WavImage* out);

// The frequency of the tone in the image's left channel, in Hz; 0 for silence.
//
// The tone generator's images hold a whole number of cycles of an integer
// frequency, and the player loops them, so the sound is periodic with the
// image's length T and its spectrum has lines at k / T only. The tone is found
// in two steps: the rising zero crossings over the image (counted cyclically,
// as the loop plays it) give the number of cycles c; the exact DFT of the
// image at k = c - 2 .. c + 2 cycles per image then picks the strongest line,
// and the tone is k / T. For a one-second image that is the integer frequency
// itself (980 Hz and 11025 Hz for the meter's tones at 96 kHz).
double DetectToneFrequency(const WavImage& image);

}  // namespace bench
