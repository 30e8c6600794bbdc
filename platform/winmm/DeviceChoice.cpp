/*
 * Turns the text given to --device into an index of a device list, and prints such lists for the
 * user. ChooseDevice tries a number, then a whole or cut-short name, then a part of a name, and
 * stops at the first rule that decides. The index found is the device id, so the lists must keep
 * winmm's order. On failure the id is left alone and the error says what was wrong.
 */
#include "platform/winmm/DeviceChoice.h"

#include <algorithm>
#include <cctype>

namespace winmm {
namespace {

// The longest name winmm gives: its name fields hold 32 characters with the end.
constexpr size_t kNameLimit = 31;

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsNumber(const std::string& text) {
  // Nine digits give at most 999999999, which fits a 32-bit unsigned long, so stoul cannot throw.
  // A longer run of digits is taken as a name.
  return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

bool ChooseDevice(const std::string& text, const std::vector<DeviceEntry>& devices,
                  const char* kind, uint32_t& id, std::string& error) {
  if (devices.empty()) {
    error = std::string("--device ") + text + ": there is no " + kind;
    return false;
  }
  if (IsNumber(text)) {
    const unsigned long number = std::stoul(text);
    if (number < devices.size()) {
      id = static_cast<uint32_t>(number);
      return true;
    }
    // A number out of range ends the search here and is not tried as a name.
    error = std::string("--device ") + text + ": there is no " + kind + " " + text + " (0 to " +
            std::to_string(devices.size() - 1) + ", see --list-devices)";
    return false;
  }
  const std::string wanted = Lower(text);
  for (size_t i = 0; i < devices.size(); ++i) {
    const std::string name = Lower(devices[i].name);
    // A listed name of exactly 31 characters may have been cut, so a full name of 40 characters
    // matches when it begins with those 31. A shorter listed name must match whole.
    if (name == wanted || (name.size() == kNameLimit && wanted.starts_with(name))) {
      id = static_cast<uint32_t>(i);
      return true;
    }
  }
  std::vector<size_t> partial;
  for (size_t i = 0; i < devices.size(); ++i) {
    // An empty text would be found in every name, so it matches none here.
    if (!wanted.empty() && Lower(devices[i].name).find(wanted) != std::string::npos) {
      partial.push_back(i);
    }
  }
  if (partial.size() == 1) {
    id = static_cast<uint32_t>(partial.front());
    return true;
  }
  if (partial.empty()) {
    error = "--device " + Quoted(text) + ": no " + kind + " of that name (see --list-devices)";
  } else {
    error = "--device " + Quoted(text) + ": more than one " + kind + " has it in its name:";
    // The numbers are listed with the names, so the user can choose by number when the names are
    // alike.
    for (size_t i : partial) error += " " + std::to_string(i) + " " + Quoted(devices[i].name);
  }
  return false;
}

std::string ListDevices(const std::vector<DeviceEntry>& recording, uint32_t defaultRecording,
                        const std::vector<DeviceEntry>& playback, uint32_t defaultPlayback) {
  std::string out = "recording devices (--device takes the number or the name):\n";
  if (recording.empty()) out += "  none\n";
  for (size_t i = 0; i < recording.size(); ++i) {
    const uint32_t channels = recording[i].channels;
    out += "  " + std::to_string(i) + "  " + recording[i].name +
           (i == defaultRecording ? " (default)" : "") + "\n      " +
           (channels >= 2   ? std::string("records 2 channels at 44100 Hz")
            : channels == 1 ? std::string("records 1 channel only at 44100 Hz")
                            : std::string("cannot record at 44100 Hz 16-bit")) +
           "\n";
  }
  out += "playback devices (the meter plays on the default one):\n";
  if (playback.empty()) out += "  none\n";
  for (size_t i = 0; i < playback.size(); ++i) {
    out += "  " + std::to_string(i) + "  " + playback[i].name +
           (i == defaultPlayback ? " (default)" : "") + "\n";
  }
  return out;
}

}  // namespace winmm
