/*
 * Turns each sound call into one entry of calls_ and works out the counts and the last play from
 * that log on demand, so there are no separate totals to keep in step.
 */
#include "tests/doubles/RecordingPlayer.h"

#include <cstring>
#include <utility>

namespace platform {

bool RecordingPlayer::PlaySound(const void* image, uint32_t flags) {
  Call call;
  call.flags = flags;
  if (image == nullptr) {
    call.stop = true;
  } else {
    // The image's length follows from its RIFF chunk size at offset 4.
    const auto* bytes = static_cast<const uint8_t*>(image);
    const uint32_t chunk = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
                           static_cast<uint32_t>(bytes[6]) << 16 |
                           static_cast<uint32_t>(bytes[7]) << 24;
    // A size field of 36 copies 44 bytes, so the caller's memory must hold that many.
    call.image.assign(bytes, bytes + static_cast<std::size_t>(chunk) + 8);
  }
  calls_.push_back(std::move(call));
  return true;
}

std::size_t RecordingPlayer::StopCount() const {
  std::size_t n = 0;
  for (const Call& c : calls_) n += c.stop ? 1 : 0;
  return n;
}

std::size_t RecordingPlayer::PlayCount() const {
  return calls_.size() - StopCount();
}

const RecordingPlayer::Call* RecordingPlayer::LastPlay() const {
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    // The result points into calls_, so a later PlaySound or Clear can leave it dangling.
    if (!it->stop) return &*it;
  }
  return nullptr;
}

}  // namespace platform
