/*
 * Moves a caller's header between prepared, queued and done purely by rewriting its flag bits.
 * Nothing is remembered here between calls, so the caller's lock is what joins each test to the
 * write after it.
 */
#include "platform/WaveHeaderRules.h"

namespace platform {

namespace {

bool BadHeader(const WaveHeader* header, uint32_t size) {
  return header == nullptr || size < kWaveHeaderSize;
}

// Reads the header without a null check, so BadHeader must have passed first.
bool Queued(const WaveHeader* header) {
  return (header->dwFlags & WHDR_INQUEUE) != 0;
}

}  // namespace

MMRESULT PrepareWaveHeader(WaveHeader* header, uint32_t size) {
  if (BadHeader(header, size) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  if (Queued(header)) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT UnprepareWaveHeader(WaveHeader* header, uint32_t size) {
  if (BadHeader(header, size)) return MMSYSERR_INVALPARAM;
  if (Queued(header)) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT QueueWaveHeader(WaveHeader* header, uint32_t size, uint32_t blockAlign) {
  if (BadHeader(header, size)) return MMSYSERR_INVALPARAM;
  if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
  if (Queued(header)) return WAVERR_STILLPLAYING;
  if (header->lpData == nullptr || header->dwBufferLength < blockAlign) return MMSYSERR_INVALPARAM;
  header->dwBytesRecorded = 0;
  // WHDR_PREPARED survives, so a finished buffer can be queued again without another prepare.
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  return MMSYSERR_NOERROR;
}

void CompleteWaveHeader(WaveHeader* header, uint32_t bytesRecorded) {
  header->dwBytesRecorded = bytesRecorded;
  // A gap is news of this filling only; the device sets it again when it applies.
  header->dwFlags = (header->dwFlags & ~(WHDR_INQUEUE | WHDR_GAP)) | WHDR_DONE;
  // Drops an earlier lost-frame count, so a device must set WHDR_GAP and its count after this
  // call.
  header->reserved = 0;
}

}  // namespace platform
