#pragma once
// The meter's start values: what the main window stores at its creation and
// at its first activation, and the capture format it records in. The window
// takes them from here, and so do the meters the tests build without a
// window, so each value is written once.

#include <cstdint>

#include "engine/MeasurementState.h"
#include "platform/WaveIn.h"
#include "tonegen/ToneGen.h"

namespace startvalues {

// The left output's volume (percent) while measuring.
inline constexpr int16_t kMeasuringVolume = 64;
// Buffers discarded after the tone starts, while the card settles.
inline constexpr int32_t kSettlingBuffers = 5;

// At creation: the version, mode C, the two tones, the capture rate and
// buffer size with their bin width, no calibration, nothing shown, and no
// working sound card until the capture has started.
void SetCreation(TMeasurementState& s);

// 16-bit stereo PCM at `sampleRate` frames per second.
void SetCaptureFormat(platform::WaveFormatEx& f, int32_t sampleRate);

// At the first activation with a working card: the settling buffers are
// discarded, then the results go to the display; no level search.
void SetMeasuringStart(TMeasurementState& s);

// The measuring tone: `frequency` on the left output at the measuring
// volume, the right output silent.
void PlayMeasuringTone(TToneGen& tone, int32_t frequency);

}  // namespace startvalues
