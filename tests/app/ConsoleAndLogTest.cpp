#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/ConsoleView.h"
#include "app/ResultLog.h"
#include "engine/Controls.h"

namespace {

TEST(ConsoleView, LineShowsOnlyVisibleTextsAndTheBarWhileShown) {
  TMainControls c;
  c.InfoLabel.Caption = "calibration step 1 ...";
  c.ExtraLabel.Caption = "connections open, click continue";
  c.ExtraLabel.Visible = false;
  c.ResultLabel.Caption = "12.34 nF";
  c.ResultLabel.Visible = false;
  c.ProgressBar.Visible = true;
  c.ProgressBar.Position = 121;  // a larger position shows a full bar
  EXPECT_EQ(console::PanelLine(27, c),
            "buffer=27 seconds=10.031 info=\"calibration step 1 ...\" extra=\"\" result=\"\" "
            "progress=100");

  c.ProgressBar.Visible = false;
  c.InfoLabel.Caption = "say \"hi\" \\";
  EXPECT_EQ(console::PanelContent(c), "info=\"say \\\"hi\\\" \\\\\" extra=\"\" result=\"\"");
}

TEST(ConsoleView, ChangedOnlyWhenTheVisiblePanelDiffers) {
  TMainControls c;
  c.InfoLabel.Caption = "initialisation";
  c.ExtraLabel.Caption = "shown";
  console::View view;
  EXPECT_TRUE(view.Changed(c));
  EXPECT_FALSE(view.Changed(c));
  c.ExtraLabel.Visible = false;
  c.ExtraLabel.Caption = "hidden text changes are not seen";
  EXPECT_TRUE(view.Changed(c));  // the label went away
  EXPECT_FALSE(view.Changed(c));
  c.ExtraLabel.Caption = "still hidden";
  EXPECT_FALSE(view.Changed(c));
  c.ResultLabel.Visible = true;
  c.ResultLabel.Caption = "1.00 kOhm";
  EXPECT_TRUE(view.Changed(c));
}

std::string Field(const std::string& row, int index) {
  // Splits on commas outside double quotes.
  int field = 0;
  bool quoted = false;
  std::string out;
  for (char ch : row) {
    if (ch == '"') quoted = !quoted;
    if (ch == ',' && !quoted) {
      if (field == index) return out;
      ++field;
      out.clear();
      continue;
    }
    out += ch;
  }
  return field == index ? out : std::string("<missing>");
}

TEST(ResultLog, SecondaryParametersOfACapacitorWithEsr) {
  // 100 nF with 0.5 ohm ESR at 980 Hz: Xs = -1/(wC).
  const double w = 2 * M_PI * 980;
  resultlog::Reading r;
  r.seriesResistance = 0.5;
  r.seriesReactance = -1 / (w * 100e-9);
  r.parallelResistance = 1e6;
  r.parallelReactance = r.seriesReactance;
  r.capacitance = 100.01e-9;
  resultlog::Corrections k{0.1, 0.01e-9, 0};
  const std::string row = resultlog::Row(3.7151, 'C', "100,0 nF", r, k, 9000, 19661);

  EXPECT_EQ(Field(row, 0), "3.715");
  EXPECT_EQ(Field(row, 1), "C");
  EXPECT_EQ(Field(row, 2), "\"100,0 nF\"");  // the user's separator stays inside the quotes
  EXPECT_NEAR(std::stod(Field(row, 7)), 100e-9, 1e-15);            // c, corrected
  EXPECT_NEAR(std::stod(Field(row, 9)), 0.4, 1e-12);               // esr = rs - short resistance
  EXPECT_NEAR(std::stod(Field(row, 10)), 0.5 * w * 100e-9, 1e-9);  // d = rs/|xs|
  EXPECT_NEAR(std::stod(Field(row, 11)), 1 / (0.5 * w * 100e-9), 1e-3);
  // The phase of a capacitor, a little short of -90 degrees by its ESR.
  EXPECT_NEAR(std::stod(Field(row, 12)), -90.0 + std::atan(0.5 * w * 100e-9) * 180 / M_PI, 1e-9);
  EXPECT_EQ(Field(row, 13), "9000");
  EXPECT_EQ(Field(row, 14), "19661");
  EXPECT_EQ(Field(row, 15), "<missing>");
}

TEST(ResultLog, PureResistanceHasInfiniteDissipationAndNoPhase) {
  resultlog::Reading r;
  r.seriesResistance = 4700;
  r.seriesReactance = 0;
  r.parallelResistance = 4700;
  r.parallelReactance = 3e38;
  const std::string row = resultlog::Row(1, 'R', "4.70 kOhm", r, {}, 1, 2);
  EXPECT_EQ(Field(row, 6), "3e+38");
  EXPECT_EQ(Field(row, 10), "inf");
  EXPECT_EQ(Field(row, 11), "0");
  EXPECT_EQ(Field(row, 12), "0");
}

}  // namespace
