#pragma once
// The steps of the buffer cycle that the offline analysis and the tests use
// on their own: the split of a stereo capture buffer and its peak levels.

#include <cstdint>

#include "engine/Controls.h"
#include "engine/MeasurementState.h"

inline constexpr int kFullScale = 32768;

// Fills LeftSamples, RightSamples and DiffSamples (right minus left, wrapped to
// 16 bits) from the first BufferBytes div 4 frames at `data`: signed 16-bit
// little-endian PCM, left sample first in each 4-byte frame.
void SplitChannels(TMeasurementState& state, const void* data);

// PeakLeft and PeakRight: the largest sample magnitudes of the split buffer
// (0..32768; -32768 counts as 32768).
void MeasurePeaks(TMeasurementState& state);

// Room for the longest caption the buffer cycle writes into each of the labels
// it touches, so that rewriting a caption never allocates. Cheap once done.
void ReserveCaptionRoom(TMainControls& controls);
