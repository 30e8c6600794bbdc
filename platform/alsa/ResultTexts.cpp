/*
 * Turns result codes into text for the ALSA backend. Fixed strings cover the standard codes, while
 * the backend's own codes index a table with the latest text that Record stored for each kind of
 * failure. Text tries the fixed strings first, then the table, and Copy puts its answer into a
 * caller's character buffer. A mutex guards the table, so one thread can record while another
 * reads.
 */
#include "platform/alsa/ResultTexts.h"

#include <cstring>

namespace alsa {

using namespace platform;

namespace {

const char* StandardText(MMRESULT code) {
  switch (code) {
    case MMSYSERR_NOERROR:
      return "the operation completed successfully";
    case MMSYSERR_ERROR:
      return "unspecified error";
    case MMSYSERR_BADDEVICEID:
      return "the device number is out of range";
    case MMSYSERR_NOTENABLED:
      return "the driver failed to enable";
    case MMSYSERR_ALLOCATED:
      return "the device is already in use";
    case MMSYSERR_INVALHANDLE:
      return "the device handle is invalid";
    case MMSYSERR_NODRIVER:
      return "no device driver is present";
    case MMSYSERR_NOMEM:
      return "unable to allocate or lock memory";
    case MMSYSERR_NOTSUPPORTED:
      return "the function is not supported";
    case MMSYSERR_INVALFLAG:
      return "an invalid flag was passed";
    case MMSYSERR_INVALPARAM:
      return "an invalid parameter was passed";
    case WAVERR_BADFORMAT:
      return "the wave format is not supported";
    case WAVERR_STILLPLAYING:
      return "the buffer is still queued with the device";
    case WAVERR_UNPREPARED:
      return "the buffer header is not prepared";
    default:
      // Null sends Text on to the backend's range of codes.
      return nullptr;
  }
}

}  // namespace

MMRESULT ResultTexts::Record(Failure f, std::string text) {
  std::lock_guard lock(mutex_);
  texts_[static_cast<size_t>(f)] = std::move(text);
  return ResultOf(f);
}

std::string ResultTexts::Text(MMRESULT code) const {
  if (const char* t = StandardText(code)) return t;
  // The offset from the first backend code is the table index: first code + 2 is kRate and reads
  // texts_[2]. kCount itself lies outside.
  if (code >= kFirstBackendResult &&
      code < kFirstBackendResult + static_cast<uint32_t>(Failure::kCount)) {
    std::lock_guard lock(mutex_);
    const std::string& t = texts_[code - kFirstBackendResult];
    // The returned string is copied while the lock is still held.
    if (!t.empty()) return t;
    return "ALSA device error";
  }
  return {};
}

MMRESULT ResultTexts::Copy(MMRESULT code, char* text, uint32_t size) const {
  if (text == nullptr || size == 0) return MMSYSERR_INVALPARAM;
  std::string t = Text(code);
  MMRESULT result = MMSYSERR_NOERROR;
  if (t.empty()) {
    t = "unknown error code " + std::to_string(code);
    result = MMSYSERR_INVALPARAM;
  }
  // Size is at least 1 here, so size - 1 cannot wrap. A size of 8 keeps up to 7 characters; a cut
  // text does not change the result code.
  size_t n = t.size() < size - 1 ? t.size() : size - 1;
  std::memcpy(text, t.data(), n);
  text[n] = '\0';
  return result;
}

}  // namespace alsa
