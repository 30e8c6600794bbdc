/*
 * Keeps one table of the window's controls, in which member pointers name a control's field and
 * its handlers without tying the table to one model or form. ControlAt walks it from the top down
 * for pointer hits, SameFace walks it to compare two models, and ControlForKey looks entries up by
 * name. The functions work on the models passed in and call no handler themselves; they return the
 * entry, and the caller acts on it.
 */
#include "app/ControlStack.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace mainwindow {
namespace {

using F = TFormEvents;
using C = TMainControls;

// The defaults describe a passive label: no handlers, no hint and the width from the model.
TControlEntry Label(const char* name, TLabel C::*label, void (F::*click)() = nullptr,
                    void (F::*move)() = nullptr, bool hint = false, bool fits = false) {
  return {name, label, nullptr, false, click, move, hint, fits};
}
TControlEntry Shape(const char* name, TShape C::*shape, void (F::*move)() = nullptr) {
  return {name, nullptr, shape, false, nullptr, move, false, false};
}

// Names for the last two arguments of Label, so that the table rows show no bare true.
constexpr bool kHint = true;
constexpr bool kFits = true;

// Bottom to top, as the window was designed. The knob and its dot count as
// background for the pointer; the button shapes have no handler, their labels
// on top of them do. C and L are sized to their letter, so the narrower
// letters are hit only where drawn.
const TControlEntry kStack[] = {
    Shape("DiaShape", &C::DiaShape),
    Shape("ResultShape", &C::ResultShape),
    Label("InfoLabel", &C::InfoLabel),
    Label("ResultLabel", &C::ResultLabel),
    Shape("CalShape", &C::CalShape),
    Shape("HelpShape", &C::HelpShape),
    Label("CalLabel", &C::CalLabel, &F::CalLabelClick, &F::CalLabelMouseMove, kHint),
    Label("HelpLabel", &C::HelpLabel, &F::HelpLabelClick, &F::HelpLabelMouseMove, kHint),
    Shape("KnobShape", &C::KnobShape, &F::FormMouseMove),
    Label("RLabel", &C::RLabel, &F::RLabelClick, &F::RLabelMouseMove, kHint),
    Label("LLabel", &C::LLabel, &F::LLabelClick, &F::LLabelMouseMove, kHint, kFits),
    Shape("SelectShape", &C::SelectShape, &F::FormMouseMove),
    Label("CLabel", &C::CLabel, &F::CLabelClick, &F::CLabelMouseMove, kHint, kFits),
    Label("ExtraLabel", &C::ExtraLabel),
    Label("Label1", &C::Label1),
    Label("Label2", &C::Label2),
    Label("Label3", &C::Label3),
    Label("Label4", &C::Label4),
    Label("Label5", &C::Label5),
    Label("Label6", &C::Label6),
    Label("SpeakerLabel", &C::SpeakerLabel),
    Label("LineLeftLabel", &C::LineLeftLabel),
    Label("LineRightLabel", &C::LineRightLabel),
    Label("DiagnosticsLabel", &C::DiagnosticsLabel),
    Shape("LevelShape", &C::LevelShape),
    Label("LevelLabel", &C::LevelLabel, &F::LevelLabelClick, &F::LevelLabelMouseMove),
    Shape("FreqShape", &C::FreqShape),
    Label("FreqLabel", &C::FreqLabel, &F::FreqLabelClick, &F::FreqLabelMouseMove),
    Label("DiaLabel", &C::DiaLabel, &F::DiaLabelClick, &F::DiaLabelMouseMove, kHint),
    TControlEntry{"ProgressBar", nullptr, nullptr, true},
};

}  // namespace

// The span views a static array, so entry pointers taken from it stay valid for the whole run and
// can be compared by address.
std::span<const TControlEntry> StackingOrder() {
  return std::span<const TControlEntry>(kStack);
}

// Compares names exactly, case included, against the table and not against the Name field of the
// model's controls.
const TControlEntry* FindControl(const char* name) {
  for (const TControlEntry& e : StackingOrder())
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

bool VisibleIn(const TMainControls& model, const TControlEntry& e) {
  if (e.label) return (model.*e.label).Visible;
  if (e.shape) return (model.*e.shape).Visible;
  if (e.progressBar) return model.ProgressBar.Visible;
  // An entry with no control set counts as hidden, so ControlAt passes over it.
  return false;
}

TBounds BoundsIn(const TMainControls& model, const TControlEntry& e, const TextWidthFn& textWidth) {
  if (e.label) {
    const TLabel& label = model.*e.label;
    TBounds b = label.Bounds;
    // Only the width changes and Left stays, so the hit area shrinks or grows at its right edge: a
    // label at 356 measured 9 wide covers x 356 to 364. Without a measuring function the model's
    // width stands.
    if (e.fitsWidth && textWidth) b.Width = textWidth(label);
    return b;
  }
  if (e.shape) return (model.*e.shape).Bounds;
  if (e.progressBar) return model.ProgressBar.Bounds;
  return TBounds{};
}

const TControlEntry* ControlAt(const TMainControls& model, int x, int y,
                               const TextWidthFn& textWidth) {
  // Controls can have bounds beyond the client area. With the design height of 84, the diagnostics
  // controls from y 92 down cannot be hit until the window grows.
  if (x < 0 || y < 0 || x >= model.ClientWidth || y >= model.ClientHeight) return nullptr;
  // Runs backwards because the last entry lies on top; a button's label is thus found before the
  // shape under it.
  for (auto it = std::rbegin(kStack); it != std::rend(kStack); ++it) {
    // Skipping hidden controls lets the pointer reach what lies beneath them.
    if (!VisibleIn(model, *it)) continue;
    const TBounds b = BoundsIn(model, *it, textWidth);
    // The right and bottom edges are exclusive: a button at 8 that is 88 wide covers x 8 to 95.
    // The entry found may have no handlers, as with InfoLabel, so test click and move before
    // calling them.
    if (x >= b.Left && x < b.Left + b.Width && y >= b.Top && y < b.Top + b.Height) return &*it;
  }
  return nullptr;
}

bool SameControl(const TMainControls& a, const TMainControls& b, const TControlEntry& e) {
  if (e.label) return a.*e.label == b.*e.label;
  if (e.shape) return a.*e.shape == b.*e.shape;
  const TProgressBar& pa = a.ProgressBar;
  const TProgressBar& pb = b.ProgressBar;
  // Positions 100 and 130 compare equal, which avoids a repaint that would show the same full bar.
  return pa.Visible == pb.Visible && std::min(pa.Position, 100) == std::min(pb.Position, 100) &&
         pa.Bounds == pb.Bounds;
}

bool SameFace(const TMainControls& a, const TMainControls& b) {
  if (a.ClientWidth != b.ClientWidth || a.ClientHeight != b.ClientHeight || a.Color != b.Color ||
      a.Caption != b.Caption)
    return false;
  // Controls missing from the table are not compared, so a change in one would go unnoticed here.
  return std::all_of(std::begin(kStack), std::end(kStack),
                     [&](const TControlEntry& e) { return SameControl(a, b, e); });
}

const TControlEntry* ControlForKey(const TMainControls& model, TKey key) {
  const char* name = nullptr;
  switch (key) {
    case TKey::kR:
      name = "RLabel";
      break;
    case TKey::kC:
      name = "CLabel";
      break;
    case TKey::kL:
      name = "LLabel";
      break;
    case TKey::kD:
      name = "DiaLabel";
      break;
    case TKey::kF1:
      name = "HelpLabel";
      break;
    case TKey::kSpace:
    case TKey::kEnter:
      // Depends on the exact caption; with any other text name stays null and both keys do
      // nothing.
      if (model.CalLabel.Caption == "continue") name = "CalLabel";
      break;
  }
  // The names above must match the table's spelling, since an unknown name ends as null without
  // any error.
  const TControlEntry* entry = name != nullptr ? FindControl(name) : nullptr;
  // A hidden label takes no key, just as it takes no pointer hit.
  if (entry == nullptr || entry->click == nullptr || !VisibleIn(model, *entry)) return nullptr;
  return entry;
}

}  // namespace mainwindow
