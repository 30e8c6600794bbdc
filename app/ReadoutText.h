#pragma once
// What the precision readout shows, in text (UTF-8), for both readout windows
// (Qt on Linux, GDI on Windows): the primary value, the secondary values, the
// frequency and model, the calibration's state and which of its buttons can be
// pressed now. The windows only lay these out and hold them.

#include <string>

#include "engine/precision/PrecisionMeter.h"

class TMainForm;

namespace readout {

inline constexpr char kTitle[] = "Zintra precision readout";
inline constexpr char kNoReading[] = "-----";
inline constexpr char kChannelsTip[] =
    "channels: bridge the reference resistor with a wire, click, then remove the wire";

// The last reading's face.
struct TFace {
  std::string primary;    // "Rp  4.7002 kΩ ± 0.008 %", or "-----" without a reading
  std::string secondary;  // four lines: Rs Rp, Cs Cp (or Ls Lp), |Z| θ, D Q ESR
  std::string frequency;  // "1000 Hz, parallel"; empty without a reading
};

TFace FaceOf(const precision::Meter& meter);

// "± 0.008 %": a reading's expanded uncertainty (k = 2) as the readout and the
// console show it; "-----" while the meter cannot tell it.
std::string UncertaintyText(double percent);
// The loss a reading resolves, as D = Rs/|Xs|: a part whose |D| is below it
// (an ideal coil or capacitor, whose Rs comes out as noise of either sign)
// shows D "< 0.0001", Q "> 10000" and Rp "> " the least it can be, with Rs and
// ESR as measured.
inline constexpr double kLossResolution = 1e-4;  // the texts above follow it
// The four secondary lines of a reading.
std::string SecondaryText(const precision::Reading& r);

// "use a 100 Ω reference for this part" when another reference would read
// the last reading's part better (precision::BetterReference); else empty.
std::string HintText(const precision::Meter& meter);

// What the copy button puts on the clipboard: one value a line.
std::string CopyText(const TFace& face);

// "reference 10000.00 Ω, open: done, short: not done, channels: measuring 3 of 20"
std::string StatusText(const precision::Meter& meter);

// The model chooser's entries, in order, and the model of each.
inline constexpr const char* kModelNames[] = {"auto", "series", "parallel"};
precision::Model ModelAt(int index);

// The calibration buttons: open/short follows the main window's calibrate
// button ("open / short" while measuring, "continue" at a prompt); channels
// only while measuring and idle.
struct TButtons {
  bool calibrateEnabled = false;
  std::string calibrateCaption;
  bool channelsEnabled = false;
};

TButtons ButtonsOf(TMainForm& form);

}  // namespace readout
