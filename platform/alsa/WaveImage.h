#pragma once
// The sound player's view of a RIFF/WAVE image: the frames as the 16-bit
// stereo stream it writes to the device.

#include <cstdint>
#include <vector>

#include "platform/WaveImage.h"

namespace alsa {

using platform::ParseWaveImage;
using platform::WaveImage;

// The image's frames as 16-bit stereo (a mono sample on both channels, 8-bit
// samples scaled to 16 bits), appended to `out`.
void ToStereo16(const WaveImage& image, std::vector<int16_t>& out);

}  // namespace alsa
