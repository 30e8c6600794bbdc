#pragma once
// Result codes of the device services: 0 is success, anything else an error.

#include <cstdint>
#include <cstring>

namespace platform {

using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
inline constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// Backends may define codes of their own from here on (for example one per
// alsa-lib failure, so that the error text can carry the ALSA reason).
inline constexpr MMRESULT kFirstBackendResult = 0x10000;

// Copies `text` into a caller's buffer of `size` bytes (an error text or a
// device name handed back through the interfaces), cut to fit and always
// terminated; a null or empty buffer gets nothing.
inline void CopyText(const char* text, char* out, uint32_t size) {
  if (out == nullptr || size == 0) return;
  std::strncpy(out, text, size - 1);
  out[size - 1] = '\0';
}

}  // namespace platform
