#pragma once
// The measuring display: the level flags, the reading corrected by the
// calibration values and scaled to a unit, the level and calibration warnings,
// and the 16-buffer cycle in which results and warnings alternate.

#include <string>

#include "engine/Controls.h"
#include "engine/Impedance.h"
#include "engine/MeasurementState.h"

// Level limits on the drive peak (full scale 32768).
inline constexpr int kLevelLowBelow = 4096;        // 12.5 %
inline constexpr int kLevelOverflowAbove = 31130;  // 95 %

// The four values of a calibration, as the state holds them.
struct TCalibrationValues {
  double OpenResistance = 0.0;   // ohm
  double ShortResistance = 0.0;  // ohm
  double OpenCapacitance = 0.0;  // farad
  double ShortInductance = 0.0;  // henry
};

TCalibrationValues CalibrationOf(const TMeasurementState& state);

// The range tables. Each replaces `out` with the caption of a corrected value;
// a value too large for a 64-bit integer caption shows "-----".
void ResistanceCaption(std::string& out, double ohm);
void CapacitanceCaption(std::string& out, double farad);
void InductanceCaption(std::string& out, double henry);

// The caption of the result label in `mode` ('R', 'C' or 'L') for one buffer's
// result and the calibration values. The first form replaces `out` (without
// allocating when `out` has the room) and returns false, leaving `out` as it
// was, for any other mode.
bool ResultCaptionTo(std::string& out, char mode, const ImpedanceResult& result,
                     const TCalibrationValues& calibration);
std::string ResultCaption(char mode, const ImpedanceResult& result,
                          const TCalibrationValues& calibration);

// One measuring buffer's display, as the buffer cycle runs it.
void ShowMeasurement(TMeasurementState& state, TMainControls& controls,
                     const ImpedanceResult& result);
