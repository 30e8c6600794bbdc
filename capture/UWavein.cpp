#include "capture/UWavein.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/Services.h"

using platform::MMRESULT;
using platform::WaveHeader;

namespace {

// The device in use is looked up at every call: the services are chosen at
// start-up, after capture objects may already exist.
platform::WaveInDevice& Device() {
  return *platform::CurrentServices().waveIn;
}

const char* UnprepareReason(MMRESULT e) {
  switch (e) {
    case platform::MMSYSERR_INVALHANDLE:
      return "Specified device handle is invalid";
    case platform::MMSYSERR_NODRIVER:
      return "No device driver is present";
    case platform::MMSYSERR_NOMEM:
      return "Unable to allocate or lock memory";
    case platform::WAVERR_STILLPLAYING:
      return "Buffer still being propcessed";
    default:
      return "Unknown Error";
  }
}

}  // namespace

std::string WaveInErrorText(MMRESULT code) {
  // At most 255 characters are taken even from a device that fills all 256
  // bytes without a terminator.
  char text[256] = {};
  Device().GetErrorText(code, text, sizeof text);
  return std::string(text, strnlen(text, sizeof text - 1));
}

TWaveIn::TWaveIn(platform::WindowHandle windowHandle, int32_t bufferSize, int32_t bufferCount) {
  FWindowHandle = windowHandle;
  FBufferSize = bufferSize;
  // The ring's arrays have room for kMaxBuffers; a count outside it would
  // write past them.
  FBufferCount = std::clamp(bufferCount, int32_t{0}, kMaxBuffers);

  FWaveFormat = new (std::nothrow) platform::WaveFormatEx;
  if (FWaveFormat == nullptr) {
    ReportError("Error locking WaveFormatEx memory");
    return;
  }
  FWaveFormat->wFormatTag = platform::WAVE_FORMAT_PCM;
  FWaveFormat->nChannels = 1;
  FWaveFormat->nSamplesPerSec = 20000;
  FWaveFormat->nBlockAlign = 2;
  FWaveFormat->wBitsPerSample = 16;
  FWaveFormat->nAvgBytesPerSec =
      FWaveFormat->wBitsPerSample / 8 * FWaveFormat->nSamplesPerSec * FWaveFormat->nChannels;
  FWaveFormat->cbSize = 0;

  if (Device().GetNumDevs() < 1) {
    ReportError("No wave audio recording devices found");
    return;
  }

  for (int32_t i = 0; i < FBufferCount; ++i) {
    FHeaders[i] = new (std::nothrow) WaveHeader{};
    if (FHeaders[i] == nullptr) {
      ReportError("Could not lock header memory for recording");
      return;
    }
  }

  for (int32_t i = 0; i < FBufferCount; ++i) {
    // Zeroed, so that a buffer the device returns only partly filled holds
    // silence rather than whatever the heap held.
    if (FBufferSize >= 0) {
      FBuffers[i] = new (std::nothrow) char[static_cast<std::size_t>(FBufferSize)]();
    }
    if (FBuffers[i] == nullptr) {
      ReportError("Error Locking wave buffer memory");
      return;
    }
    FHeaders[i]->lpData = FBuffers[i];
  }
}

TWaveIn::~TWaveIn() {
  // The device owns every queued buffer; freeing them under it would let it
  // record into freed memory. An owner being torn down gets no more events.
  if (FDeviceOpen) {
    OnError = nullptr;
    StopRecording();
  }
  delete FWaveFormat;
  FWaveFormat = nullptr;
  for (int32_t i = 0; i < FBufferCount; ++i) {
    delete[] FBuffers[i];
    FBuffers[i] = nullptr;
  }
  for (int32_t i = 0; i < FBufferCount; ++i) {
    delete FHeaders[i];
    FHeaders[i] = nullptr;
  }
}

platform::WaveFormatEx* TWaveIn::WaveFormat() {
  return FWaveFormat;
}

const std::string& TWaveIn::LastError() const {
  return FLastError;
}

platform::WaveHeader* TWaveIn::Header(int32_t i) const {
  return i >= 0 && i < FBufferCount ? FHeaders[i] : nullptr;
}

char* TWaveIn::Buffer(int32_t i) const {
  return i >= 0 && i < FBufferCount ? FBuffers[i] : nullptr;
}

void TWaveIn::ReportError(const std::string& text) {
  FLastError = text;
  if (OnError) OnError(text);
}

bool TWaveIn::OpenDevice() {
  if (FRecording) StopRecording();
  if (FDeviceOpen) CloseDevice();

  FNextBuffer = 0;
  FBuffersQueued = 0;
  BuffersDone = 0;

  // Without a format record there is nothing to open with; a device must not be
  // handed a null format.
  MMRESULT e = platform::MMSYSERR_INVALPARAM;
  if (FWaveFormat != nullptr) {
    e = Device().Open(&FDeviceHandle, platform::WAVE_MAPPER, FWaveFormat, FWindowHandle, 0,
                      platform::CALLBACK_WINDOW);
  }
  if (e != platform::MMSYSERR_NOERROR) {
    ReportError("Could not open the input device for recording: \r " + WaveInErrorText(e));
    return false;
  }
  FDeviceOpen = true;

  // A block alignment of 0 cannot divide the buffer; the whole buffer is offered then.
  const int32_t align = FWaveFormat->nBlockAlign;
  FBufferLength = align > 0 ? FBufferSize - FBufferSize % align : FBufferSize;
  for (int32_t i = 0; i < FBufferCount; ++i) {
    if (FHeaders[i] == nullptr) continue;
    *FHeaders[i] = WaveHeader{};
    FHeaders[i]->lpData = FBuffers[i];
    FHeaders[i]->dwBufferLength = static_cast<uint32_t>(std::max(FBufferLength, int32_t{0}));
  }

  for (int32_t i = 0; i < FBufferCount; ++i) {
    // A ring that construction could not complete has no memory to offer for
    // this header: fail as the device would for memory it cannot lock.
    e = platform::MMSYSERR_NOMEM;
    if (FHeaders[i] != nullptr && FBuffers[i] != nullptr) {
      e = Device().PrepareHeader(FDeviceHandle, FHeaders[i], platform::kWaveHeaderSize);
    }
    if (e != platform::MMSYSERR_NOERROR) {
      CloseDevice();
      ReportError("Error preparing header for recording: \r" + WaveInErrorText(e));
      return false;
    }
  }
  return true;
}

bool TWaveIn::StartRecording() {
  const MMRESULT e = Device().Start(FDeviceHandle);
  if (e != platform::MMSYSERR_NOERROR) {
    CloseDevice();
    ReportError("Error starting wavein, close attempted: " + WaveInErrorText(e));
    return false;
  }
  FRecording = true;
  // One buffer stays back; see the ring order in the header.
  for (int32_t i = 0; i < FBufferCount - 1; ++i) {
    if (!AddNextBuffer()) {
      ReportError("AddNextBuffer failed from open");
      return false;
    }
  }
  return true;
}

bool TWaveIn::AddNextBuffer() {
  if (!FRecording) return false;
  WaveHeader* header = FHeaders[FNextBuffer];
  const MMRESULT e = header != nullptr
                         ? Device().AddBuffer(FDeviceHandle, header, platform::kWaveHeaderSize)
                         : platform::MMSYSERR_INVALPARAM;
  if (e != platform::MMSYSERR_NOERROR) {
    StopRecording();
    ReportError("Error adding buffer, recording stopped");
    return false;
  }
  FNextBuffer = (FNextBuffer + 1) % FBufferCount;
  ++FBuffersQueued;
  return true;
}

void TWaveIn::StopRecording() {
  if (!FDeviceOpen) return;
  FRecording = false;
  if (Device().Reset(FDeviceHandle) != platform::MMSYSERR_NOERROR) {
    ReportError("Error in waveInReset");
  }
  CloseDevice();
}

void TWaveIn::CloseDevice() {
  if (!FDeviceOpen) return;
  // Closing while buffers are queued would leave them with the device after the
  // object thinks it is closed; the reset of StopRecording gets them back first
  // and then closes.
  if (FRecording) {
    StopRecording();
    return;
  }
  for (int32_t i = 0; i < FBufferCount; ++i) {
    if (FHeaders[i] == nullptr) continue;
    const MMRESULT e =
        Device().UnprepareHeader(FDeviceHandle, FHeaders[i], platform::kWaveHeaderSize);
    if (e != platform::MMSYSERR_NOERROR) {
      ReportError(std::string("Error in waveInUnprepareHeader ") + UnprepareReason(e));
    }
  }
  if (Device().Close(FDeviceHandle) != platform::MMSYSERR_NOERROR) {
    ReportError("Error closing input device");
  }
  // Closed as far as this object is concerned, even if the device refused; the
  // handle is forgotten so that no later call can reach a device through it.
  FDeviceOpen = false;
  FDeviceHandle = nullptr;
}
