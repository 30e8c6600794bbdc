#include "engine/LevelSearch.h"

#include "engine/Texts.h"

int LevelStepSize(uint8_t levelStep) {
  if (levelStep < 2 || levelStep > 12 || levelStep % 2 != 0) return 0;
  return 32 >> ((levelStep - 2) / 2);
}

void LevelSearchTrigger(TEngineContext& ctx) {
  TMeasurementState& s = ctx.State;
  if (s.SampleCounter > kSampleCounterRunEnd &&
      (s.PeakRight > kLevelBandHigh || s.PeakRight < kLevelBandLow) &&
      ctx.ToneGen.LeftVolume() < kLevelMaxVolume && !s.FixedLevel && !s.LevelHeld) {
    s.AdjustingLevel = 1;
    ctx.Controls.InfoLabel.Caption.assign(texts::kAdjustingLevel);
  }
}

void LevelSearchStep(TEngineContext& ctx) {
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  if (s.LevelStep == 0) {
    c.InfoLabel.Visible = true;
    c.ResultLabel.Visible = false;
    s.LevelVolume = kLevelStartVolume;
    ctx.ToneGen.SetLeftVolume(static_cast<int16_t>(kLevelStartVolume));
    ctx.ToneGen.PresetVolume();
    s.LevelStep = 1;
    return;
  }
  if (s.LevelStep >= kLevelLastStep) {
    s.LevelStep = 0;
    s.AdjustingLevel = 0;
    return;
  }
  const int d = LevelStepSize(s.LevelStep);
  if (d != 0) {
    // The peak is that of this buffer, the second after the last change, so
    // the device has settled at the volume being judged. LevelVolume itself is
    // not limited: a search above 100 comes back down from its true value.
    if (s.PeakRight < kLevelTarget) {
      s.LevelVolume = static_cast<uint16_t>(s.LevelVolume + d);
    } else {
      s.LevelVolume = static_cast<uint16_t>(s.LevelVolume - d);
    }
    ctx.ToneGen.SetLeftVolume(
        static_cast<int16_t>(s.LevelVolume < kLevelMaxVolume ? s.LevelVolume : kLevelMaxVolume));
    ctx.ToneGen.PresetVolume();
  }
  ++s.LevelStep;
}
