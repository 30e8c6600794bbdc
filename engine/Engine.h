#pragma once
// The buffer cycle: every captured buffer becomes a discarded buffer, a level
// search step, a calibration value or a displayed reading.
// The main window (app/MainUnit.cpp) builds a TEngineContext for every
// MM_WIM_DATA message; the tests' meter, the bench test and the benchmarks
// hold one for their whole run, so WaveIn is a reference to the owner's
// pointer and a capture object dropped between two buffers is seen as null.

#include "capture/UWavein.h"
#include "engine/Controls.h"
#include "engine/MeasurementState.h"
#include "platform/MessageQueue.h"
#include "platform/WaveIn.h"
#include "tonegen/ToneGen.h"

struct ImpedanceResult;

// Called after a measuring buffer has reached the display, with that buffer's
// analysis (the application's result log hangs here).
using TDisplayedHook = void (*)(void* user, const ImpedanceResult& result);
// Called for every analysed buffer before the calibration sequence or the
// display use it (CalStep and SampleCounter still as the buffer found them),
// with the spectrum line the analysis used and the test frequency. The
// precision reading listens here; it must not change the state.
using TAnalysedHook = void (*)(void* user, const TMeasurementState& state, int bestLine,
                               double frequency);

// Called with every buffer that has been split (peaks and diagnostics done),
// before the level search and the analysis. Returning true takes the buffer:
// the level search, the analysis and the display leave it alone (an impedance
// sweep measures it instead).
using TBufferTap = bool (*)(void* user, TMeasurementState& state);

// Called for a buffer that is not analysed because it is not one whole,
// continuous buffer of sound: fewer bytes recorded than a buffer holds (it was
// handed back by a reset), or a gap inside it (WHDR_GAP).
using TIncompleteHook = void (*)(void* user, const platform::WaveHeader& header);

// Everything the buffer cycle reads and writes, owned by the main window.
struct TEngineContext {
  TMeasurementState& State;
  TMainControls& Controls;
  TToneGen& ToneGen;
  TWaveIn*& WaveIn;  // null when there is no capture object
  TDisplayedHook OnDisplayed = nullptr;
  void* OnDisplayedUser = nullptr;
  TBufferTap Tap = nullptr;
  void* TapUser = nullptr;
  TAnalysedHook OnAnalysed = nullptr;
  void* OnAnalysedUser = nullptr;
  TIncompleteHook OnIncomplete = nullptr;
  void* OnIncompleteUser = nullptr;
};

// True when the header names a buffer of `bufferBytes` recorded whole and
// without a gap, the only kind the cycle analyses.
bool IsWholeBuffer(const platform::WaveHeader& header, int32_t bufferBytes);

// Handles one MM_WIM_DATA message (lParam = the WaveHeader's address). A
// buffer that is not whole (IsWholeBuffer) is handed back without being looked
// at or counted: the level search, the averaging and the display wait for the
// next whole one.
void BufferFull(TEngineContext& ctx, const platform::Message& message);
