/*
 * Reads and writes the mute switches and volumes of mixer lines through the mixer service
 * installed at the moment of the call. A mute or volume access finds the line by component type,
 * then the control on that line, then moves the values by control ID; no ID is kept between calls.
 * SaveMixerState runs the same getters over both ranges of component types to fill the two global
 * tables. These tables and VolumeIsStereo are shared without a lock.
 */
#include "mixer/SoundcardUnit.h"

#include <cstring>

#include "platform/Services.h"

std::array<SavedLine, 16> SavedDestinationLines{};
std::array<SavedLine, 16> SavedSourceLines{};
bool VolumeIsStereo = false;

namespace {

// The unit always addresses the first mixer device by its identifier.
constexpr uint32_t kMixerId = 0;

// A mute switch is written as all bits set for on.
constexpr uint32_t kMuteOn = 0xFFFFFFFFu;
constexpr uint32_t kMuteOff = 0;

// Fetched anew on each call, so a newly installed service takes effect at once. The pointer needs
// no null check because InstallServices replaces a null mixer with NullMixer.
platform::MixerDevice& Mixer() {
  return *platform::CurrentServices().mixer;
}

// Returns the code of the first step that fails. When the line itself is not found, `control` is
// left untouched.
platform::MMRESULT FindControl(uint32_t componentType, uint32_t controlType,
                               platform::MixerControl& control) {
  platform::MixerLine line;
  std::memset(&line, 0, sizeof line);
  line.dwComponentType = componentType;
  platform::MMRESULT result = Mixer().GetLineInfo(kMixerId, &line);
  if (result != platform::MMSYSERR_NOERROR) return result;
  std::memset(&control, 0, sizeof control);
  return Mixer().GetLineControl(kMixerId, line.dwLineID, controlType, &control);
}

void SaveLine(uint32_t componentType, SavedLine& record) {
  // Cleared first, so a second save leaves nothing of the earlier one. A line without a readable
  // mute switch stays Present = false even if it has a volume; one with a mute switch but no
  // volume keeps volumes of 0.
  record = SavedLine{};
  bool muted = true;
  if (!GetMute(componentType, muted)) return;
  record.Present = true;
  record.Muted = muted;
  uint16_t left = 0;
  uint16_t right = 0;
  if (GetVolume(componentType, left, right)) {
    record.VolumeLeft = left;
    record.VolumeRight = right;
  }
}

}  // namespace

platform::MMRESULT FindMuteControl(uint32_t componentType, platform::MixerControl& control) {
  return FindControl(componentType, platform::MIXERCONTROL_CONTROLTYPE_MUTE, control);
}

platform::MMRESULT FindVolumeControl(uint32_t componentType, platform::MixerControl& control) {
  return FindControl(componentType, platform::MIXERCONTROL_CONTROLTYPE_VOLUME, control);
}

bool GetMute(uint32_t componentType, bool& on) {
  platform::MixerControl control;
  if (FindMuteControl(componentType, control) != platform::MMSYSERR_NOERROR) return false;
  uint32_t value = 0;
  if (Mixer().GetControlDetails(kMixerId, control.dwControlID, 1, &value) !=
      platform::MMSYSERR_NOERROR) {
    return false;
  }
  // `on` is written on success alone, and any nonzero value counts as muted, not just kMuteOn.
  on = value != 0;
  return true;
}

bool SetMute(uint32_t componentType, bool on) {
  platform::MixerControl control;
  if (FindMuteControl(componentType, control) != platform::MMSYSERR_NOERROR) return false;
  const uint32_t value = on ? kMuteOn : kMuteOff;
  return Mixer().SetControlDetails(kMixerId, control.dwControlID, 1, &value) ==
         platform::MMSYSERR_NOERROR;
}

bool HasMute(uint32_t componentType) {
  bool on = false;
  return GetMute(componentType, on);
}

bool GetVolume(uint32_t componentType, uint16_t& left, uint16_t& right) {
  platform::MixerControl control;
  if (FindVolumeControl(componentType, control) != platform::MMSYSERR_NOERROR) return false;
  uint32_t values[2] = {0, 0};
  if (Mixer().GetControlDetails(kMixerId, control.dwControlID, 2, values) ==
      platform::MMSYSERR_NOERROR) {
    // Only the low 16 bits of each channel's value are kept, which is the range SetVolume can
    // write back.
    left = static_cast<uint16_t>(values[0] & 0xFFFFu);
    right = static_cast<uint16_t>(values[1] & 0xFFFFu);
    return true;
  }
  // One value for the whole line: it is the volume of both channels, so a
  // later SetVolume with the pair writes it back unchanged.
  if (Mixer().GetControlDetails(kMixerId, control.dwControlID, 1, values) !=
      platform::MMSYSERR_NOERROR) {
    return false;
  }
  left = static_cast<uint16_t>(values[0] & 0xFFFFu);
  right = left;
  return true;
}

bool SetVolume(uint32_t componentType, uint16_t left, uint16_t right) {
  platform::MixerControl control;
  if (FindVolumeControl(componentType, control) != platform::MMSYSERR_NOERROR) return false;
  const uint32_t values[2] = {left, right};
  if (Mixer().SetControlDetails(kMixerId, control.dwControlID, 2, values) ==
      platform::MMSYSERR_NOERROR) {
    VolumeIsStereo = true;
    return true;
  }
  // The one-channel fallback writes `left` and drops `right`: a pair of 100 and 200 sets the whole
  // line to 100. The flag is false here even if this second write fails too.
  VolumeIsStereo = false;
  return Mixer().SetControlDetails(kMixerId, control.dwControlID, 1, values) ==
         platform::MMSYSERR_NOERROR;
}

void SaveMixerState() {
  for (uint32_t i = 0; i < SavedDestinationLines.size(); ++i) {
    // The table index is the offset from the first type of the range, so 0x0002 here and 0x1002
    // below both land in slot 2 of their own table.
    SaveLine(platform::MIXERLINE_COMPONENTTYPE_DST_FIRST + i, SavedDestinationLines[i]);
  }
  for (uint32_t i = 0; i < SavedSourceLines.size(); ++i) {
    SaveLine(platform::MIXERLINE_COMPONENTTYPE_SRC_FIRST + i, SavedSourceLines[i]);
  }
}

bool LineIsStereo(uint32_t componentType) {
  platform::MixerLine line;
  std::memset(&line, 0, sizeof line);
  line.dwComponentType = componentType;
  if (Mixer().GetLineInfo(kMixerId, &line) != platform::MMSYSERR_NOERROR) return false;
  // A line that cannot be found counts as not stereo, the same answer as for a one-channel line.
  return line.cChannels >= 2;
}
