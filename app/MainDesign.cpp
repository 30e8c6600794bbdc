// The main window as it was laid out at design time: every control's place,
// caption, hint, font and colour before the start-up steps run. The run-time
// colours set at creation match these; the knob dot, the mode letters and the
// diagnostics texts keep these values for the whole run.
#include "app/MainDesign.h"

#include "engine/Texts.h"

namespace {

// Filled by position in the functions below, so the order of the fields matters. Swapping two
// neighbouring bools would still compile, which is why the named constants are used in their
// place.
struct LabelDesign {
  TBounds bounds;
  const char* caption;
  const char* hint;
  TColor color;
  int fontHeight;
  bool bold;
  TAlign align;
  bool verticalCenter;
  bool transparent;
  bool visible;
};

// Overwrites the caption, hint and visibility along with the layout, so anything set on the label
// earlier is lost.
void Apply(TLabel& label, const char* name, const LabelDesign& d) {
  label.Name = name;
  label.Bounds = d.bounds;
  label.Caption = d.caption;
  label.Hint = d.hint;
  label.FontColor = d.color;
  label.FontHeight = d.fontHeight;
  label.FontBold = d.bold;
  label.Alignment = d.align;
  label.VerticalCenter = d.verticalCenter;
  label.Transparent = d.transparent;
  label.Visible = d.visible;
}

// Takes no visibility argument: a shape is shown from the start, unlike ResultLabel, which starts
// hidden.
void Apply(TShape& shape, const char* name, TShapeKind kind, TBounds bounds, TColor brush) {
  shape.Name = name;
  shape.Kind = kind;
  shape.Bounds = bounds;
  shape.BrushColor = brush;
  shape.Visible = true;
}

// The window font: character height 11 pixels, bold.
constexpr int kWindowFont = 11;
constexpr int kResultFont = 27;
constexpr int kLetterFont = 16;

// Each pair of names belongs to one bool field of LabelDesign: transparent, visible, bold and
// verticalCenter, in that order. The compiler does not check that a name goes with its field.
constexpr bool kTransparent = true;
constexpr bool kOpaque = false;
constexpr bool kShown = true;
constexpr bool kHidden = false;
constexpr bool kBold = true;
constexpr bool kRegular = false;
constexpr bool kMiddle = true;  // centred vertically as well
constexpr bool kTop = false;

// Message lines and button captions: window font, centred both ways.
LabelDesign Message(TBounds b) {
  // Shown from the start but empty, so a message needs just a caption to appear.
  return {b,       "",           "",    kColorDarkRedText, kWindowFont, kBold, TAlign::Center,
          kMiddle, kTransparent, kShown};
}
// Transparent, so the button shape beneath shows through. Give the label the same bounds as its
// shape, because the label carries the click handler and decides where the button responds.
LabelDesign Button(TBounds b, const char* caption, const char* hint) {
  return {b,     caption,        hint,    kColorButtonCaption, kWindowFont,
          kBold, TAlign::Center, kMiddle, kTransparent,        kShown};
}
LabelDesign Letter(TBounds b, const char* caption, const char* hint, TAlign align) {
  return {b, caption, hint, kColorBlue, kLetterFont, kBold, align, kMiddle, kTransparent, kShown};
}
// Diagnostics panel texts: window font and colour, top-left, opaque.
LabelDesign Plain(TBounds b, const char* caption) {
  return {b,     caption,      "",   kColorWindowText, kWindowFont,
          kBold, TAlign::Left, kTop, kOpaque,          kShown};
}

}  // namespace

// Fills in a complete starting state, so it has to run before any step that changes captions,
// colours or visibility. The client height of 84 ends above the diagnostics panel, whose controls
// span y 92 to 168; they are marked visible but stay outside the window until it is made taller.
void LoadDesignControls(TMainControls& c) {
  c.Caption = "Zintra";
  c.ClientWidth = 377;
  c.ClientHeight = 84;
  c.Color = kColorWindowBackground;

  // Result panel.
  Apply(c.ResultShape, "ResultShape", TShapeKind::RoundRect, {8, 8, 280, 40}, kColorResultPanel);
  Apply(c.InfoLabel, "InfoLabel", Message({8, 10, 280, 13}));
  Apply(c.ExtraLabel, "ExtraLabel", Message({8, 30, 280, 13}));
  // Spelled out because it differs from Message in size and weight and starts hidden. It covers
  // the same area as the two message lines, so showing it together with their texts would draw
  // them over each other.
  Apply(c.ResultLabel, "ResultLabel",
        {{8, 6, 280, 40},
         "",
         "",
         kColorDarkRedText,
         kResultFont,
         kRegular,
         TAlign::Center,
         kMiddle,
         kTransparent,
         kHidden});
  // Centred in the result panel: 86 + 124/2 and 8 + 280/2 both give 148. It overlaps the
  // ExtraLabel line and lies above it in the stacking order.
  c.ProgressBar.Bounds = {86, 28, 124, 15};
  c.ProgressBar.Position = 0;
  c.ProgressBar.Visible = true;

  // The row of three buttons.
  Apply(c.CalShape, "CalShape", TShapeKind::RoundRect, {8, 56, 88, 20}, kColorButtonNormal);
  // The buttons are 88 wide with gaps of 8, so they start at 8, 104 and 200, and the last ends at
  // 288, level with the result panel's right edge.
  Apply(c.CalLabel, "CalLabel", Button({8, 56, 88, 20}, texts::kCalibrate, "calibrate Zintra"));
  Apply(c.DiaShape, "DiaShape", TShapeKind::RoundRect, {104, 56, 88, 20}, kColorButtonNormal);
  Apply(c.DiaLabel, "DiaLabel", Button({104, 56, 88, 20}, "diagnostics", texts::kShowDiagnostics));
  Apply(c.HelpShape, "HelpShape", TShapeKind::RoundRect, {200, 56, 88, 20}, kColorButtonNormal);
  Apply(c.HelpLabel, "HelpLabel", Button({200, 56, 88, 20}, "help", "show help"));

  // The mode knob; the dot's design place is the C position.
  Apply(c.KnobShape, "KnobShape", TShapeKind::Circle, {304, 18, 48, 48}, kColorKnob);
  // The dot's centre is (345, 42) and the knob's is (328, 42), so the dot sits 17 pixels to the
  // right, level with the middle of the C letter.
  Apply(c.SelectShape, "SelectShape", TShapeKind::Circle, {340, 37, 10, 10}, kColorNavy);
  // The letters stand 22 pixels apart, at y 10, 32 and 54. Moving one also moves its click area.
  Apply(c.RLabel, "RLabel",
        Letter({356, 10, 13, 20}, "R", "select resistance measurement mode", TAlign::Center));
  Apply(c.CLabel, "CLabel",
        Letter({356, 32, 13, 20}, "C", "select capacitance measurement mode", TAlign::Center));
  Apply(c.LLabel, "LLabel",
        Letter({356, 54, 13, 20}, "L", "select inductance measurement mode", TAlign::Left));

  // Diagnostics panel.
  Apply(c.DiagnosticsLabel, "DiagnosticsLabel",
        {{8, 92, 353, 13},
         "diagnostics :",
         "",
         kColorDarkRedText,
         kWindowFont,
         kBold,
         TAlign::Center,
         kTop,
         kOpaque,
         kShown});
  // Three rows 21 pixels apart, at y 113, 134 and 155, split over three columns: the name at x 8,
  // the colon at 145 and the value at 160. Move a row's three labels together.
  Apply(c.Label1, "Label1", Plain({8, 113, 129, 13}, "Speaker Left output"));
  Apply(c.Label2, "Label2", Plain({8, 134, 111, 13}, "Line In Left input"));
  Apply(c.Label3, "Label3", Plain({8, 155, 119, 13}, "Line In Right input"));
  Apply(c.Label4, "Label4", Plain({145, 113, 4, 13}, ":"));
  Apply(c.Label5, "Label5", Plain({145, 134, 4, 13}, ":"));
  Apply(c.Label6, "Label6", Plain({145, 155, 4, 13}, ":"));
  // The value column ends at x 260, which leaves 21 pixels before the buttons at 281.
  Apply(c.SpeakerLabel, "SpeakerLabel", Plain({160, 113, 100, 13}, ""));
  Apply(c.LineLeftLabel, "LineLeftLabel", Plain({160, 134, 100, 13}, ""));
  Apply(c.LineRightLabel, "LineRightLabel", Plain({160, 155, 100, 13}, ""));
  // The two buttons span the three text rows: the upper starts at 113 with the first row, and the
  // lower ends at 168 with the last.
  Apply(c.LevelShape, "LevelShape", TShapeKind::RoundRect, {281, 113, 88, 20}, kColorButtonNormal);
  Apply(c.LevelLabel, "LevelLabel", Button({281, 113, 88, 20}, texts::kLevelButton, ""));
  Apply(c.FreqShape, "FreqShape", TShapeKind::RoundRect, {281, 148, 88, 20}, kColorButtonNormal);
  Apply(c.FreqLabel, "FreqLabel", Button({281, 148, 88, 20}, "xxx", ""));
}
