// The RIFF/WAVE image parser of the sound players. An image is given by its
// address alone and its RIFF chunk says how long it is, so the chunk size is
// made to match the bytes the fuzzer gave; every frame the parser promises is
// then read, so a promise beyond the image is caught.

#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/WaveImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::vector<uint8_t> image(data, data + size);
  const auto chunk = static_cast<uint32_t>(size - 8);
  for (int i = 0; i < 4; ++i) image[4 + i] = static_cast<uint8_t>(chunk >> (8 * i));

  platform::WaveImage wave;
  std::string error;
  if (!platform::ParseWaveImage(image.data(), wave, error)) {
    fuzz::Require(!error.empty(), "a refused image has a reason");
    return 0;
  }
  fuzz::Require(wave.channels == 1 || wave.channels == 2, "one or two channels");
  fuzz::Require(wave.bitsPerSample == 8 || wave.bitsPerSample == 16, "8 or 16 bits");
  fuzz::Require(wave.rate > 0, "a positive rate");
  const size_t bytes = size_t{wave.frames} * wave.blockAlign;
  fuzz::Require(wave.data >= image.data() && wave.data + bytes <= image.data() + image.size(),
                "the frames lie inside the image");
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum += wave.data[i];
  (void)sum;
  return 0;
}
