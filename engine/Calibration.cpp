/*
 * Runs the lead calibration as a state machine on CalStep, driven by the continue command and by
 * analysed buffers. StartCalibrationStep opens a step and arms SampleCounter; CalibrationAveraging
 * then takes one result per buffer and closes the run through EndCalibrationRun or, when the leads
 * were wrong, RefuseCalibrationRun. The sums build up directly in the live calibration fields of
 * the state, so only the copy taken before a step makes a refusal reversible. Open leads come
 * first because the inductance of the shorted leads is computed with the OpenCapacitance just
 * averaged.
 */
#include "engine/Calibration.h"

#include <cmath>
#include <cstdint>

#include "engine/Texts.h"

namespace {

// BufferFull counts this down only on whole buffers, so a gap in the sound does not shorten the
// wait.
constexpr int kSkipAfterFrequencyChange = 5;
constexpr double kStep1ProgressScale = 100.0 / 24.0;  // 24 counted buffers fill the bar
// One bar spans both shorted runs: 10 buffers averaged at the low frequency, then 5 skipped and 10
// averaged at the high one, which leaves 9 of the 34 for the level search. The buffer that closes
// a run is not counted.
constexpr double kStep2ProgressScale = 100.0 / 34.0;

// The tone restarted at another test frequency; the level search or the five
// discarded buffers that follow let the inputs settle.
void RestartTone(TToneGen& tone, uint16_t frequency) {
  // Nothing is discarded here: each caller sets SkipBuffers right afterwards, and without that,
  // sound from before the change could enter the next run.
  tone.Stop();
  tone.SetFrequency(static_cast<int16_t>(frequency));
  tone.Play();
}

void Show(TLabel& label, const char* caption) {
  label.Caption.assign(caption);
  label.Visible = true;
}

// An averaging run starts with an empty progress bar.
void StartProgress(TEngineContext& ctx, double scale) {
  ctx.State.ProgressCount = 0;
  ctx.State.ProgressScale = scale;
  ctx.Controls.ProgressBar.Position = 0;
  ctx.Controls.ProgressBar.Visible = true;
}

// The slot order (open resistance, short resistance, open capacitance, short inductance) is shared
// with RefuseCalibrationRun, which reads the slots by index. All four are saved, though a refusal
// restores only the pair of its own step.
void KeepValuesBefore(TMeasurementState& s) {
  s.CalibrationBefore[0] = s.OpenResistance;
  s.CalibrationBefore[1] = s.ShortResistance;
  s.CalibrationBefore[2] = s.OpenCapacitance;
  s.CalibrationBefore[3] = s.ShortInductance;
}

// The step's leads were not as asked: its values back, the reason shown, and
// continue asked for again.
void RefuseCalibrationRun(TEngineContext& ctx) {
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  const bool open = s.CalStep == kCalStepOpen;
  if (open) {
    s.OpenResistance = s.CalibrationBefore[0];
    s.OpenCapacitance = s.CalibrationBefore[2];
  } else {
    // Both values go back even when only the high-frequency run failed: ShortResistance already
    // holds the new low-frequency average by then, and the whole step is repeated.
    s.ShortResistance = s.CalibrationBefore[1];
    s.ShortInductance = s.CalibrationBefore[3];
  }
  // This must be tested before CalStep is overwritten below. A refusal at the low frequency leaves
  // the tone alone, since it already plays what the repeat needs.
  if (s.CalStep == kCalStepShortHigh) {
    RestartTone(ctx.ToneGen, s.LowFrequency);
    s.SkipBuffers = kSkipAfterFrequencyChange;
    s.AdjustingLevel = 0;
  }
  s.CalStep = open ? kCalStepOpenWait : kCalStepShortLow;
  // Stops averaging and display while the user corrects the leads, and tells the next continue
  // that no run is under way, so that the restored values are saved again.
  s.SampleCounter = kSampleCounterUnused;
  s.ResultShown = 0;
  s.CalibrationRefused = 1;
  c.ResultLabel.Visible = false;
  Show(c.InfoLabel, open ? texts::kLeadsNotOpen : texts::kLeadsNotShorted);
  Show(c.ExtraLabel, texts::kPartConnected);
  c.CalLabel.Visible = true;
  c.CalLabel.Caption.assign(texts::kContinue);
  c.ProgressBar.Visible = false;
}

}  // namespace

// Judges the size of the series impedance, whatever its sign: 6000 Ohm with -8000 Ohm reactance
// gives 10000 Ohm, which just passes as open. The comparisons are negated so that a NaN, which
// compares false, is accepted; writing them as >= and <= would refuse it.
bool LeadsAsAsked(const TMeasurementState& s, const ImpedanceResult& r) {
  const double z = std::hypot(r.SeriesResistance, r.SeriesReactance);
  switch (s.CalStep) {
    case kCalStepOpen:
      return !(z < kOpenAtLeastOhms);
    case kCalStepShortLow:
    case kCalStepShortHigh:
      return !(z > kShortAtMostOhms);
    default:
      return true;
  }
}

void StartCalibrationStep(TEngineContext& ctx) {
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  switch (s.CalStep) {
    case kCalStepNone:
      s.SampleCounter = kSampleCounterUnused;
      s.ResultShown = 0;
      c.ResultLabel.Visible = false;
      Show(c.InfoLabel, texts::kCalStep1Title);
      Show(c.ExtraLabel, texts::kCalStep1Prompt);
      c.CalLabel.Caption.assign(texts::kContinue);
      s.CalStep = kCalStepOpenWait;
      break;
    case kCalStepOpenWait:
      KeepValuesBefore(s);
      RestartTone(ctx.ToneGen, s.LowFrequency);
      s.SkipBuffers = kSkipAfterFrequencyChange;
      s.SampleCounter = kSampleCounterRunStart;
      // BufferFull first uses up the skipped buffers, then feeds the level search while this flag
      // is set. SampleCounter therefore stays at the run start until the output level has been
      // found.
      s.AdjustingLevel = 1;
      s.LevelStep = 0;
      Show(c.InfoLabel, texts::kCalStep1Running);
      c.ExtraLabel.Visible = false;
      c.CalLabel.Visible = false;
      c.CalShape.BrushColor = kColorButtonNormal;
      StartProgress(ctx, kStep1ProgressScale);
      s.CalStep = kCalStepOpen;
      break;
    // CalStep has this value both while waiting for continue and during the low-frequency run, so
    // the command can restart that run. The SampleCounter test keeps such a restart from saving
    // half-built sums as the old values.
    case kCalStepShortLow:
      // The tone and the output level of step 1's search stay as they are.
      if (s.SampleCounter == kSampleCounterUnused) KeepValuesBefore(s);
      s.SampleCounter = kSampleCounterRunStart;
      Show(c.InfoLabel, texts::kCalStep2Running);
      c.ExtraLabel.Visible = false;
      c.CalLabel.Visible = false;
      c.CalShape.BrushColor = kColorButtonNormal;
      StartProgress(ctx, kStep2ProgressScale);
      break;
    default:
      break;  // a calibration step is running
  }
}

// Assigning the first result, instead of adding to a cleared field, is what drops the previous
// calibration from the sum.
void StoreCalibrationQuantities(TMeasurementState& s, const ImpedanceResult& r) {
  switch (s.CalStep) {
    case kCalStepOpen:
      s.OpenCapacitance = r.Capacitance;
      s.OpenResistance = r.ParallelResistance;
      break;
    case kCalStepShortLow:
      s.ShortResistance = r.ParallelResistance;
      break;
    case kCalStepShortHigh:
      s.ShortInductance = r.Inductance;
      break;
    default:
      break;
  }
}

void AddCalibrationQuantities(TMeasurementState& s, const ImpedanceResult& r) {
  switch (s.CalStep) {
    case kCalStepOpen:
      s.OpenCapacitance += r.Capacitance;
      s.OpenResistance += r.ParallelResistance;
      break;
    case kCalStepShortLow:
      s.ShortResistance += r.ParallelResistance;
      break;
    case kCalStepShortHigh:
      s.ShortInductance += r.Inductance;
      break;
    default:
      break;
  }
}

void AverageCalibrationQuantities(TMeasurementState& s) {
  switch (s.CalStep) {
    case kCalStepOpen:
      s.OpenCapacitance /= kCalibrationRunLength;
      s.OpenResistance /= kCalibrationRunLength;
      break;
    case kCalStepShortLow:
      s.ShortResistance /= kCalibrationRunLength;
      break;
    case kCalStepShortHigh:
      s.ShortInductance /= kCalibrationRunLength;
      break;
    default:
      break;
  }
}

void CalibrationAveraging(TEngineContext& ctx, const ImpedanceResult& result) {
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  if (s.SampleCounter == kSampleCounterRunStart) {
    ++s.ProgressCount;
    c.InfoLabel.Visible = true;
    c.ResultLabel.Visible = false;
    s.SampleCounter = kSampleCounterRunStart + 1;
    StoreCalibrationQuantities(s, result);
  } else if (s.SampleCounter > kSampleCounterRunStart && s.SampleCounter < kSampleCounterRunEnd) {
    ++s.ProgressCount;
    ++s.SampleCounter;
    AddCalibrationQuantities(s, result);
  } else if (s.SampleCounter == kSampleCounterRunEnd) {
    // The eleventh buffer only closes the run; its result is not averaged,
    // only checked.
    if (!LeadsAsAsked(s, result)) {
      // The return matters: going on would divide the restored values by the run length and move
      // to the next step.
      RefuseCalibrationRun(ctx);
      return;
    }
    c.InfoLabel.Caption.clear();
    s.SampleCounter = kSampleCounterMeasuring;
    // Counter 0 stored one result and counters 1 to 9 added nine more, so the sum holds exactly
    // the ten that the division assumes.
    AverageCalibrationQuantities(s);
    EndCalibrationRun(ctx);
  }
}

void EndCalibrationRun(TEngineContext& ctx) {
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  switch (s.CalStep) {
    case kCalStepOpen:  // open leads done: ask for shorted leads
      s.SampleCounter = kSampleCounterUnused;
      s.ResultShown = 0;
      c.InfoLabel.Caption.assign(texts::kCalStep2Title);
      c.ExtraLabel.Visible = true;
      c.ExtraLabel.Caption.assign(texts::kCalStep2Prompt);
      c.CalLabel.Visible = true;
      c.CalLabel.Caption.assign(texts::kContinue);
      s.CalStep = kCalStepShortLow;
      c.ProgressBar.Visible = false;
      break;
    case kCalStepShortLow:  // shorted leads at the low frequency done: the same at the high one
      // The high-frequency run follows without a new command. The saved values and the progress
      // count are deliberately not renewed, so a refusal still returns to the state before the
      // low-frequency run.
      RestartTone(ctx.ToneGen, s.HighFrequency);
      s.SkipBuffers = kSkipAfterFrequencyChange;
      s.SampleCounter = kSampleCounterRunStart;
      s.AdjustingLevel = 1;
      s.LevelStep = 0;
      s.ResultShown = 0;
      c.InfoLabel.Visible = true;
      c.InfoLabel.Caption.assign(texts::kCalStep2Running);
      c.ExtraLabel.Visible = false;
      c.CalLabel.Visible = false;
      s.CalStep = kCalStepShortHigh;
      break;
    case kCalStepShortHigh:  // calibration complete: back to measuring in the mode's test frequency
      c.InfoLabel.Caption.assign(texts::kCalDone);
      // Set only here, once all three runs have passed their check.
      s.Calibrated = 1;
      c.ExtraLabel.Visible = false;
      s.SampleCounter = kSampleCounterMeasuring;
      RestartTone(ctx.ToneGen, s.Mode == 'L' ? s.HighFrequency : s.LowFrequency);
      s.SkipBuffers = kSkipAfterFrequencyChange;
      s.AdjustingLevel = 0;
      c.CalLabel.Caption.assign(texts::kCalibrate);
      c.ProgressBar.Visible = false;
      s.CalStep = kCalStepNone;
      break;
    default:
      break;
  }
}
