#pragma once
// Result codes of the ALSA backend and their texts. Each kind of failure has
// a code of its own from platform::kFirstBackendResult up; the text of the
// last failure of that kind (with the ALSA reason and the failing call) is
// kept, so that GetErrorText can say what actually went wrong.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Result.h"

namespace alsa {

enum class Failure : uint32_t {
  kOpen,     // the PCM could not be opened
  kSetup,    // hardware or software parameters refused
  kRate,     // the PCM cannot run at the requested rate
  kStart,    // the stream would not start
  kThread,   // no stream thread
  kStopped,  // the device can record no more (it went away, or keeps failing)
  kCount,
};

inline constexpr platform::MMRESULT ResultOf(Failure f) {
  return platform::kFirstBackendResult + static_cast<uint32_t>(f);
}

class ResultTexts {
 public:
  // Stores `text` as the text of `f` and returns its code.
  platform::MMRESULT Record(Failure f, std::string text);
  // The text for any code: the standard ones, or the last recorded backend text.
  std::string Text(platform::MMRESULT code) const;
  // Writes at most size-1 characters and a NUL; unknown codes give
  // MMSYSERR_INVALPARAM (with a text saying so).
  platform::MMRESULT Copy(platform::MMRESULT code, char* text, uint32_t size) const;

 private:
  mutable std::mutex mutex_;
  std::array<std::string, static_cast<size_t>(Failure::kCount)> texts_;
};

}  // namespace alsa
