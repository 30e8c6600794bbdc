#pragma once
// The main window's controls as both windows (Qt on Linux, GDI on Windows)
// paint and hit them: one table in stacking order, with each label's click
// and pointer-move handler, plus what the windows decide from the model alone
// (what is visible, where a control is hit, whether the face changed, which
// control a key stands for). Drawing and text measuring stay with each window.

#include <functional>
#include <span>

#include "app/FormEvents.h"
#include "engine/Controls.h"

namespace mainwindow {

// One control of the window. Exactly one of label, shape, progressBar is set.
struct TControlEntry {
  const char* name;
  TLabel TMainControls::*label = nullptr;
  TShape TMainControls::*shape = nullptr;
  bool progressBar = false;
  void (TFormEvents::*click)() = nullptr;
  void (TFormEvents::*move)() = nullptr;
  bool showsHint = false;
  bool fitsWidth = false;  // the label's width is fitted to its caption
};

// Every control, bottom to top. The progress bar lies above all the others.
std::span<const TControlEntry> StackingOrder();
const TControlEntry* FindControl(const char* name);

bool VisibleIn(const TMainControls& model, const TControlEntry& entry);

// The width in pixels of a label's caption in its font (the window measures).
using TextWidthFn = std::function<int(const TLabel& label)>;

// Where the control is drawn and hit: its model bounds, with the width of a
// fitted label taken from its caption.
TBounds BoundsIn(const TMainControls& model, const TControlEntry& entry,
                 const TextWidthFn& textWidth);

// The topmost visible control whose bounds hold the client point, or null
// over the background and outside the client area.
const TControlEntry* ControlAt(const TMainControls& model, int x, int y,
                               const TextWidthFn& textWidth);

// Whether a control looks the same in two models (a progress bar past 100
// looks full).
bool SameControl(const TMainControls& a, const TMainControls& b, const TControlEntry& entry);
// Whether the whole window looks the same: size, colour, caption, controls.
bool SameFace(const TMainControls& a, const TMainControls& b);

// The keys of the window's commands.
enum class TKey { kR, kC, kL, kD, kF1, kSpace, kEnter };

// The control a key clicks (R, C, L the mode letters, D the diagnostics
// button, F1 the help button, Space and Enter the calibrate button while it
// reads "continue"), or null when the key does nothing now.
const TControlEntry* ControlForKey(const TMainControls& model, TKey key);

}  // namespace mainwindow
