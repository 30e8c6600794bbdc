#include "engine/BufferCycle.h"

#include <cstdlib>

#include "engine/Calibration.h"
#include "engine/Engine.h"
#include "engine/Impedance.h"
#include "engine/LevelSearch.h"
#include "engine/NumberFormat.h"
#include "engine/ResultDisplay.h"

namespace {

constexpr size_t kCaptionRoom = 64;

void WritePercent(std::string& caption, double percent) {
  caption.clear();
  numfmt::AppendFixed(caption, percent, 1);
  caption.append(" %");
}

void WriteDiagnostics(TEngineContext& ctx) {
  const TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  WritePercent(c.LineRightLabel.Caption, (s.PeakRight * 100) / 32768.0);
  WritePercent(c.LineLeftLabel.Caption, (s.PeakLeft * 100) / 32768.0);
  c.SpeakerLabel.Caption.clear();
  numfmt::AppendInteger(c.SpeakerLabel.Caption, ctx.ToneGen.LeftVolume());
  c.SpeakerLabel.Caption.append(" %");
}

void AnalyseAndUse(TEngineContext& ctx) {
  TMeasurementState& s = ctx.State;
  const ImpedanceResult result = AnalyseBuffer(s, ctx.ToneGen.Frequency());
  if (s.SampleCounter >= 0 && s.SampleCounter <= 10) {
    CalibrationAveraging(ctx, result);
  } else if (s.SampleCounter > 10) {
    ShowMeasurement(s, ctx.Controls, result);
  }
  // SampleCounter -1: the user is being asked to change the leads; unused.
}

}  // namespace

void SplitChannels(TMeasurementState& s, const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int n = s.BufferBytes / 4;
  for (int i = 0; i < n; ++i) {
    const uint8_t* frame = bytes + 4 * static_cast<size_t>(i);
    const uint16_t left = static_cast<uint16_t>(frame[0] | (frame[1] << 8));
    const uint16_t right = static_cast<uint16_t>(frame[2] | (frame[3] << 8));
    s.LeftSamples[i] = static_cast<int16_t>(left);
    s.RightSamples[i] = static_cast<int16_t>(right);
    s.DiffSamples[i] = static_cast<int16_t>(static_cast<uint16_t>(right - left));
  }
}

void MeasurePeaks(TMeasurementState& s) {
  const int n = s.BufferBytes / 4;
  int peakLeft = 0;
  int peakRight = 0;
  for (int i = 0; i < n; ++i) {
    const int l = std::abs(static_cast<int>(s.LeftSamples[i]));
    const int r = std::abs(static_cast<int>(s.RightSamples[i]));
    if (l > peakLeft) peakLeft = l;
    if (r > peakRight) peakRight = r;
  }
  s.PeakLeft = static_cast<uint16_t>(peakLeft);
  s.PeakRight = static_cast<uint16_t>(peakRight);
}

void ReserveCaptionRoom(TMainControls& c) {
  for (TLabel* label : {&c.InfoLabel, &c.ExtraLabel, &c.ResultLabel, &c.CalLabel, &c.LineRightLabel,
                        &c.LineLeftLabel, &c.SpeakerLabel}) {
    label->Caption.reserve(kCaptionRoom);
  }
}

void BufferFull(TEngineContext& ctx, const platform::Message& message) {
  // Buffers handed back by a reset arrive after the capture object is gone.
  if (ctx.WaveIn == nullptr) return;
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  ReserveCaptionRoom(c);

  if (s.SkipBuffers > 0) {
    --s.SkipBuffers;
    ++s.ProgressCount;
  } else {
    const auto* header = reinterpret_cast<const platform::WaveHeader*>(message.lParam);
    SplitChannels(s, header->lpData);
    MeasurePeaks(s);
    if (s.DiagnosticsShown) WriteDiagnostics(ctx);
    LevelSearchTrigger(ctx);
    if (s.AdjustingLevel) {
      ++s.ProgressCount;
      c.InfoLabel.Visible = true;
      LevelSearchStep(ctx);
    } else {
      AnalyseAndUse(ctx);
    }
  }

  // The buffer delivered before this one goes back to the device; this one
  // stays out until the next message.
  ++ctx.WaveIn->BuffersDone;
  ctx.WaveIn->AddNextBuffer();

  if (c.ProgressBar.Visible) {
    c.ProgressBar.Position =
        static_cast<int>(numfmt::RoundHalfEven(s.ProgressCount * s.ProgressScale));
  }
}
