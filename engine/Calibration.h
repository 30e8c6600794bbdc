#pragma once
// The calibration sequence as the buffer cycle runs it: the ten-buffer
// averaging of the calibration values of the current step (SampleCounter 0 to
// 10) and the transition to the next step at the end of each run. The
// calibrate command of the main window starts each step.

#include "engine/Engine.h"
#include "engine/Impedance.h"

// Texts of the sequence.
inline constexpr const char* kCalStep2Title = "calibration step 2 : shortcircuit";
inline constexpr const char* kCalStep2Prompt = "connections, click continue";
inline constexpr const char* kCalContinue = "continue";
inline constexpr const char* kCalStep2Running = "calibration step 2 ...";
inline constexpr const char* kCalDone = "calibration done";
inline constexpr const char* kCalCalibrate = "calibrate";

inline constexpr int kCalibrationRunLength = 10;  // buffers averaged per run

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
