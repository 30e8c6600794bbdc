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

// What a calibration step accepts. With the leads open the junction sees the
// leads' stray capacitance (megohms at the low test frequency: 8 MOhm for
// 20 pF) and the card's input, which line inputs keep at 10 kOhm or more; a
// part below the reference resistor (10 kOhm) pulls the junction below half
// the drive, so an open step that measures less is refused. Shorted leads
// measure well under an ohm (50 mOhm on the bench, a few hundred for a metre
// of clip leads); a short step that measures more than 10 Ohm has a part, or
// no short, between the clips. A 100 nF capacitor (1.6 kOhm at 980 Hz, 144
// Ohm at 11025 Hz) and a 4.7 kOhm resistor fail both.
inline constexpr double kOpenAtLeastOhms = 10000.0;
inline constexpr double kShortAtMostOhms = 10.0;

// True when `result` (a buffer of the running step) is what the step asks
// for: open leads at CalStep 2, shorted leads at 3 and 4; any other step
// accepts everything, and so does a buffer that gives no number.
bool LeadsAsAsked(const TMeasurementState& state, const ImpedanceResult& result);

// One analysed buffer while SampleCounter is 0 to 10. The last buffer of a
// run is checked with LeadsAsAsked first: a step that fails puts its values
// back as they were before it began, tells why, and waits for continue again
// (the shorted leads' step from its start, at the low frequency).
void CalibrationAveraging(TEngineContext& ctx, const ImpedanceResult& result);

// The transition at the end of the run of the current CalStep.
void EndCalibrationRun(TEngineContext& ctx);
