#pragma once
// The wave devices by number or name, for --device and --list-devices.
// winmm gives each device a name of at most 31 characters (a longer one is cut
// short) and numbers them from 0 in its own order.

#include <cstdint>
#include <string>
#include <vector>

namespace winmm {

struct DeviceEntry {
  std::string name;
  // Recording devices: 2 or 1 when the device records that many channels at
  // 44100 Hz 16-bit, 0 when it does not record so.
  uint32_t channels = 0;
};

// The device `text` names among `devices` (`kind`: "recording device", for
// the reasons): a number is the device listed with it; a name is the device
// of that name (letters of either case), or whose cut-short name `text` starts
// with; else the one device whose name contains `text`.
bool ChooseDevice(const std::string& text, const std::vector<DeviceEntry>& devices,
                  const char* kind, uint32_t& id, std::string& error);

// The list of --list-devices: the recording and the playback devices with
// their numbers, the system's default marked.
std::string ListDevices(const std::vector<DeviceEntry>& recording, uint32_t defaultRecording,
                        const std::vector<DeviceEntry>& playback, uint32_t defaultPlayback);

}  // namespace winmm
