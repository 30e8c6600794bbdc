/*
 * Walks two blocks of 16 component types, 0x0000 to 0x000f and 0x1000 to 0x100f, and builds the
 * text from fresh GetMute and GetVolume reads on each call.
 */
#include "app/MixerDump.h"

#include <cstdio>

#include "mixer/SoundcardUnit.h"

namespace mixerdump {
namespace {

void DescribeRange(std::string& out, uint32_t first) {
  for (uint32_t type = first; type < first + 16; ++type) {
    bool muted = false;
    if (!GetMute(type, muted)) continue;
    char line[64];
    // The longest result, such as "0x100f mute=1", has 13 characters, well inside the buffer.
    std::snprintf(line, sizeof line, "0x%04x mute=%d", static_cast<unsigned>(type), muted ? 1 : 0);
    out += line;
    uint16_t left = 0, right = 0;
    if (GetVolume(type, left, right)) {
      out += " volume=" + std::to_string(left) + "," + std::to_string(right);
    }
    out += '\n';
  }
}

}  // namespace

std::string Describe() {
  std::string out;
  DescribeRange(out, 0x0000);
  DescribeRange(out, 0x1000);
  return out;
}

}  // namespace mixerdump
