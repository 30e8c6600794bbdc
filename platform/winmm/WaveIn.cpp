/*
 * Records sound through the Windows wave input library and tells the owner of each filled buffer
 * by a message. Open creates a session whose address is both the owner's handle and the instance
 * value of the library's callback, which posts the buffer's header to the owner's queue. Calls
 * that take a handle first look it up in open_ under mutex_ and refuse one that is not open here.
 * Buffers are prepared, then added; Reset hands back those still queued, so that they can be
 * unprepared and the device closed.
 */
#include "platform/winmm/Winmm.h"

// Captured before <windows.h> defines macros of the same names.
namespace {
constexpr uint32_t kOurMimData = platform::MM_WIM_DATA;
constexpr uint32_t kOurHeaderSize = platform::kWaveHeaderSize;
constexpr platform::MMRESULT kOurNoError = platform::MMSYSERR_NOERROR;
constexpr platform::MMRESULT kOurInvalidHandle = platform::MMSYSERR_INVALHANDLE;
constexpr platform::MMRESULT kOurInvalidParam = platform::MMSYSERR_INVALPARAM;
constexpr platform::MMRESULT kOurBadFormat = platform::WAVERR_BADFORMAT;
constexpr uint32_t kOurDone = platform::WHDR_DONE;
constexpr uint32_t kOurPrepared = platform::WHDR_PREPARED;
}  // namespace

#include <windows.h>
// The multimedia calls need the types of <windows.h> first.
#include <mmsystem.h>

#include <cstddef>

// Our header is the library's WAVEHDR on this 32-bit platform: the owner's
// headers go to the library as they are, and the library's flags and byte
// counts land where the owner reads them.
static_assert(sizeof(platform::WaveHeader) == sizeof(WAVEHDR));
static_assert(kOurHeaderSize == sizeof(WAVEHDR));
static_assert(offsetof(platform::WaveHeader, lpData) == offsetof(WAVEHDR, lpData));
static_assert(offsetof(platform::WaveHeader, dwBufferLength) == offsetof(WAVEHDR, dwBufferLength));
static_assert(offsetof(platform::WaveHeader, dwBytesRecorded) ==
              offsetof(WAVEHDR, dwBytesRecorded));
static_assert(offsetof(platform::WaveHeader, dwFlags) == offsetof(WAVEHDR, dwFlags));
static_assert(offsetof(platform::WaveHeader, lpNext) == offsetof(WAVEHDR, lpNext));
static_assert(sizeof(platform::WaveFormatEx) == sizeof(WAVEFORMATEX));
static_assert(kOurMimData == MM_WIM_DATA);
static_assert(kOurNoError == MMSYSERR_NOERROR && kOurInvalidHandle == MMSYSERR_INVALHANDLE &&
              kOurInvalidParam == MMSYSERR_INVALPARAM && kOurBadFormat == WAVERR_BADFORMAT);
static_assert(kOurDone == WHDR_DONE && kOurPrepared == WHDR_PREPARED);

namespace winmm {

// The library holds this address from waveInOpen until waveInClose succeeds, so a session lives on
// the heap and must not move or be freed in between.
struct WaveIn::Session {
  HWAVEIN device = nullptr;
  platform::MessageQueue* queue = nullptr;
};

namespace {

// Runs on the library's thread. Posting is all it does: the owner reads the
// buffer on its own thread when it takes the message.
void CALLBACK OnWaveIn(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR header, DWORD_PTR) {
  // The library also reports opening and closing through this callback; the owner hears of data
  // only.
  if (message != WIM_DATA) return;
  auto* session = reinterpret_cast<WaveIn::Session*>(instance);
  // The header's address travels in the message. As the layouts match, the owner can read it as
  // its own WaveHeader.
  session->queue->Post(MM_WIM_DATA, 0, static_cast<intptr_t>(header));
}

WAVEHDR* AsLibrary(platform::WaveHeader* header) {
  return reinterpret_cast<WAVEHDR*>(header);
}

}  // namespace

WaveIn::~WaveIn() {
  // Closing fails while buffers are queued, so the reset comes first. It returns them through
  // OnWaveIn, so the owners' queues must still exist here.
  for (Session* s : open_) {
    waveInReset(s->device);
    waveInClose(s->device);
    delete s;
  }
}

void* WaveIn::DeviceOf(platform::HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  auto* s = static_cast<Session*>(handle);
  // The handle is compared by address before it is dereferenced, so null or a handle already
  // closed gives null instead of a read of freed memory.
  return open_.count(s) != 0 ? s->device : nullptr;
}

uint32_t WaveIn::GetNumDevs() {
  return waveInGetNumDevs();
}

// The owner's instance and flags are not used: the library gets the session as instance and
// CALLBACK_FUNCTION as flags.
platform::MMRESULT WaveIn::Open(platform::HWAVEIN* handle, uint32_t deviceId,
                                const platform::WaveFormatEx* format,
                                platform::WindowHandle callback, uintptr_t, uint32_t) {
  if (handle == nullptr || format == nullptr || callback == nullptr) return MMSYSERR_INVALPARAM;
  auto* s = new Session;
  // Set before waveInOpen, because the library may call back as soon as it has the session.
  s->queue = callback;
  const MMRESULT r = waveInOpen(&s->device, deviceId, reinterpret_cast<const WAVEFORMATEX*>(format),
                                reinterpret_cast<DWORD_PTR>(&OnWaveIn),
                                reinterpret_cast<DWORD_PTR>(s), CALLBACK_FUNCTION);
  if (r != MMSYSERR_NOERROR) {
    delete s;
    *handle = nullptr;
    return r;
  }
  {
    std::lock_guard lock(mutex_);
    // From here on DeviceOf accepts the handle.
    open_.insert(s);
  }
  *handle = s;
  return MMSYSERR_NOERROR;
}

platform::MMRESULT WaveIn::PrepareHeader(platform::HWAVEIN handle, platform::WaveHeader* header,
                                         uint32_t size) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  return waveInPrepareHeader(device, AsLibrary(header), size);
}

platform::MMRESULT WaveIn::UnprepareHeader(platform::HWAVEIN handle, platform::WaveHeader* header,
                                           uint32_t size) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  return waveInUnprepareHeader(device, AsLibrary(header), size);
}

platform::MMRESULT WaveIn::AddBuffer(platform::HWAVEIN handle, platform::WaveHeader* header,
                                     uint32_t size) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  // The library takes only a header that went through PrepareHeader, and the buffer must stay in
  // place until it comes back.
  return waveInAddBuffer(device, AsLibrary(header), size);
}

platform::MMRESULT WaveIn::Start(platform::HWAVEIN handle) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  return waveInStart(device);
}

platform::MMRESULT WaveIn::Reset(platform::HWAVEIN handle) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  // Queued buffers come back marked done, even empty ones, and each is posted to the owner like a
  // filled one.
  return waveInReset(device);
}

platform::MMRESULT WaveIn::Close(platform::HWAVEIN handle) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = waveInClose(device);
  if (r != MMSYSERR_NOERROR) return r;  // still open (buffers queued): the handle stays valid
  // The session is freed only after the library has closed the device, since OnWaveIn reads it
  // until then. DeviceOf has released the mutex, so taking it here cannot deadlock.
  std::lock_guard lock(mutex_);
  auto* s = static_cast<Session*>(handle);
  open_.erase(s);
  delete s;
  return MMSYSERR_NOERROR;
}

platform::MMRESULT WaveIn::GetErrorText(platform::MMRESULT code, char* text, uint32_t size) {
  return waveInGetErrorTextA(code, text, size);
}

}  // namespace winmm
