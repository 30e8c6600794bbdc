/*
 * Splits a captured stereo buffer into sample arrays, takes their peaks and keeps caption room
 * ready; MeasurePeaks reads what SplitChannels stored, so the split comes first.
 */
#include <cstdlib>

#include "engine/BufferCycle.h"

namespace {
constexpr size_t kCaptionRoom = 64;
}  // namespace

void SplitChannels(TMeasurementState& s, const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Bytes after the last full 4-byte frame are dropped; the sample arrays must have room for n
  // entries.
  const int n = s.BufferBytes / 4;
  for (int i = 0; i < n; ++i) {
    const uint8_t* frame = bytes + 4 * static_cast<size_t>(i);
    const uint16_t left = static_cast<uint16_t>(frame[0] | (frame[1] << 8));
    const uint16_t right = static_cast<uint16_t>(frame[2] | (frame[3] << 8));
    s.LeftSamples[i] = static_cast<int16_t>(left);
    s.RightSamples[i] = static_cast<int16_t>(right);
    // Right 30000 minus left -10000 is 40000, which wraps to -25536.
    s.DiffSamples[i] = static_cast<int16_t>(static_cast<uint16_t>(right - left));
  }
}

void MeasurePeaks(TMeasurementState& s) {
  const int n = s.BufferBytes / 4;
  int peakLeft = 0;
  int peakRight = 0;
  for (int i = 0; i < n; ++i) {
    // Widened to int first, because the magnitude of -32768 does not fit a signed 16-bit value.
    const int l = std::abs(static_cast<int>(s.LeftSamples[i]));
    const int r = std::abs(static_cast<int>(s.RightSamples[i]));
    if (l > peakLeft) peakLeft = l;
    if (r > peakRight) peakRight = r;
  }
  s.PeakLeft = static_cast<uint16_t>(peakLeft);
  s.PeakRight = static_cast<uint16_t>(peakRight);
}

void ReserveCaptionRoom(TMainControls& c) {
  for (TLabel* label : {&c.InfoLabel, &c.ExtraLabel, &c.ResultLabel, &c.CalLabel, &c.LineRightLabel,
                        &c.LineLeftLabel, &c.SpeakerLabel}) {
    label->Caption.reserve(kCaptionRoom);
  }
}
