/*
 * Turns a meter's last reading and its calibration state into finished UTF-8 strings. FaceOf joins
 * the primary value, the lines of SecondaryText and the frequency from one reading, and CopyText
 * flattens that face for the clipboard. StatusText and ButtonsOf look at the runs and the
 * calibration steps instead. Nothing is kept between calls, so a text is only as fresh as the call
 * that made it.
 */
#include "app/ReadoutText.h"

#include <charconv>
#include <cmath>

#include "app/MainUnit.h"
#include "engine/NumberFormat.h"
#include "engine/precision/Precision.h"
#include "engine/precision/ReferenceHint.h"
#include "engine/precision/Uncertainty.h"

namespace readout {
namespace {

using precision::FormatPlain;
using precision::FormatSi;

// The name of the primary quantity: Rs, Cp, Ls...
std::string PrimaryName(const precision::Reading& r) {
  const char* letter = r.quantity == precision::Quantity::kCapacitance  ? "C"
                       : r.quantity == precision::Quantity::kInductance ? "L"
                                                                        : "R";
  return std::string(letter) + (r.series ? "s" : "p");
}

}  // namespace

std::string SecondaryText(const precision::Reading& r) {
  // A loss below the meter's resolution is noise around 0, of either sign:
  // D and Q show the limit, Rp the least it can be (Rp = |Xs|·(Q + 1/Q)).
  const double ax = std::fabs(r.xs);
  // A reading with xs = 0 never counts as lossless, or a plain resistor would lose its D and Q.
  // With |xs| = 1000 and rs = -0.02 the bound is 0.1, so the sign of rs does not matter and the
  // limits are shown.
  const bool lossless = ax > 0.0 && std::fabs(r.rs) < kLossResolution * ax;
  // At the limit Q is 10000, so 1/Q adds next to nothing and is dropped: |xs| = 1000 gives "> " 10
  // MΩ.
  const std::string rp =
      lossless ? "> " + FormatSi(ax / kLossResolution, "\u03A9") : FormatSi(r.rp, "\u03A9");
  // The digits here and in the Q text are spelled out, not computed, so they have to change
  // together with kLossResolution.
  const std::string d = lossless ? "< 0" + numfmt::DecimalSeparator() + "0001" : FormatPlain(r.d);
  const std::string q = lossless ? std::string("> 10000") : FormatPlain(r.q);
  std::string t;
  t += "Rs  " + FormatSi(r.rs, "\u03A9") + "     Rp  " + rp + "\n";
  if (r.inductive) {
    t += "Ls  " + FormatSi(r.ls, "H") + "     Lp  " + FormatSi(r.lp, "H") + "\n";
  } else {
    t += "Cs  " + FormatSi(r.cs, "F") + "     Cp  " + FormatSi(r.cp, "F") + "\n";
  }
  t += "|Z|  " + FormatSi(r.magnitude, "\u03A9") + "     \u03B8  " + FormatPlain(r.thetaDegrees) +
       "\u00B0\n";
  t += "D  " + d + "     Q  " + q + "     ESR  " + FormatSi(r.esr, "\u03A9");
  return t;
}

namespace {

// Fixed decimals in C notation, whatever the user's locale.
std::string Fixed(double value, int decimals) {
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, end.ptr);
}

}  // namespace

TFace FaceOf(const precision::Meter& meter) {
  // Last() is read only once a reading is known to exist.
  if (!meter.HasReading()) return TFace{kNoReading, {}, {}};
  const precision::Reading& r = meter.Last();
  return TFace{PrimaryName(r) + "  " + FormatSi(r.primary, r.unit) + " " +
                   UncertaintyText(meter.LastUncertaintyPercent()),
               SecondaryText(r), Fixed(r.frequency, 0) + " Hz, " + precision::ModelName(r.series)};
}

std::string UncertaintyText(double percent) {
  const std::string digits = precision::FormatPercent(percent);
  // A percentage that is not finite loses the " %" but keeps the "± " in front of what
  // FormatPercent returns.
  return std::isfinite(percent) ? "\u00B1 " + digits + " %" : "\u00B1 " + digits;
}

std::string HintText(const precision::Meter& meter) {
  if (!meter.HasReading()) return {};
  return precision::ReferenceHint(
      precision::BetterReference(meter.Last().magnitude, meter.calibration.referenceOhms));
}

std::string CopyText(const TFace& face) {
  return face.primary + "\n" + face.secondary + "\n" + face.frequency + "\n";
}

std::string StatusText(const precision::Meter& meter) {
  const precision::Calibration& c = meter.calibration;
  // A run in progress shows under its own name.
  auto state = [&](precision::RunKind kind, bool done) -> std::string {
    // Only the kind that is running shows progress, even if an earlier calibration of that kind is
    // done; the other two keep "done" or "not done".
    if (meter.ChannelState() != precision::ChannelRun::kIdle && meter.Run() == kind) {
      const std::string n = std::to_string(meter.ChannelProgress());
      const std::string bound = std::to_string(meter.RunBound());
      if (kind == precision::RunKind::kChannels) return "measuring " + n + " of " + bound;
      return "measuring " + n + " buffers, at most " + bound;
    }
    return done ? "done" : "not done";
  };
  std::string s = "reference " + Fixed(c.referenceOhms, 2) + " \u03A9, open: ";
  s += state(precision::RunKind::kOpen, c.hasOpen);
  s += ", short: ";
  // The short counts as done only when both its low and its high part are there.
  s += state(precision::RunKind::kShort, c.hasShortLow && c.hasShortHigh);
  s += ", channels: ";
  s += state(precision::RunKind::kChannels, c.hasChannels);
  return s;
}

// The cases follow the order of kModelNames; any other index, such as -1 for no selection, gives
// auto.
precision::Model ModelAt(int index) {
  return index == 1   ? precision::Model::kSeries
         : index == 2 ? precision::Model::kParallel
                      : precision::Model::kAuto;
}

TButtons ButtonsOf(TMainForm& form) {
  const TMeasurementState& st = form.State();
  const bool measuring = st.CalStep == 0 && st.SampleCounter > kSampleCounterRunEnd;
  TButtons b;
  b.channelsEnabled = measuring && form.Precision().ChannelState() == precision::ChannelRun::kIdle;
  // Within a calibration the button works only while the sample counter is unused, so a step that
  // is still counting cannot be advanced.
  b.calibrateEnabled = st.CalStep == 0 || st.SampleCounter == kSampleCounterUnused;
  b.calibrateCaption = st.CalStep == 0 ? "open / short" : "continue";
  return b;
}

}  // namespace readout
