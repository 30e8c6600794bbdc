#pragma once
// The buffer cycle: every captured buffer becomes a discarded buffer, a level
// search step, a calibration value or a displayed reading.
//
// CONTRACT (used by app/; keep these declarations as they are).

#include "capture/UWavein.h"
#include "engine/Controls.h"
#include "engine/MeasurementState.h"
#include "platform/MessageQueue.h"
#include "tonegen/ToneGen.h"

struct ImpedanceResult;

// Called after a measuring buffer has reached the display, with that buffer's
// analysis (the application's result log hangs here).
using TDisplayedHook = void (*)(void* user, const ImpedanceResult& result);

// Everything the buffer cycle reads and writes, owned by the main window.
struct TEngineContext {
  TMeasurementState& State;
  TMainControls& Controls;
  TToneGen& ToneGen;
  TWaveIn*& WaveIn;  // null when there is no capture object
  TDisplayedHook OnDisplayed = nullptr;
  void* OnDisplayedUser = nullptr;
};

// Handles one MM_WIM_DATA message (lParam = the WaveHeader's address).
void BufferFull(TEngineContext& ctx, const platform::Message& message);
