#pragma once
// The frequency of the tone a RIFF/WAVE image holds.

#include "platform/WaveImage.h"

namespace bench {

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
double DetectToneFrequency(const platform::WaveImage& image);

}  // namespace bench
