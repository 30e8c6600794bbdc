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
#include <deque>
#include <thread>

// Our header is the library's WAVEHDR, in the 32-bit and in the 64-bit build
// alike (its pointer-sized fields are pointer-sized in ours): the owner's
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
static_assert(offsetof(platform::WaveHeader, dwUser) == offsetof(WAVEHDR, dwUser));
static_assert(offsetof(platform::WaveHeader, reserved) == offsetof(WAVEHDR, reserved));
// The layout each build has: 32 bytes with 4-byte pointers, 48 with 8-byte ones.
static_assert(sizeof(WAVEHDR) == (sizeof(void*) == 4 ? 32u : 48u));
static_assert(sizeof(platform::WaveFormatEx) == sizeof(WAVEFORMATEX));
static_assert(kOurMimData == MM_WIM_DATA);
static_assert(kOurNoError == MMSYSERR_NOERROR && kOurInvalidHandle == MMSYSERR_INVALHANDLE &&
              kOurInvalidParam == MMSYSERR_INVALPARAM && kOurBadFormat == WAVERR_BADFORMAT);
static_assert(kOurDone == WHDR_DONE && kOurPrepared == WHDR_PREPARED);

namespace winmm {

// The library signals the session's event when a buffer is filled (and on
// open, close and reset); the session's own thread then posts MM_WIM_DATA for
// each buffer the library has marked done, oldest first. Nothing of ours runs
// on the library's threads: a driver's callback may call only a handful of
// functions, and locking or allocating is not among them.
struct WaveIn::Session {
  HWAVEIN device = nullptr;
  platform::MessageQueue* queue = nullptr;
  HANDLE filled = nullptr;  // auto-reset, set by the library
  std::thread waiter;
  std::mutex mutex;                          // over queued and stop
  std::deque<platform::WaveHeader*> queued;  // added and not yet posted, in the order added
  bool stop = false;

  ~Session() {
    if (filled != nullptr) CloseHandle(filled);
  }

  // Posts the buffers at the front that the library has handed back.
  void PostDone() {
    std::lock_guard lock(mutex);
    while (!queued.empty() && (queued.front()->dwFlags & WHDR_DONE) != 0) {
      queue->Post(MM_WIM_DATA, 0, reinterpret_cast<intptr_t>(queued.front()));
      queued.pop_front();
    }
  }

  void Wait() {
    for (;;) {
      WaitForSingleObject(filled, INFINITE);
      PostDone();
      std::lock_guard lock(mutex);
      if (stop) return;
    }
  }

  void StopWaiting() {
    if (!waiter.joinable()) return;
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    SetEvent(filled);
    waiter.join();
  }
};

namespace {

WAVEHDR* AsLibrary(platform::WaveHeader* header) {
  return reinterpret_cast<WAVEHDR*>(header);
}

}  // namespace

WaveIn::~WaveIn() {
  for (Session* s : open_) {
    waveInReset(s->device);
    waveInClose(s->device);
    s->StopWaiting();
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

platform::MMRESULT WaveIn::Open(platform::HWAVEIN* handle, uint32_t deviceId,
                                const platform::WaveFormatEx* format,
                                platform::WindowHandle callback, uintptr_t, uint32_t) {
  if (handle == nullptr || format == nullptr || callback == nullptr) return MMSYSERR_INVALPARAM;
  auto* s = new Session;
  s->queue = callback;
  s->filled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (s->filled == nullptr) {
    delete s;
    *handle = nullptr;
    return MMSYSERR_NOMEM;
  }
  if (deviceId == WAVE_MAPPER && device_ != WAVE_MAPPER) deviceId = device_;
  const MMRESULT r = waveInOpen(&s->device, deviceId, reinterpret_cast<const WAVEFORMATEX*>(format),
                                reinterpret_cast<DWORD_PTR>(s->filled), 0, CALLBACK_EVENT);
  if (r != MMSYSERR_NOERROR) {
    delete s;
    *handle = nullptr;
    return r;
  }
  s->waiter = std::thread([s] { s->Wait(); });
  {
    std::lock_guard lock(mutex_);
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
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  auto* s = static_cast<Session*>(handle);
  // Queued before the library can fill it, so that its event finds it.
  std::lock_guard lock(s->mutex);
  const MMRESULT r = waveInAddBuffer(device, AsLibrary(header), size);
  if (r == MMSYSERR_NOERROR) s->queued.push_back(header);
  return r;
}

platform::MMRESULT WaveIn::Start(platform::HWAVEIN handle) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  return waveInStart(device);
}

platform::MMRESULT WaveIn::Reset(platform::HWAVEIN handle) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = waveInReset(device);
  // Every buffer is back: their messages are queued before this returns, as
  // the owner expects of a reset.
  static_cast<Session*>(handle)->PostDone();
  return r;
}

platform::MMRESULT WaveIn::Close(platform::HWAVEIN handle) {
  HWAVEIN device = static_cast<HWAVEIN>(DeviceOf(handle));
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = waveInClose(device);
  if (r != MMSYSERR_NOERROR) return r;  // still open (buffers queued): the handle stays valid
  auto* s = static_cast<Session*>(handle);
  s->StopWaiting();
  std::lock_guard lock(mutex_);
  open_.erase(s);
  delete s;
  return MMSYSERR_NOERROR;
}

platform::MMRESULT WaveIn::GetErrorText(platform::MMRESULT code, char* text, uint32_t size) {
  return waveInGetErrorTextA(code, text, size);
}

}  // namespace winmm
