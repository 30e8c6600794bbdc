#pragma once
// What start-up and close do to the mixer, as the tests need it: prepare
// (save, mute every line, open speakers and wave out on the left channel only)
// and give back (every saved line's switch, then the three volumes).

#include <cstdint>

#include "mixer/SoundcardUnit.h"

namespace mixertest {

inline constexpr uint32_t kSpeakers = platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
inline constexpr uint32_t kLineIn = platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
inline constexpr uint32_t kMicrophone = platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
inline constexpr uint32_t kWaveOut = platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;

inline void PrepareMixer() {
  SaveMixerState();
  for (uint32_t type = 0; type < 8192; ++type) {
    if (HasMute(type)) SetMute(type, true);
  }
  if (HasMute(kSpeakers)) {
    SetMute(kSpeakers, false);
    SetVolume(kSpeakers, 65535, 0);
  }
  if (HasMute(kMicrophone)) SetMute(kMicrophone, true);
  if (HasMute(kLineIn)) SetMute(kLineIn, true);
  if (HasMute(kWaveOut)) {
    SetMute(kWaveOut, false);
    SetVolume(kWaveOut, 65535, 0);
  }
}

inline void RestoreMixer() {
  for (uint32_t i = 0; i < 16; ++i) {
    if (SavedDestinationLines[i].Present) SetMute(i, SavedDestinationLines[i].Muted);
  }
  for (uint32_t i = 0; i < 16; ++i) {
    if (SavedSourceLines[i].Present) SetMute(0x1000 + i, SavedSourceLines[i].Muted);
  }
  const SavedLine& speakers = SavedDestinationLines[kSpeakers];
  if (speakers.Present) SetVolume(kSpeakers, speakers.VolumeLeft, speakers.VolumeRight);
  const SavedLine& lineIn = SavedSourceLines[kLineIn - 0x1000];
  if (lineIn.Present) SetVolume(kLineIn, lineIn.VolumeLeft, lineIn.VolumeRight);
  const SavedLine& wave = SavedSourceLines[kWaveOut - 0x1000];
  if (wave.Present) SetVolume(kWaveOut, wave.VolumeLeft, wave.VolumeRight);
}

}  // namespace mixertest
