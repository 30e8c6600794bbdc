#pragma once
// TWaveIn: records from the default wave-input device into a ring of up to 8
// equal buffers; the device posts MM_WIM_DATA to the owner's queue for each
// filled buffer, and the owner hands a buffer back with AddNextBuffer.
//
// The names and the life cycle below are the capture object's own, and the
// main window (app/MainUnit.cpp), the buffer cycle (engine/BufferCycle.cpp:
// BuffersDone and AddNextBuffer) and the tests rely on them as they stand.
//
// Life cycle: construct (allocates the format record, headers and buffers once;
// never opens) -> the owner fills *WaveFormat() -> OpenDevice (opens and
// prepares, queues nothing) -> StartRecording (queues all buffers but one) ->
// for every MM_WIM_DATA the owner reads the buffer, increments BuffersDone and
// calls AddNextBuffer -> StopRecording (resets and closes) -> destroy.
//
// The ring keeps one buffer back: AddNextBuffer queues the buffer at
// NextBuffer(), not the one that just arrived, so the buffer being read is never
// with the device. With 4 buffers: start queues 0, 1, 2; the message for 0
// queues 3, for 1 queues 0, for 2 queues 1, and so on. With one buffer nothing
// is ever queued, so at least two are needed for any message to arrive.
//
// Every failure is reported as text through ReportError (LastError and OnError);
// nothing throws. All members run on the thread that owns the queue.
//
// For the owner of the queue: the buffers handed back by a reset (StopRecording,
// CloseDevice while recording, OpenDevice on a recording object, destruction of
// an open object) still arrive as MM_WIM_DATA after the call returned, possibly
// after this object has been destroyed. Before touching the header a message
// names, check that the capture object still exists; if it does but no longer
// records, AddNextBuffer simply returns false. Messages left over from an
// earlier opening must not be answered with AddNextBuffer once the object
// records again (the ring would offer a buffer that is already queued, which
// the device refuses, and recording stops): let them drain before restarting.
//
// What the device must do besides the service's general rules: unpreparing a
// header that is not prepared succeeds (a failed opening unprepares them all),
// and a call with a null or closed handle is refused (the handle is forgotten
// at close).

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Services.h"
#include "platform/WaveIn.h"

class TWaveIn {
 public:
  // Room in the ring; a larger count given to the constructor is cut to this.
  static constexpr int32_t kMaxBuffers = 8;

  TWaveIn(platform::WindowHandle windowHandle, int32_t bufferSize, int32_t bufferCount);
  ~TWaveIn();
  TWaveIn(const TWaveIn&) = delete;
  TWaveIn& operator=(const TWaveIn&) = delete;

  // The format record the owner fills before OpenDevice; null if it could not be allocated.
  platform::WaveFormatEx* WaveFormat();

  bool OpenDevice();
  bool StartRecording();
  bool AddNextBuffer();
  void StopRecording();
  void CloseDevice();

  // Stores the text in LastError, then passes it to OnError if that is assigned.
  void ReportError(const std::string& text);

  const std::string& LastError() const;

  // Read access for the owner and the tests.
  bool DeviceOpen() const { return FDeviceOpen; }
  bool Recording() const { return FRecording; }
  int32_t BufferSize() const { return FBufferSize; }
  int32_t NextBuffer() const { return FNextBuffer; }
  int32_t BufferLength() const { return FBufferLength; }
  int32_t BuffersQueued() const { return FBuffersQueued; }
  int32_t BufferCount() const { return FBufferCount; }
  // Header and buffer of ring index i; null outside the ring or when not allocated.
  platform::WaveHeader* Header(int32_t i) const;
  char* Buffer(int32_t i) const;

 private:
  bool FDeviceOpen = false;
  int32_t FBufferSize = 0;
  int32_t FNextBuffer = 0;
  platform::WindowHandle FWindowHandle = nullptr;
  std::array<platform::WaveHeader*, kMaxBuffers> FHeaders{};
  bool FRecording = false;
  int32_t FBufferLength = 0;
  int32_t FBuffersQueued = 0;

 public:
  // Filled buffers the owner has handled since the device was last opened;
  // only the owner increments it.
  int32_t BuffersDone = 0;

 private:
  int32_t FBufferCount = 0;
  platform::WaveFormatEx* FWaveFormat = nullptr;
  std::string FLastError;
  std::array<char*, kMaxBuffers> FBuffers{};
  platform::HWAVEIN FDeviceHandle = nullptr;
  // The device is opened and closed through the installed services: they must
  // outlive the object.
  platform::ServicesUser servicesUser_;

 public:
  // Called with every error text, if assigned.
  std::function<void(const std::string&)> OnError;
};

// The platform's text for a wave-input result code (at most 255 characters).
std::string WaveInErrorText(platform::MMRESULT code);
