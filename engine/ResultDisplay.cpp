#include "engine/ResultDisplay.h"

#include <cmath>

#include "engine/NumberFormat.h"
#include "engine/Texts.h"

namespace {

// Integers from here on no longer fit the 64-bit caption; such a value only
// comes out of a degenerate buffer (two silent inputs in mode L), so it shows
// as no value rather than as a string of thirty digits.
constexpr double kIntegerCaptionLimit = 9223372036854775808.0;  // 2^63

void Fixed(std::string& out, double value, int decimals, const char* unit) {
  out.clear();
  numfmt::AppendFixed(out, value, decimals);
  out.append(unit);
}

void Integer(std::string& out, double value, const char* unit) {
  out.clear();
  if (!(numfmt::RoundHalfEven(value) < kIntegerCaptionLimit)) {
    out.append(texts::kNoValue);
    return;
  }
  numfmt::AppendInteger(out, value);
  out.append(unit);
}

void NoValue(std::string& out) {
  out.assign(texts::kNoValue);
}

}  // namespace

TCalibrationValues CalibrationOf(const TMeasurementState& state) {
  return {state.OpenResistance, state.ShortResistance, state.OpenCapacitance,
          state.ShortInductance};
}

void ResistanceCaption(std::string& out, double r) {
  if (r < -0.5) {
    NoValue(out);
  } else if (r >= -0.5 && r < 1000) {
    Integer(out, r, " Ohm");
  } else if (r >= 1000 && r < 10000) {
    Fixed(out, r / 1000, 2, " kOhm");
  } else if (r >= 10000 && r < 100000) {
    Fixed(out, r / 1000, 1, " kOhm");
  } else if (r >= 100000 && r < 1000000) {
    Integer(out, r / 1000, " kOhm");
  } else if (r >= 1000000 && r < 10000000) {
    Fixed(out, r / 1000000, 2, " MOhm");
  } else if (r >= 10000000 && r < 100000000) {
    Fixed(out, r / 1000000, 1, " MOhm");
  } else {
    NoValue(out);  // 1e8 ohm and more, and no number at all
  }
}

void CapacitanceCaption(std::string& out, double c) {
  if (c >= 1e-12 && c < 1e-9) {
    Integer(out, c * 1e12, " pF");
  } else if (c >= 1e-9 && c < 1e-8) {
    Fixed(out, c * 1e9, 2, " nF");
  } else if (c >= 1e-8 && c < 1e-7) {
    Fixed(out, c * 1e9, 1, " nF");
  } else if (c >= 1e-7 && c < 1e-6) {
    Integer(out, c * 1e9, " nF");
  } else if (c >= 1e-6 && c < 1e-5) {
    Fixed(out, c * 1e6, 2, " \u00b5F");
  } else if (c >= 1e-5 && c < 1e-4) {
    Fixed(out, c * 1e6, 1, " \u00b5F");
  } else if (c >= 1e-4) {
    Integer(out, c * 1e6, " \u00b5F");
  } else {
    NoValue(out);  // below 1 pF, and no number at all
  }
}

void InductanceCaption(std::string& out, double l) {
  if (l >= 1e-7 && l < 1e-4) {
    Fixed(out, l * 1e6, 1, " \u00b5H");
  } else if (l >= 1e-4 && l < 1e-3) {
    Integer(out, l * 1e6, " \u00b5H");
  } else if (l >= 1e-3 && l < 1e-2) {
    Fixed(out, l * 1e3, 2, " mH");
  } else if (l >= 1e-2 && l < 0.1) {
    Fixed(out, l * 1e3, 1, " mH");
  } else if (l >= 0.1) {
    Integer(out, l * 1e3, " mH");
  } else {
    NoValue(out);  // below 0.1 uH, and no number at all
  }
}

bool ResultCaptionTo(std::string& out, char mode, const ImpedanceResult& result,
                     const TCalibrationValues& cal) {
  if (mode != 'R' && mode != 'C' && mode != 'L') return false;
  if (result.Silent) {
    NoValue(out);  // two silent inputs are no measurement
    return true;
  }
  switch (mode) {
    case 'R': {
      // The measured Rp is the component in parallel with the open leads:
      // take the leads out, then the resistance of the shorted leads.
      const double rp = result.ParallelResistance;
      if (cal.OpenResistance > rp) {
        ResistanceCaption(
            out, rp * cal.OpenResistance / (cal.OpenResistance - rp) - cal.ShortResistance);
      } else {
        NoValue(out);
      }
      return true;
    }
    case 'C':
      CapacitanceCaption(out, result.Capacitance - cal.OpenCapacitance);
      return true;
    case 'L':
      InductanceCaption(out, result.Inductance - cal.ShortInductance);
      return true;
    default:
      return false;
  }
}

std::string ResultCaption(char mode, const ImpedanceResult& result,
                          const TCalibrationValues& calibration) {
  std::string out;
  ResultCaptionTo(out, mode, result, calibration);
  return out;
}

void ShowMeasurement(TMeasurementState& s, TMainControls& c, const ImpedanceResult& result) {
  // The fixed-level mode keeps what its command wrote, and the cycle stands still.
  if (s.FixedLevel) return;

  s.LevelLow = s.PeakRight < kLevelLowBelow ? 1 : 0;
  s.LevelOverflow = s.PeakRight > kLevelOverflowAbove ? 1 : 0;
  s.ResultShown = 1;

  if ((s.Calibrated && !s.LevelLow && !s.LevelOverflow) || s.DisplayCycle < 10) {
    c.InfoLabel.Visible = false;
    c.ExtraLabel.Visible = false;
    c.ResultLabel.Visible = true;
    c.CalLabel.Visible = true;
    ResultCaptionTo(c.ResultLabel.Caption, s.Mode, result, CalibrationOf(s));
  } else {
    c.InfoLabel.Visible = true;
    c.CalLabel.Visible = true;
    c.ResultLabel.Visible = false;
    if (s.LevelLow || s.LevelOverflow) {
      if (s.LevelLow) {
        c.InfoLabel.Caption.assign(texts::kLevelLow);
        c.ExtraLabel.Visible = true;
        c.ExtraLabel.Caption.assign(texts::kSelectLineInput);
      }
      if (s.LevelOverflow) c.InfoLabel.Caption.assign(texts::kLevelOverflow);
      if (!s.Calibrated && !c.ExtraLabel.Visible) {
        c.ExtraLabel.Visible = true;
        c.ExtraLabel.Caption.assign(texts::kNotCalibrated);
      }
    } else {
      c.InfoLabel.Caption.assign(texts::kNotCalibrated);
    }
  }

  ++s.DisplayCycle;
  if (s.DisplayCycle > 15) s.DisplayCycle = 0;
}
