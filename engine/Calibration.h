#pragma once
// The calibration sequence: the calibrate command that starts each step, the
// ten-buffer averaging of the calibration values of the current step
// (SampleCounter 0 to 10) as the buffer cycle runs it, and the transition to
// the next step at the end of each run.

#include "engine/Engine.h"
#include "engine/Impedance.h"

inline constexpr int kCalibrationRunLength = kSampleCounterRunEnd;  // buffers averaged per run

// The calibrate / continue command: at CalStep 0 it asks for open leads, at 1
// it starts step 1's level search and run, at 3 it starts the run with the
// leads shorted. While a step runs (2 or 4) it does nothing. The main window's
// command and the tests' meter both call this, so the sequence has one home.
void StartCalibrationStep(TEngineContext& ctx);

// The calibration fields of `calStep` (open leads: OpenCapacitance and
// OpenResistance; shorted leads at the low frequency: ShortResistance; at the
// high frequency: ShortInductance) replaced by, increased by, or divided by
// the run length. Any other step has no fields and changes nothing.
void StoreCalibrationQuantities(TMeasurementState& state, const ImpedanceResult& result);
void AddCalibrationQuantities(TMeasurementState& state, const ImpedanceResult& result);
void AverageCalibrationQuantities(TMeasurementState& state);

// One analysed buffer while SampleCounter is 0 to 10.
void CalibrationAveraging(TEngineContext& ctx, const ImpedanceResult& result);

// The transition at the end of the run of the current CalStep.
void EndCalibrationRun(TEngineContext& ctx);
