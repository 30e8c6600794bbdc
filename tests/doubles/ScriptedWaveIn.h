#pragma once
// ScriptedWaveIn: a recording device for the tests, driven step by step from
// the test's thread instead of by a sound card's clock.
//
// It behaves like a strict wave-input driver: it keeps the queued headers in
// order, fills the oldest one completely when the test says so (FillNext) and
// posts MM_WIM_DATA for it to the queue it was opened with; Reset hands every
// queued buffer back and still posts their messages. Its headers follow the
// rules of the real devices (platform/WaveHeaderRules.h: no unprepared or
// already queued header is added, no queued header prepared or unprepared
// again); it refuses closing with buffers queued and any call on a closed
// handle, can be told to fail any call with a chosen result code, and logs
// every call so that a test can check what its caller did, in which order.
//
// Headers are known by index: the order in which they were first prepared on
// the current opening (the capture ring prepares them in ring order, so the
// index is the ring index).
//
// Thread-safe: every member takes one mutex. Messages are posted while it is
// held, so that they reach the queue in fill order; the queue's wakeup hook and
// a FillNext generator must therefore not call back into the device.
//
// Formats: 16-bit PCM with 1 or 2 channels; anything else is refused with
// WAVERR_BADFORMAT. Samples are written little-endian, left first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/WaveIn.h"

namespace platform {

enum class WaveInCall : uint8_t {
  GetNumDevs,
  Open,
  PrepareHeader,
  UnprepareHeader,
  AddBuffer,
  Start,
  Reset,
  Close,
  GetErrorText,
};

// "Open", "PrepareHeader", ... for test messages.
const char* WaveInCallName(WaveInCall kind);

struct WaveInCallRecord {
  WaveInCall kind;
  int header;                 // index on the current opening; -1: no header or unknown
  const WaveHeader* address;  // the header passed, if any
  MMRESULT result;
};

class ScriptedWaveIn final : public WaveInDevice {
 public:
  explicit ScriptedWaveIn(uint32_t deviceCount = 1);

  // --- WaveInDevice ---
  uint32_t GetNumDevs() override;
  MMRESULT Open(HWAVEIN* handle, uint32_t deviceId, const WaveFormatEx* format,
                WindowHandle callback, uintptr_t instance, uint32_t flags) override;
  MMRESULT PrepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) override;
  MMRESULT UnprepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) override;
  MMRESULT AddBuffer(HWAVEIN handle, WaveHeader* header, uint32_t size) override;
  MMRESULT Start(HWAVEIN handle) override;
  MMRESULT Reset(HWAVEIN handle) override;
  MMRESULT Close(HWAVEIN handle) override;
  MMRESULT GetErrorText(MMRESULT code, char* text, uint32_t size) override;

  // --- scripting ---
  // 0 means there is no recording device: Open then fails with MMSYSERR_BADDEVICEID.
  void SetDeviceCount(uint32_t count);

  // Makes calls of `kind` return `code` without any effect. nth = 0 fails every
  // such call, nth = n only the n-th one counted from now (1-based). header >= 0
  // restricts the rule (and its count) to calls for the header of that index.
  // Rules are kept until ClearFailures; the first matching rule wins.
  void FailCall(WaveInCall kind, MMRESULT code, int nth = 0, int header = -1);
  void ClearFailures();

  // Replaces the device's own text for `code`.
  void SetErrorText(MMRESULT code, std::string text);

  // Fills the oldest queued buffer completely and hands it back: sets
  // dwBytesRecorded and WHDR_DONE, clears WHDR_INQUEUE, removes it from the
  // queue and posts MM_WIM_DATA (wParam = handle, lParam = header address).
  // Returns false, changing nothing, when the device is not started or nothing
  // is queued.
  //
  // With interleaved frames (one int16 per channel and frame), the frames are
  // repeated or cut to the buffer's length; an empty span records silence.
  bool FillNext(std::span<const int16_t> interleaved);
  // With a generator: it is called once with room for the buffer's frames.
  bool FillNext(const std::function<void(int16_t* interleaved, size_t frames)>& generate);
  // Hands the oldest queued buffer back only partly filled, as a device may
  // when it stops: the first `frames` frames (at most the buffer's) are
  // written, the rest of the buffer keeps what it held.
  bool FillNextPart(std::span<const int16_t> interleaved, size_t frames);
  // Fills the oldest queued buffer with silence and hands it back marked as
  // holding a gap (WHDR_GAP) of `framesLost` frames, as a device does after an
  // overrun or a stall inside the buffer.
  bool FillNextWithGap(uint32_t framesLost);
  // The device can record no more (a card pulled out): posts MM_WIM_FAULT
  // with `code` and stops filling; the owner resets and closes it. Opening
  // fails with `code` until Return().
  void Vanish(MMRESULT code);
  void Return();

  // --- what the tests look at ---
  std::vector<WaveInCallRecord> Calls() const;
  std::size_t CountCalls(WaveInCall kind) const;
  void ClearCalls();

  bool IsOpen() const;
  bool IsStarted() const;
  // Indexes of the queued headers, oldest first.
  std::vector<int> QueuedHeaders() const;
  // What the current (or last) opening asked for.
  WaveFormatEx OpenedFormat() const;
  uint32_t OpenedDeviceId() const;
  uint32_t OpenedFlags() const;
  WindowHandle OpenedCallback() const;
  // Messages posted since construction.
  std::size_t MessagesPosted() const;

 private:
  struct Failure {
    WaveInCall kind;
    MMRESULT code;
    int nth;
    int header;
    int seen = 0;
  };

  // All private helpers expect mutex_ held.
  bool Fill(const std::function<void(int16_t*, size_t)>& generate, size_t maxFrames);
  bool Valid(HWAVEIN handle) const;
  int IndexOf(const WaveHeader* header) const;
  // Counts the call against the failure rules; returns the injected code or 0.
  MMRESULT Injected(WaveInCall kind, int header);
  MMRESULT Log(WaveInCall kind, const WaveHeader* header, MMRESULT result);
  void HandBack(WaveHeader* header, uint32_t bytesRecorded);

  mutable std::mutex mutex_;
  uint32_t deviceCount_;
  std::vector<Failure> failures_;
  std::map<MMRESULT, std::string> errorTexts_;
  std::vector<WaveInCallRecord> calls_;

  bool open_ = false;
  bool vanished_ = false;
  MMRESULT vanishCode_ = MMSYSERR_NOERROR;
  bool started_ = false;
  uintptr_t generation_ = 0;  // the handle of an opening is derived from it
  WaveFormatEx format_{};
  uint32_t deviceId_ = 0;
  uint32_t flags_ = 0;
  WindowHandle callback_ = nullptr;
  std::vector<WaveHeader*> known_;  // headers in the order first prepared
  std::vector<WaveHeader*> queue_;  // oldest first
  std::size_t posted_ = 0;
};

}  // namespace platform
