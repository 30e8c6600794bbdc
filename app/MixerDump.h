#pragma once
// A readable picture of the mixer's standard lines (for --dump-mixer and the
// tests): one line per line that has a readable mute switch,
//   0x1002 mute=1 volume=65535,0
// in ascending component type, the volume only when it could be read.

#include <string>

namespace mixerdump {

std::string Describe();

}  // namespace mixerdump
