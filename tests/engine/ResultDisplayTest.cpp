/*
 * Checks the text a user sees for a reading, from the plain number captions up to the panel. The
 * first tables pin how resistance, capacitance and inductance are scaled and rounded, with "-----"
 * for no value. ResultCaption is then checked with the calibration applied per mode. The fixture
 * feeds ShowMeasurement one buffer at a time and reads back the labels. Its state carries over
 * between calls, so the number and order of Show calls decide whether a result or a warning is
 * expected.
 */
#include "engine/ResultDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The value is in ohms, farads or henries, depending on the table that uses it.
struct CaptionCase {
  double value;
  const char* caption;
};

// This and the next two helpers turn an output parameter into a return value. The string starts
// empty, so a caption function that writes nothing fails the comparison.
std::string Resistance(double r) {
  std::string s;
  ResistanceCaption(s, r);
  return s;
}
std::string Capacitance(double c) {
  std::string s;
  CapacitanceCaption(s, c);
  return s;
}
std::string Inductance(double l) {
  std::string s;
  InductanceCaption(s, l);
  return s;
}

TEST(ResistanceTable, RangesAndRoundingEdges) {
  // The range is picked from the unrounded value, which is why 999.7 reads "1000 Ohm" and not
  // "1.00 kOhm". Halves go to the even neighbour: 10.5 gives 10 and 11.5 gives 12. The accepted
  // range runs from -0.5, which still rounds to 0, to just below 1e8.
  const CaptionCase cases[] = {
      {-0.6, "-----"},           {-0.5, "0 Ohm"},
      {-0.4, "0 Ohm"},           {0.0, "0 Ohm"},
      {10.5, "10 Ohm"},          {11.5, "12 Ohm"},
      {999.4, "999 Ohm"},        {999.7, "1000 Ohm"},
      {1000.0, "1.00 kOhm"},     {4700.0, "4.70 kOhm"},
      {9999.996, "10.00 kOhm"},  {10000.0, "10.0 kOhm"},
      {47000.0, "47.0 kOhm"},    {99999.0, "100.0 kOhm"},
      {100000.0, "100 kOhm"},    {999999.7, "1000 kOhm"},
      {1000000.0, "1.00 MOhm"},  {2200000.0, "2.20 MOhm"},
      {10000000.0, "10.0 MOhm"}, {99999999.0, "100.0 MOhm"},
      {100000000.0, "-----"},    {1e19, "-----"},
      {3e38, "-----"},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Resistance(c.value), c.caption);
  }
}

TEST(CapacitanceTable, RangesAndRoundingEdges) {
  const CaptionCase cases[] = {
      {0.0, "-----"},
      {-1e-9, "-----"},
      {0.99e-12, "-----"},
      {1e-12, "1 pF"},
      {470e-12, "470 pF"},
      {999.6e-12, "1000 pF"},
      {1e-9, "1.00 nF"},
      {4.7e-9, "4.70 nF"},
      {1e-8, "10.0 nF"},
      {99.96e-9, "100.0 nF"},
      {100e-9, "100 nF"},
      {1e-6, "1.00 \u00b5F"},
      {1e-5, "10.0 \u00b5F"},
      {1e-4, "100 \u00b5F"},
      {2.5e-3, "2500 \u00b5F"},
      {1.0, "1000000 \u00b5F"},  // no upper limit
      {1e12, "1000000000000000000 \u00b5F"},
      {1e14, "-----"},  // beyond a 64-bit integer
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Capacitance(c.value), c.caption);
  }
}

TEST(InductanceTable, RangesAndRoundingEdges) {
  const CaptionCase cases[] = {
      {0.0, "-----"},
      {0.99e-7, "-----"},
      {1e-7, "0.1 \u00b5H"},
      {5e-6, "5.0 \u00b5H"},  // no two-decimal microhenry range
      {99.97e-6, "100.0 \u00b5H"},
      {1e-4, "100 \u00b5H"},
      {999.7e-6, "1000 \u00b5H"},
      {1e-3, "1.00 mH"},
      {10e-3, "10.0 mH"},
      {0.1, "100 mH"},
      {12.5, "12500 mH"},
      {3e38 / (11025 * 2 * 3.141592653589793), "-----"},  // two silent inputs in mode L
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Inductance(c.value), c.caption);
  }
}

TEST(ResultCaption, AppliesTheCalibrationOfEachMode) {
  ImpedanceResult r;
  r.ParallelResistance = 4000.0;
  r.Capacitance = 101.5e-9;
  r.Inductance = 10.7e-3;
  // In order: open resistance, short resistance, open capacitance and short inductance. The last
  // two are simply subtracted: 101.5 nF - 0.5 nF gives 101 nF, and 10.7 mH - 0.2 mH gives 10.5 mH.
  TCalibrationValues cal{1e6, 2.0, 0.5e-9, 0.2e-3};

  // 4000 * 1e6 / (1e6 - 4000) - 2 = 4014.06...
  EXPECT_EQ(ResultCaption('R', r, cal), "4.01 kOhm");
  EXPECT_EQ(ResultCaption('C', r, cal), "101 nF");
  EXPECT_EQ(ResultCaption('L', r, cal), "10.5 mH");

  // Without calibration the resistance has no open-lead value to compare with.
  EXPECT_EQ(ResultCaption('R', r, {}), "-----");
  EXPECT_EQ(ResultCaption('C', r, {}), "102 nF");
  // Equality is the edge case: the open-lead formula would divide by 4000 - 4000 = 0.
  cal.OpenResistance = 4000.0;  // not above Rp
  EXPECT_EQ(ResultCaption('R', r, cal), "-----");

  // An inductive buffer reads C = 0: no value, whatever the open capacitance.
  r.Capacitance = 0.0;
  EXPECT_EQ(ResultCaption('C', r, {}), "-----");

  std::string out = "kept";
  // An unknown mode is reported through the return value, and the caller's string must stay as it
  // was.
  EXPECT_FALSE(ResultCaptionTo(out, 'X', r, cal));
  EXPECT_EQ(out, "kept");
}

// The measuring display over a run of buffers.
class MeasuringDisplay : public ::testing::Test {
 protected:
  // Also called directly by the cycle test, to give each of its cases a fresh state and fresh
  // labels.
  void SetUp() override {
    state = std::make_unique<TMeasurementState>();
    state->Mode = 'C';
    state->SampleCounter = 11;
    result.Capacitance = 4.7e-9;
    controls = TMainControls{};
    controls.ExtraLabel.Visible = false;
  }

  // Runs one buffer and records what the panel shows.
  std::string Show(uint16_t peakRight) {
    // A visible result label wins; otherwise the info text is returned, joined to the extra text
    // by " | " if that label is visible. One string thus tells which phase of the cycle the panel
    // is in.
    state->PeakRight = peakRight;
    ShowMeasurement(*state, controls, result);
    if (controls.ResultLabel.Visible) return controls.ResultLabel.Caption;
    std::string shown = controls.InfoLabel.Caption;
    if (controls.ExtraLabel.Visible) shown += " | " + controls.ExtraLabel.Caption;
    return shown;
  }

  std::unique_ptr<TMeasurementState> state;
  TMainControls controls;
  ImpedanceResult result;
};

TEST_F(MeasuringDisplay, LevelLimits) {
  // Low means below 4096 and overflow means above 31130, with both limits themselves in range. The
  // state is shared by the cases, so the final peak of 0 after 32768 also shows that an earlier
  // overflow flag is cleared.
  const std::pair<uint16_t, std::pair<int, int>> cases[] = {
      {4095, {1, 0}},  {4096, {0, 0}},  {31130, {0, 0}},
      {31131, {0, 1}}, {32768, {0, 1}}, {0, {1, 0}},
  };
  for (const auto& [peak, flags] : cases) {
    SCOPED_TRACE(::testing::Message() << "peak " << peak);
    Show(peak);
    EXPECT_EQ(state->LevelLow, flags.first);
    EXPECT_EQ(state->LevelOverflow, flags.second);
    EXPECT_EQ(state->ResultShown, 1);
  }
}

TEST_F(MeasuringDisplay, CalibratedAndInRangeShowsTheResultEveryBuffer) {
  state->Calibrated = 1;
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(Show(19661), "4.70 nF") << i;
    EXPECT_FALSE(controls.InfoLabel.Visible);
    EXPECT_FALSE(controls.ExtraLabel.Visible);
    EXPECT_TRUE(controls.CalLabel.Visible);
  }
  // The cycle position keeps advancing even when there is nothing to warn about, and wraps after
  // 16 buffers.
  EXPECT_EQ(state->DisplayCycle, 0) << "32 buffers are two whole cycles";
}

struct CycleCase {
  const char* name;
  uint8_t calibrated;
  uint16_t peak;
  const char* warning;
};

TEST_F(MeasuringDisplay, TenResultsThenSixWarnings) {
  // A low level takes both labels, so a missing calibration is not mentioned then. With an
  // overflow the second label is free and carries that notice.
  const CycleCase cases[] = {
      {"calibrated, level low", 1, 4000,
       "line in level low ! | ensure that line input is selected"},
      {"not calibrated, level low", 0, 4000,
       "line in level low ! | ensure that line input is selected"},
      {"not calibrated, overflow", 0, 32000, "line in level overflow ! | not calibrated !"},
      {"calibrated, overflow", 1, 32000, "line in level overflow !"},
      {"not calibrated, in range", 0, 19661, "not calibrated !"},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    state->Calibrated = c.calibrated;
    // The second pass proves the wrap: positions 0 to 9 show results, 10 to 15 warnings, then it
    // starts again at 0.
    for (int cycle = 0; cycle < 2; ++cycle) {
      for (int i = 0; i < 10; ++i) ASSERT_EQ(Show(c.peak), "4.70 nF") << "result " << i;
      for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(Show(c.peak), c.warning) << "warning " << i;
        EXPECT_TRUE(controls.InfoLabel.Visible);
        EXPECT_TRUE(controls.CalLabel.Visible);
      }
    }
  }
}

TEST_F(MeasuringDisplay, CycleStartsWhereItStands) {
  // Positions 14 and 15 are the last two warnings of a cycle, so the third buffer is back at 0 and
  // shows a result.
  state->DisplayCycle = 14;
  EXPECT_EQ(Show(19661), "not calibrated !");
  EXPECT_EQ(Show(19661), "not calibrated !");
  EXPECT_EQ(state->DisplayCycle, 0);
  EXPECT_EQ(Show(19661), "4.70 nF");
}

TEST_F(MeasuringDisplay, FixedLevelFreezesEverything) {
  state->FixedLevel = 1;
  state->DisplayCycle = 7;
  controls.InfoLabel.Caption = "fixed output level @ 980Hz";
  controls.ResultLabel.Visible = false;
  // A peak of 100 would normally set LevelLow and move the cycle from 7 to 8, so unchanged values
  // prove that the buffer was ignored.
  Show(100);
  EXPECT_EQ(state->DisplayCycle, 7);
  EXPECT_EQ(state->LevelLow, 0);
  EXPECT_EQ(state->ResultShown, 0);
  EXPECT_EQ(controls.InfoLabel.Caption, "fixed output level @ 980Hz");
  EXPECT_FALSE(controls.ResultLabel.Visible);
}

}  // namespace

TEST(ResultCaption, SilenceIsNoValueInEveryMode) {
  ImpedanceResult r;  // what two silent inputs give: the reference resistor
  r.SeriesResistance = 10000.0;
  r.ParallelResistance = 10000.0;
  r.ParallelReactance = 3e38;
  r.Silent = true;
  // With an open resistance of 1e12 the correction hardly moves 10000 ohm. Resistance mode would
  // therefore show a believable "10.0 kOhm", as the last check confirms, and only the Silent flag
  // prevents it.
  const TCalibrationValues cal{1e12, 0.0, 0.0, 0.0};
  for (const char mode : {'R', 'C', 'L'}) EXPECT_EQ(ResultCaption(mode, r, cal), "-----") << mode;
  r.Silent = false;
  EXPECT_EQ(ResultCaption('R', r, cal), "10.0 kOhm");
}
