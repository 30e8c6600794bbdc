#include "engine/BufferCycle.h"

#include <cstdlib>

#include "engine/Calibration.h"
#include "engine/Engine.h"
#include "engine/Impedance.h"
#include "engine/LevelSearch.h"
#include "engine/NumberFormat.h"
#include "engine/ResultDisplay.h"

namespace {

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
  int bestLine = 0;
  const ImpedanceResult result = AnalyseBuffer(s, ctx.ToneGen.Frequency(), &bestLine);
  if (ctx.OnAnalysed != nullptr) {
    ctx.OnAnalysed(ctx.OnAnalysedUser, s, bestLine, ctx.ToneGen.Frequency());
  }
  if (s.SampleCounter >= kSampleCounterRunStart && s.SampleCounter <= kSampleCounterRunEnd) {
    CalibrationAveraging(ctx, result);
  } else if (s.SampleCounter > kSampleCounterRunEnd) {
    const bool displayed = !s.FixedLevel;  // fixed-level mode leaves the display alone
    ShowMeasurement(s, ctx.Controls, result);
    if (displayed && ctx.OnDisplayed != nullptr) ctx.OnDisplayed(ctx.OnDisplayedUser, result);
  }
  // kSampleCounterUnused: the user is being asked to change the leads; unused.
}

}  // namespace

bool IsWholeBuffer(const platform::WaveHeader& header, int32_t bufferBytes) {
  return (header.dwFlags & platform::WHDR_GAP) == 0 && bufferBytes > 0 &&
         header.dwBytesRecorded >= static_cast<uint32_t>(bufferBytes);
}

void BufferFull(TEngineContext& ctx, const platform::Message& message) {
  // Buffers handed back by a reset arrive after the capture object is gone.
  if (ctx.WaveIn == nullptr) return;
  TMeasurementState& s = ctx.State;
  TMainControls& c = ctx.Controls;
  ReserveCaptionRoom(c);

  const auto* received = reinterpret_cast<const platform::WaveHeader*>(message.lParam);
  if (!IsWholeBuffer(*received, s.BufferBytes)) {
    // Its phases are broken (a gap) or part of it is old data (a reset handed
    // it back): nothing in it is a measurement, and nothing is counted.
    if (ctx.OnIncomplete != nullptr) ctx.OnIncomplete(ctx.OnIncompleteUser, *received);
  } else if (s.SkipBuffers > 0) {
    --s.SkipBuffers;
    ++s.ProgressCount;
  } else {
    SplitChannels(s, received->lpData);
    MeasurePeaks(s);
    if (s.DiagnosticsShown) WriteDiagnostics(ctx);
    if (ctx.Tap != nullptr && ctx.Tap(ctx.TapUser, s)) {
      // taken by a sweep
    } else {
      LevelSearchTrigger(ctx);
      if (s.AdjustingLevel) {
        ++s.ProgressCount;
        c.InfoLabel.Visible = true;
        LevelSearchStep(ctx);
      } else {
        AnalyseAndUse(ctx);
      }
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
