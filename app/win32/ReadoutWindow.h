#pragma once
// The precision readout on Windows: a window of its own beside the main
// window, with the same content and behaviour as the Linux one (the texts and
// the button states come from app/ReadoutText.h): the primary value large,
// the secondary values, the model, the frequency, hold, copy to the
// clipboard, the reference resistance and the calibration's steps.
//
// No <windows.h> here: handles are numbers.

#include <cstdint>
#include <memory>
#include <string>

class TMainForm;

namespace win32window {

class TReadoutWindow {
 public:
  // Made hidden, owned by the window `owner` (an HWND as a number).
  TReadoutWindow(TMainForm& form, uintptr_t owner);
  ~TReadoutWindow();
  TReadoutWindow(const TReadoutWindow&) = delete;
  TReadoutWindow& operator=(const TReadoutWindow&) = delete;

  // Shows the window (placed beside the owner the first time) with the
  // reading of now.
  void Show();
  bool Visible() const;
  // Shows the last reading (unless held) and the calibration's state.
  void Refresh();
  // What copy puts on the clipboard.
  std::string CopyText() const;

  // For the tests: the text of a part ("primary", "secondary", "frequency",
  // "status", "hold", "copy", "calibrate", "channels", "reference", "model"),
  // whether a button is enabled or a box checked, and a click on a button
  // or box as the user's (handled by the owner's next message pump).
  std::string Text(const char* part) const;
  bool Enabled(const char* part) const;
  bool Checked(const char* part) const;
  void PostClick(const char* part);
  uintptr_t Handle() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace win32window
