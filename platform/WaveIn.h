#pragma once
// The wave-input service: what the capture object needs of a recording device.
//
// Semantics every backend keeps:
//  - Open takes a PCM format and the owner's queue; it queues nothing.
//  - Buffers added in order are filled completely in that order; for each
//    filled buffer MM_WIM_DATA is posted to the owner with lParam = the
//    header's address. dwBytesRecorded and WHDR_DONE are set before the post.
//  - Reset stops recording and hands back every queued buffer; their messages
//    are still posted (the owner may see them after Reset and Close returned).
//  - After Close returns the device touches no header or buffer any more.
//  - Unpreparing a header that is not prepared does nothing and succeeds; a
//    call with a null or closed handle fails with MMSYSERR_INVALHANDLE.
//  - Every call returns MMSYSERR_NOERROR or an error code for GetErrorText.
//  - A buffer whose recording has a gap inside it is handed back with
//    WHDR_GAP set. A device that can no longer record at all (the card is
//    gone, the stream failed beyond repair) posts MM_WIM_FAULT to the owner
//    with lParam = an error code for GetErrorText; it stays open, and the
//    owner closes it.

#include <cstddef>
#include <cstdint>

#include "platform/MessageQueue.h"
#include "platform/Result.h"

namespace platform {

inline constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr uint32_t CALLBACK_WINDOW = 0x00010000u;
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

// The 18-byte wave format record.
#pragma pack(push, 1)
struct WaveFormatEx {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;
// Our own flag, set by a device with the buffer it hands back: the recording
// inside this buffer has a gap (frames lost, or the device overran while it
// filled it), so its samples are not one continuous stretch of sound. The
// header's `reserved` field then holds the number of frames lost (0 when the
// device cannot tell).
inline constexpr uint32_t WHDR_GAP = 0x00010000;

// A capture buffer's header. The first field is the address of the data.
struct WaveHeader {
  char* lpData;
  uint32_t dwBufferLength;
  uint32_t dwBytesRecorded;
  uintptr_t dwUser;
  uint32_t dwFlags;
  uint32_t dwLoops;
  WaveHeader* lpNext;
  uintptr_t reserved;
};
// The size callers pass: on Windows the library's header, which ours is
// (32 bytes in the 32-bit build, 48 in the 64-bit one; platform/winmm checks
// the layout); 32 on the other platforms, as it always was.
#ifdef _WIN32
inline constexpr uint32_t kWaveHeaderSize = sizeof(WaveHeader);
#else
inline constexpr uint32_t kWaveHeaderSize = 32;
#endif

using HWAVEIN = void*;

class WaveInDevice {
 public:
  virtual ~WaveInDevice() = default;

  // Number of recording devices; 0 when there is none.
  virtual uint32_t GetNumDevs() = 0;
  virtual MMRESULT Open(HWAVEIN* handle, uint32_t deviceId, const WaveFormatEx* format,
                        WindowHandle callback, uintptr_t instance, uint32_t flags) = 0;
  virtual MMRESULT PrepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) = 0;
  virtual MMRESULT UnprepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) = 0;
  virtual MMRESULT AddBuffer(HWAVEIN handle, WaveHeader* header, uint32_t size) = 0;
  virtual MMRESULT Start(HWAVEIN handle) = 0;
  virtual MMRESULT Reset(HWAVEIN handle) = 0;
  virtual MMRESULT Close(HWAVEIN handle) = 0;
  // Writes at most size-1 characters and a terminating NUL.
  virtual MMRESULT GetErrorText(MMRESULT code, char* text, uint32_t size) = 0;
};

}  // namespace platform
