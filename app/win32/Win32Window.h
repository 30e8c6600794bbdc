#pragma once
// The main window on Windows: a plain Win32 window that paints the control
// model with GDI, as the Qt window does on Linux, and turns pointer moves and
// clicks into the form's handlers. Device messages reach it by PostMessage:
// the queue's wakeup posts a window message, and the window's procedure drains
// the queue on the user-interface thread.
//
// No <windows.h> here: the window's handle and its messages stay in the .cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/BenchControls.h"
#include "app/FormEvents.h"
#include "engine/Controls.h"

class TMainForm;

namespace sweepctl {
class Controller;
}

namespace win32window {

using AfterMessageFn = bool (*)(void* user);

class TReadoutWindow;
class TBenchPanel;
class TSweepWindow;

// What the window offers beside its face: the precision readout open at start
// (--readout), the sweep window over `sweeps` (in the context menu and with
// Ctrl+I when there are sweeps; open at start with --sweep), and on the bench
// the bench panel (in the context menu, shown at start unless the controls say
// otherwise) and " — virtual bench" in the title.
struct TWindowOptions {
  bool openReadout = false;
  sweepctl::Controller* sweeps = nullptr;  // outlives the window
  bool openSweep = false;
  std::optional<benchpanel::TBenchControls> bench;
  // Off the bench: asks for a run on the virtual bench in place of this one.
  // While a device error shows, its reason stands below the face with a
  // button that calls this and closes the window (the close sequence runs as
  // ever); the menu's "bench panel" entry does the same then.
  std::function<void()> startBench;
};

// The topmost visible control at a client point, by name; null over the
// background. C and L are as wide as their letters.
const char* ControlNameAt(const TMainControls& controls, int x, int y);

class TWin32Window {
 public:
  TWin32Window(TMainForm& form, AfterMessageFn onAfterMessage, void* user,
               TWindowOptions options = {});
  ~TWin32Window();
  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  // Centres and shows the window (FormActivate runs).
  void Show();
  // Runs the message loop until the window is closed; the close sequence has
  // run then. Returns the exit status.
  int Run();

  // The window's handle (an HWND) as a number, for the tests.
  uintptr_t Handle() const;
  // The client area as last painted, 0x00BBGGRR, or 0xFFFFFFFF outside it.
  uint32_t PixelAt(int x, int y) const;
  // Writes the client area as last painted to a 24-bit BMP file.
  bool SaveBitmap(const std::string& path) const;
  // Handles some of the window messages waiting, without blocking.
  void Pump();
  // Device messages handed to the form so far.
  long Delivered() const { return delivered_; }
  // The manual's window is open.
  bool HelpShown() const;
  // The manual's rich-text view (an HWND as a number), 0 before it opens.
  uintptr_t HelpView() const;
  // The window's client area as the platform reports it.
  int ClientWidth() const;
  int ClientHeight() const;
  // Posts the pointer's messages to the window as the platform does for a
  // move or a left click at a client point (handled by the next Pump).
  void PostMouseMove(int x, int y);
  void PostClick(int x, int y);

  // The precision readout (Ctrl+P, the context menu), opened and shown.
  TReadoutWindow& OpenReadout();
  // The readout and the bench panel; null until made (the panel: off the bench).
  TReadoutWindow* Readout() const;
  TBenchPanel* Bench() const;
  // The sweep window (the context menu, Ctrl+I), opened and shown; null
  // without sweeps. Sweep: the window, null until opened.
  TSweepWindow* OpenSweep();
  TSweepWindow* Sweep() const;
  // The About box (the menu's "about Zintra") is shown; its text; its
  // window (an HWND as a number), 0 before it opens.
  bool AboutShown() const;
  std::string AboutText() const;
  uintptr_t About() const;
  // Below the face while a device error shows: its reason (a static text)
  // and the button that starts the bench (HWNDs as numbers).
  uintptr_t DeviceErrorReason() const;
  uintptr_t StartBenchButton() const;
  // The window's title as the platform shows it (UTF-8).
  std::string Title() const;
  // The context menu's entries, top to bottom.
  std::vector<std::string> ContextMenuEntries() const;
  // A right click at a client point, and the user choosing the entry of that
  // caption from the menu it opens (by the keyboard, as a user may); the menu
  // runs within the next Pump.
  void ChooseFromContextMenu(int x, int y, const std::string& entry);
  // The user typing a key (its virtual-key code: an upper-case letter, 0x70
  // for F1) at the window, or at the manual's window, with Ctrl held or not,
  // through the input queue.
  void TypeKey(unsigned char virtualKey, bool ctrl, bool atHelp = false);
  // The same at another window of ours (an HWND as a number: a tool window
  // or one of its fields), which gets the focus first.
  void TypeKeyAt(uintptr_t window, unsigned char virtualKey, bool ctrl);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  long delivered_ = 0;
  std::thread menuChooser_;  // picks a context menu entry for ChooseFromContextMenu
  friend struct Impl;
};

// The whole program's window: creates, shows and runs it.
int Run(TMainForm& form, AfterMessageFn onAfterMessage, void* user, TWindowOptions options = {});

}  // namespace win32window
