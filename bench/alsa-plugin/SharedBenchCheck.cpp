// What a reader may take from a bench segment: the checks made before any
// field of it is used, and readers that stay within its arrays.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "bench/alsa-plugin/SharedBench.h"

namespace benchalsa {
namespace {

// Frames far beyond any clock (centuries at the highest rate and speed), so
// that the arithmetic on positions and clocks cannot overflow.
constexpr int64_t kFramesLimit = int64_t{1} << 60;

// The search stops at `size`, so a field filled to its last byte without a NUL gives false instead
// of being read past its end.
bool Terminated(const char* field, size_t size) {
  return std::memchr(field, '\0', size) != nullptr;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Output controls: the ones between the DAC and the circuit.
bool IsOutputControl(std::string_view name) {
  // Each prefix ends in a space, so it matches a whole word. "Master Playback Volume" counts,
  // while "Master Capture Volume" lacks " Playback " and does not.
  for (std::string_view prefix : {"Master ", "Speaker ", "Headphone ", "Front ", "PCM "}) {
    if (name.substr(0, prefix.size()) == prefix &&
        name.find(" Playback ") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The size comes first because a shorter mapping would not hold the fields read after it. Magic
// and version follow, before anything whose place depends on the layout.
bool CheckHeader(const SharedState& s, size_t size, std::string& error) {
  if (size != sizeof(SharedState)) {
    error = "it has " + std::to_string(size) + " bytes, a bench has " +
            std::to_string(sizeof(SharedState));
    return false;
  }
  if (s.magic != kMagic) {
    error = "it is not a bench (magic " + Hex(s.magic) + ")";
    return false;
  }
  if (s.version != kVersion) {
    error = "it is a bench of version " + std::to_string(s.version) + ", this one is version " +
            std::to_string(kVersion);
    return false;
  }
  if (s.users > kMaxUsers) {
    error = "users " + std::to_string(s.users) + " is above " + std::to_string(kMaxUsers);
    return false;
  }
  // `users` is bounded by now, so the index stays inside `pids`. Entries from `users` on are not
  // looked at.
  for (uint32_t i = 0; i < s.users; ++i) {
    if (s.pids[i] <= 0) {
      error = "user " + std::to_string(i) + " has no process";
      return false;
    }
  }
  return true;
}

bool CheckImage(const SharedState& s, size_t size, std::string& error) {
  if (!CheckHeader(s, size, error)) return false;
  if (s.rate < 8000 || s.rate > 192000) {
    error = "rate " + std::to_string(s.rate) + " is not between 8000 and 192000";
    return false;
  }
  // The ranges are written as negated conditions so that a NaN, for which every comparison is
  // false, is refused too.
  if (!(s.latencySeconds >= 0.0 && s.latencySeconds <= 1.0) ||
      !(s.drivePeak > 0.0 && s.drivePeak <= 4.0) || !(s.speed >= 0.1 && s.speed <= 16.0)) {
    error = "its latency, drive or speed is out of range";
    return false;
  }
  if (s.elementCount > kMaxElements) {
    error = "elementCount " + std::to_string(s.elementCount) + " is above " +
            std::to_string(kMaxElements);
    return false;
  }
  for (uint32_t i = 0; i < s.elementCount; ++i) {
    const ElementDesc& e = s.elements[i];
    const std::string which = "element " + std::to_string(i);
    // This has to precede the messages below, which append `e.name` as a C string.
    if (!Terminated(e.name, sizeof e.name) || e.name[0] == '\0') {
      error = which + " has no name";
      return false;
    }
    if (e.boolean > 1 || e.count < 1 || e.count > 2 || e.min > e.max) {
      error = which + " (" + e.name + ") has a channel count, type or range out of bounds";
      return false;
    }
    // Only the channels in use are checked; the second value of a one-channel element may be
    // anything.
    for (unsigned ch = 0; ch < e.count; ++ch) {
      if (s.values[i][ch] < e.min || s.values[i][ch] > e.max) {
        error = which + " (" + e.name + ") holds a value outside its range";
        return false;
      }
    }
  }
  if (!Terminated(s.component, sizeof s.component) || !Terminated(s.leads, sizeof s.leads) ||
      !Terminated(s.noise, sizeof s.noise)) {
    error = "its component, leads or noise text has no end";
    return false;
  }
  if (s.cardState < kCardPresent || s.cardState > kCardHung) {
    error = "cardState " + std::to_string(s.cardState) + " is not a card state";
    return false;
  }
  if (s.playbackPid < 0 || s.driveEnd < 0 || s.driveEnd > kFramesLimit) {
    error = "its playback process or drive position is out of range";
    return false;
  }
  // A `heldSince` of -1 is valid and means that the clock is not waiting.
  if (!(s.patienceSeconds >= 0.0 && s.patienceSeconds <= 600.0) || s.clockFrame < 0 ||
      s.clockFrame > kFramesLimit || s.clockWall < 0 || s.clockWall > kFramesLimit ||
      s.heldSince < -1 || s.heldSince > kFramesLimit) {
    error = "its clock is out of range";
    return false;
  }
  // Free entries are checked as well, so their `until` must also lie within the limits.
  for (const StreamHold& h : s.holds) {
    if (h.pid < 0 || h.until < -kFramesLimit || h.until > kFramesLimit) {
      error = "a stream's hold on the clock is out of range";
      return false;
    }
  }
  return true;
}

// Text that does not fit is cut: a 96-byte field keeps the first 95 bytes. `size` must be at least
// 1, since `size - 1` would wrap around at 0.
void CopyField(char* field, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

uint32_t ElementCount(const SharedState& s) {
  return std::min(s.elementCount, kMaxElements);
}

unsigned Channels(const ElementDesc& e) {
  return e.count >= 2 ? 2u : 1u;
}

std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

int FindElement(const SharedState& s, const char* name) {
  for (uint32_t i = 0; i < ElementCount(s); ++i) {
    // The comparison ends at the field's size even when the stored name has no NUL. Of two
    // elements with the same name, the first is found.
    if (std::strncmp(s.elements[i].name, name, sizeof s.elements[i].name) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Each volume contributes its position within its range, taken from channel 0. With a range of 0
// to 80, values of 40 and 60 on two volumes give 0.5 * 0.75 = 0.375. Nothing is clamped here: the
// result stays within 0 to 1 because CheckImage demands values inside their ranges.
double OutputGain(const SharedState& s) {
  double gain = 1.0;
  for (uint32_t i = 0; i < ElementCount(s); ++i) {
    const ElementDesc& e = s.elements[i];
    if (!IsOutputControl(FieldText(e.name, sizeof e.name))) continue;
    const int32_t v = s.values[i][0];
    if (e.boolean != 0) {
      // One switch that is off silences the output, whatever the other elements hold.
      if (v == 0) return 0.0;
    } else if (e.max > e.min) {
      // A volume with `min` equal to `max` is skipped, which avoids a division by zero and leaves
      // the gain as it was. The subtractions are done in double, as the span of two int32 values
      // can overflow an int32.
      gain *= (static_cast<double>(v) - e.min) / (static_cast<double>(e.max) - e.min);
    }
  }
  return gain;
}

}  // namespace benchalsa
