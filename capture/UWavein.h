#pragma once
// TWaveIn: records from the default wave-input device into a ring of up to 8
// equal buffers; the device posts MM_WIM_DATA to the owner's queue for each
// filled buffer, and the owner hands a buffer back with AddNextBuffer.
//
// CONTRACT (used by engine/ and app/; keep these declarations as they are):
//   TWaveIn(WindowHandle, int32_t bufferSize, int32_t bufferCount), ~TWaveIn()
//   WaveFormat(), OpenDevice(), StartRecording(), AddNextBuffer(),
//   StopRecording(), CloseDevice(), BuffersDone (public counter), LastError().
// The rest of the class is completed by its implementation.

#include <cstdint>
#include <string>

#include "platform/WaveIn.h"

class TWaveIn {
 public:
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

  const std::string& LastError() const;

  // Filled buffers the owner has handled since the device was last opened;
  // only the owner increments it.
  int32_t BuffersDone = 0;
};

// The platform's text for a wave-input result code (at most 255 characters).
std::string WaveInErrorText(platform::MMRESULT code);
