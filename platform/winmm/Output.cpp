#include "platform/winmm/Winmm.h"

#include <cstring>

// Captured before <windows.h> defines macros of the same names.
namespace {
constexpr uint32_t kOurAsync = platform::SND_ASYNC;
constexpr uint32_t kOurMemory = platform::SND_MEMORY;
constexpr uint32_t kOurLoop = platform::SND_LOOP;
constexpr uint32_t kOurLrVolume = platform::WAVECAPS_LRVOLUME;
constexpr uint32_t kOurVolume = platform::WAVECAPS_VOLUME;
}  // namespace

#include <windows.h>
// The multimedia calls need the types of <windows.h> first.
#include <mmsystem.h>

// The library's PlaySound is a macro for PlaySoundA; here the name is our
// player's method, and the library's call is spelt PlaySoundA.
#undef PlaySound

// The player's flags and the capability bits pass through unchanged.
static_assert(kOurAsync == SND_ASYNC && kOurMemory == SND_MEMORY && kOurLoop == SND_LOOP);
static_assert(kOurLrVolume == WAVECAPS_LRVOLUME && kOurVolume == WAVECAPS_VOLUME);

namespace winmm {
namespace {

HWAVEOUT AsDevice(uint32_t deviceId) {
  // The system names the output device by its number, which the library takes in place of a handle.
  return reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(deviceId));
}

}  // namespace

uint32_t WaveOut::GetNumDevs() {
  return waveOutGetNumDevs();
}

platform::MMRESULT WaveOut::SetVolume(uint32_t deviceId, uint32_t volume) {
  return waveOutSetVolume(AsDevice(Device(deviceId)), volume);
}

platform::MMRESULT WaveOut::GetVolume(uint32_t deviceId, uint32_t* volume) {
  if (volume == nullptr) return MMSYSERR_INVALPARAM;
  DWORD v = 0;
  const MMRESULT r = waveOutGetVolume(AsDevice(Device(deviceId)), &v);
  if (r == MMSYSERR_NOERROR) *volume = v;
  return r;
}

platform::MMRESULT WaveOut::GetDevCaps(uint32_t deviceId, platform::WaveOutCaps* caps) {
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  WAVEOUTCAPSA library{};
  const MMRESULT r = waveOutGetDevCapsA(Device(deviceId), &library, sizeof(library));
  if (r != MMSYSERR_NOERROR) return r;
  static_assert(sizeof(caps->szPname) == sizeof(library.szPname));
  std::memcpy(caps->szPname, library.szPname, sizeof(caps->szPname));
  caps->szPname[sizeof(caps->szPname) - 1] = '\0';
  caps->dwFormats = library.dwFormats;
  caps->wChannels = library.wChannels;
  caps->dwSupport = library.dwSupport;
  return MMSYSERR_NOERROR;
}

Player::~Player() {
  PlaySoundA(nullptr, nullptr, 0);  // the image belongs to someone else
}

bool Player::PlaySound(const void* image, uint32_t flags) {
  if (image == nullptr) return PlaySoundA(nullptr, nullptr, 0) != FALSE;
  return PlaySoundA(static_cast<LPCSTR>(image), nullptr, flags) != FALSE;
}

}  // namespace winmm
