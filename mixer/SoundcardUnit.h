#pragma once
// Mixer lines: find a line of the sound card's mixer by component type, read
// and write its mute switch and volume, and keep the states of all standard
// lines taken at start-up so they can be given back at close. Works on mixer
// device 0 of the installed mixer service. User-interface thread only.

#include <array>
#include <cstdint>

#include "platform/Mixer.h"

struct SavedLine {
  bool Present = false;  // the line exists and its mute switch could be read
  bool Muted = true;
  uint16_t VolumeLeft = 0;
  uint16_t VolumeRight = 0;
};

// Index = component type (0..15) and component type - 0x1000 (0x1000..0x100F).
extern std::array<SavedLine, 16> SavedDestinationLines;
extern std::array<SavedLine, 16> SavedSourceLines;
// After each SetVolume that found a volume control: whether the two-channel write succeeded.
extern bool VolumeIsStereo;

platform::MMRESULT FindMuteControl(uint32_t componentType, platform::MixerControl& control);
platform::MMRESULT FindVolumeControl(uint32_t componentType, platform::MixerControl& control);
bool GetMute(uint32_t componentType, bool& on);
bool SetMute(uint32_t componentType, bool on);
bool HasMute(uint32_t componentType);
bool GetVolume(uint32_t componentType, uint16_t& left, uint16_t& right);
bool SetVolume(uint32_t componentType, uint16_t left, uint16_t right);
void SaveMixerState();

// Whether the first line of `componentType` exists and carries two or more
// channels. This is how start-up judges the line input stereo: the line's own
// channel count, not the outcome of an earlier volume write on another line.
bool LineIsStereo(uint32_t componentType);
