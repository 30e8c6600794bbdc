#pragma once
// The main window as the engine and the application shell see it: the named
// controls with exactly what they may change (captions, visibility, progress
// position, client height, the knob dot's place, the hint of DiaLabel, fill and
// font colours). The Qt window and the console view draw this model; nothing
// else touches the screen. Colours are 0x00BBGGRR values.

#include <cstdint>
#include <string>

using TColor = uint32_t;

inline constexpr TColor kColorWindowBackground = 0x009FAF9F;
inline constexpr TColor kColorResultPanel = 0x00BFAFAF;
inline constexpr TColor kColorResultLabelBack = 0x00BFAF9F;
inline constexpr TColor kColorDarkRedText = 0x000000D0;
inline constexpr TColor kColorButtonNormal = 0x00AFEFEF;
inline constexpr TColor kColorButtonLit = 0x004FFFFF;
inline constexpr TColor kColorButtonCaption = 0x00508050;
inline constexpr TColor kColorKnob = 0x00AFAFAF;
inline constexpr TColor kColorNavy = 0x00800000;
inline constexpr TColor kColorBlue = 0x00FF0000;
inline constexpr TColor kColorRed = 0x000000FF;
inline constexpr TColor kColorWindowText = 0x00000000;  // the system's window-text colour

struct TBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TBounds&) const = default;
};

enum class TAlign : uint8_t { Left, Center };

struct TLabel {
  const char* Name = "";
  TBounds Bounds;
  std::string Caption;
  std::string Hint;
  bool Visible = true;
  bool Transparent = true;
  TColor FontColor = kColorWindowText;
  int FontHeight = 11;  // character height in pixels
  bool FontBold = true;
  TAlign Alignment = TAlign::Center;
  bool VerticalCenter = true;

  // Every field, so a field added above takes part in the window's "has the
  // face changed" test without further work (the hint is compared too; it
  // changes only together with the client height).
  bool operator==(const TLabel&) const = default;
};

enum class TShapeKind : uint8_t { RoundRect, Circle };

struct TShape {
  const char* Name = "";
  TShapeKind Kind = TShapeKind::RoundRect;
  TBounds Bounds;
  TColor BrushColor = 0x00FFFFFF;
  bool Visible = true;

  bool operator==(const TShape&) const = default;  // every field, as for TLabel
};

struct TProgressBar {
  TBounds Bounds;
  int Position = 0;  // 0..100 shown; larger shows a full bar
  bool Visible = true;
};

// Every control of the main window. Design values are set by the application
// shell when the window is created; the engine only writes the run-time state.
struct TMainControls {
  std::string Caption;  // window caption
  int ClientWidth = 377;
  int ClientHeight = 84;
  TColor Color = kColorWindowBackground;

  TLabel InfoLabel, ResultLabel, CalLabel, HelpLabel, RLabel, LLabel, CLabel, ExtraLabel;
  TLabel Label1, Label2, Label3, Label4, Label5, Label6;
  TLabel SpeakerLabel, LineLeftLabel, LineRightLabel, DiagnosticsLabel;
  TLabel LevelLabel, FreqLabel, DiaLabel;
  TShape ResultShape, CalShape, HelpShape, KnobShape, SelectShape, LevelShape, FreqShape, DiaShape;
  TProgressBar ProgressBar;

  // Beyond the window's own controls: the precise reason of the device error
  // on show (empty when none). The window shows it as the tooltip of the
  // two-line message (InfoLabel and ExtraLabel); the captions stay as they are.
  std::string DeviceErrorDetail;
};
