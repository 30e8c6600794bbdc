#pragma once
// The rules every wave-input device keeps for its callers' headers, in one
// place so that the sound card, the bench and the tests' devices agree:
//
//  - Prepare: a null header, a header size below 32 bytes or a null data
//    address is MMSYSERR_INVALPARAM; a header still queued is
//    WAVERR_STILLPLAYING; otherwise the header is marked prepared (again, if
//    it already was). A buffer length of 0 is accepted here; such a buffer
//    can never be queued.
//  - Unprepare: a null header or a short header size is MMSYSERR_INVALPARAM;
//    a queued header is WAVERR_STILLPLAYING; otherwise the mark is cleared,
//    and unpreparing a header that is not prepared does nothing and succeeds.
//  - Queue (AddBuffer): a null header or a short header size is
//    MMSYSERR_INVALPARAM; a header that is not prepared is WAVERR_UNPREPARED;
//    one already queued is WAVERR_STILLPLAYING; a null data address or a
//    buffer shorter than one frame is MMSYSERR_INVALPARAM. An accepted header
//    is marked queued, its done mark cleared and its recorded bytes set to 0.
//  - Done: the recorded bytes are set, the header is marked done and no
//    longer queued.
// A refused call changes nothing. The device checks its handle first
// (MMSYSERR_INVALHANDLE) and calls these with the lock that guards its queue
// held; the marks are the header's own flags, as the caller sees them.

#include <cstdint>

#include "platform/Result.h"
#include "platform/WaveIn.h"

namespace platform {

MMRESULT PrepareWaveHeader(WaveHeader* header, uint32_t size);
MMRESULT UnprepareWaveHeader(WaveHeader* header, uint32_t size);
// `blockAlign` is the bytes per frame of the open stream.
MMRESULT QueueWaveHeader(WaveHeader* header, uint32_t size, uint32_t blockAlign);
void CompleteWaveHeader(WaveHeader* header, uint32_t bytesRecorded);

}  // namespace platform
