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
#include "tonegen/ToneGen.h"

struct ImpedanceResult;

// Called after a measuring buffer has reached the display, with that buffer's
// analysis (the application's result log hangs here).
using TDisplayedHook = void (*)(void* user, const ImpedanceResult& result);

// Called with every buffer that has been split (peaks and diagnostics done),
// before the level search and the analysis. Returning true takes the buffer:
// the level search, the analysis and the display leave it alone (an impedance
// sweep measures it instead).
using TBufferTap = bool (*)(void* user, TMeasurementState& state);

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
};

// Handles one MM_WIM_DATA message (lParam = the WaveHeader's address).
void BufferFull(TEngineContext& ctx, const platform::Message& message);
