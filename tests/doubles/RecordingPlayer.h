#pragma once
// A sound player that plays nothing and records every call: the flags and a
// copy of the image as it was at the call (the RIFF chunk size plus 8 bytes),
// or a stop for a null image. Every call returns at once, synchronous play
// included, so a test sees what would have been played without waiting for it.
// Used from one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/WaveOut.h"

namespace platform {

class RecordingPlayer final : public SoundPlayer {
 public:
  struct Call {
    bool stop = false;           // a null image: stop whatever plays
    uint32_t flags = 0;          // as passed (also for a stop)
    std::vector<uint8_t> image;  // empty for a stop
  };

  bool PlaySound(const void* image, uint32_t flags) override;

  const std::vector<Call>& Calls() const { return calls_; }
  std::size_t StopCount() const;
  std::size_t PlayCount() const;  // calls with an image
  // The last call with an image, or null when there was none.
  const Call* LastPlay() const;
  void Clear() { calls_.clear(); }

 private:
  std::vector<Call> calls_;
};

}  // namespace platform
