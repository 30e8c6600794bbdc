#include "engine/Calibration.h"

#include <cstdint>

namespace {

constexpr int kSkipAfterFrequencyChange = 5;

// The tone restarted at another test frequency; the level search or the five
// discarded buffers that follow let the inputs settle.
void RestartTone(TToneGen& tone, uint16_t frequency) {
  tone.Stop();
  tone.SetFrequency(static_cast<int16_t>(frequency));
  tone.Play();
}

}  // namespace

void StoreCalibrationQuantities(TMeasurementState& s, const ImpedanceResult& r) {
  switch (s.CalStep) {
    case 2:
      s.OpenCapacitance = r.Capacitance;
      s.OpenResistance = r.ParallelResistance;
      break;
    case 3:
      s.ShortResistance = r.ParallelResistance;
      break;
    case 4:
      s.ShortInductance = r.Inductance;
      break;
    default:
      break;
  }
}

void AddCalibrationQuantities(TMeasurementState& s, const ImpedanceResult& r) {
  switch (s.CalStep) {
    case 2:
      s.OpenCapacitance += r.Capacitance;
      s.OpenResistance += r.ParallelResistance;
      break;
    case 3:
      s.ShortResistance += r.ParallelResistance;
      break;
    case 4:
      s.ShortInductance += r.Inductance;
      break;
    default:
      break;
  }
}

void AverageCalibrationQuantities(TMeasurementState& s) {
  switch (s.CalStep) {
    case 2:
      s.OpenCapacitance /= kCalibrationRunLength;
      s.OpenResistance /= kCalibrationRunLength;
      break;
    case 3:
      s.ShortResistance /= kCalibrationRunLength;
      break;
    case 4:
      s.ShortInductance /= kCalibrationRunLength;
      break;
    default:
      break;
  }
}

void CalibrationAveraging(TEngineContext& ctx, const ImpedanceResult& result) {
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  if (s.SampleCounter == 0) {
    ++s.ProgressCount;
    c.InfoLabel.Visible = true;
    c.ResultLabel.Visible = false;
    s.SampleCounter = 1;
    StoreCalibrationQuantities(s, result);
  } else if (s.SampleCounter >= 1 && s.SampleCounter <= 9) {
    ++s.ProgressCount;
    ++s.SampleCounter;
    AddCalibrationQuantities(s, result);
  } else if (s.SampleCounter == kCalibrationRunLength) {
    // The eleventh buffer only closes the run; its result is not used.
    c.InfoLabel.Caption.clear();
    s.SampleCounter = 11;
    AverageCalibrationQuantities(s);
    EndCalibrationRun(ctx);
  }
}

void EndCalibrationRun(TEngineContext& ctx) {
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  switch (s.CalStep) {
    case 2:  // open leads done: ask for shorted leads
      s.SampleCounter = -1;
      s.ResultShown = 0;
      c.InfoLabel.Caption.assign(kCalStep2Title);
      c.ExtraLabel.Visible = true;
      c.ExtraLabel.Caption.assign(kCalStep2Prompt);
      c.CalLabel.Visible = true;
      c.CalLabel.Caption.assign(kCalContinue);
      s.CalStep = 3;
      c.ProgressBar.Visible = false;
      break;
    case 3:  // shorted leads at the low frequency done: the same at the high one
      RestartTone(ctx.ToneGen, s.HighFrequency);
      s.SkipBuffers = kSkipAfterFrequencyChange;
      s.SampleCounter = 0;
      s.AdjustingLevel = 1;
      s.LevelStep = 0;
      s.ResultShown = 0;
      c.InfoLabel.Visible = true;
      c.InfoLabel.Caption.assign(kCalStep2Running);
      c.ExtraLabel.Visible = false;
      c.CalLabel.Visible = false;
      s.CalStep = 4;
      break;
    case 4:  // calibration complete: back to measuring in the mode's test frequency
      c.InfoLabel.Caption.assign(kCalDone);
      s.Calibrated = 1;
      c.ExtraLabel.Visible = false;
      s.SampleCounter = 11;
      RestartTone(ctx.ToneGen, s.Mode == 'L' ? s.HighFrequency : s.LowFrequency);
      s.SkipBuffers = kSkipAfterFrequencyChange;
      s.AdjustingLevel = 0;
      c.CalLabel.Caption.assign(kCalCalibrate);
      c.ProgressBar.Visible = false;
      s.CalStep = 0;
      break;
    default:
      break;
  }
}
