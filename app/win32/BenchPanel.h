#pragma once
// The bench panel on Windows: a tool window of the main window in which the
// user connects another component (a text in the bench's grammar, or a
// preset), changes the test leads, the input noise and the sound card's
// flaws; every change is applied at once, a text the bench does not take is
// named with its reason, and the component field follows what a script
// connects.
// Its logic and texts are the Linux panel's (app/BenchControls.h).
//
// No <windows.h> here: handles are numbers.

#include <cstdint>
#include <memory>
#include <string>

#include "app/BenchControls.h"

namespace win32window {

class TBenchPanel {
 public:
  // Made hidden, owned by the window `owner` (an HWND as a number).
  TBenchPanel(uintptr_t owner, benchpanel::TBenchControls controls);
  ~TBenchPanel();
  TBenchPanel(const TBenchPanel&) = delete;
  TBenchPanel& operator=(const TBenchPanel&) = delete;

  // Shows the panel beside the owner.
  void Show();
  bool Visible() const;
  bool ShowAtStart() const;

  // For the tests: the text of a field ("component", "leads", "noise", "card") or of
  // the status line ("status"); whether the status names a refusal; Enter
  // typed into a field after its text was replaced; a click on the preset
  // button of that caption (UTF-8). Handled by the owner's next message pump.
  std::string Text(const char* part) const;
  bool ShowsRefusal() const;
  void PostEnter(const char* field, const std::string& text);
  bool PostPreset(const std::string& caption);
  // A field or the status line (by the names above) or a preset button (by
  // its caption), as an HWND's number; 0 for none.
  uintptr_t Control(const std::string& part) const;
  uintptr_t Handle() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace win32window
