#pragma once
// The output side of the sound card: the sound player that plays an in-memory
// RIFF/WAVE image, and the wave output device with its volume pair.

#include <cstdint>

#include "platform/Result.h"

namespace platform {

// Sound player flags.
inline constexpr uint32_t SND_SYNC = 0x0000;
inline constexpr uint32_t SND_ASYNC = 0x0001;
inline constexpr uint32_t SND_MEMORY = 0x0004;
inline constexpr uint32_t SND_LOOP = 0x0008;

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // image == nullptr: stop whatever plays (flags are ignored then).
  // Otherwise, with SND_MEMORY, image is a complete RIFF/WAVE file in memory
  // (its length follows from the RIFF chunk size). Starting a sound ends the
  // current one. SND_ASYNC returns at once; SND_LOOP (with SND_ASYNC) repeats
  // until stopped; without SND_ASYNC the call returns when the sound has ended.
  // After a stop returns, the player never reads the old image again.
  virtual bool PlaySound(const void* image, uint32_t flags) = 0;
};

inline constexpr uint32_t WAVECAPS_VOLUME = 0x0004;
inline constexpr uint32_t WAVECAPS_LRVOLUME = 0x0008;

struct WaveOutCaps {
  char szPname[32];
  uint32_t dwFormats;
  uint16_t wChannels;
  uint32_t dwSupport;  // WAVECAPS_* flags
};

class WaveOutDevice {
 public:
  virtual ~WaveOutDevice() = default;
  // Number of playback devices; 0 means no sound card.
  virtual uint32_t GetNumDevs() = 0;
  // Volume pair: left in the low 16 bits, right in the high 16 bits, 0..0xFFFF each.
  virtual MMRESULT SetVolume(uint32_t deviceId, uint32_t volume) = 0;
  virtual MMRESULT GetVolume(uint32_t deviceId, uint32_t* volume) = 0;
  virtual MMRESULT GetDevCaps(uint32_t deviceId, WaveOutCaps* caps) = 0;
};

}  // namespace platform
