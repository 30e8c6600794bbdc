#pragma once
// The plumbing every window of ours shares: its class registered with one
// window procedure, the object behind the window found from its handle
// (GWLP_USERDATA, set from the creation parameter at WM_NCCREATE), and each
// message from then until WM_NCDESTROY handed to the object's Handle. Our
// windows speak Unicode (the UTF-8 texts widened); a window keeps the kind of
// the class it was made with, ANSI for a class made so.
//
// Include after <windows.h> (see Win32Window.cpp), in the .cpp files only.

namespace win32window {

// The gap left between two windows, in pixels.
inline constexpr int kWindowGap = 8;

// Moves the tool window `window` (not yet shown) beside the main window
// `main` and the visible windows it owns, wholly inside the work area of the
// monitor `main` is on, covering none of them where there is room: right of,
// below, left of or above one of them (the main window's sides first), slid
// along that side as far as the area asks; else the first free place from
// the area's top left; with none free, right of the main window, moved into
// the area.
void PlaceToolWindow(HWND window, HWND main);

// A window class: its name in the window's kind of text, and how it looks.
template <typename Char>
struct TWindowClass {
  const Char* name;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HBRUSH background = nullptr;  // none: the window paints all of itself
};

class TWindowBase {
 public:
  TWindowBase(const TWindowBase&) = delete;
  TWindowBase& operator=(const TWindowBase&) = delete;

  // The window, from WM_NCCREATE on; null before.
  HWND hwnd = nullptr;

 protected:
  TWindowBase() = default;
  // The window is not destroyed here: the derived object destroys it in its
  // own destructor, while its Handle can still take the last messages.
  virtual ~TWindowBase() = default;

  // Registers the class (a second registration of a class fails harmlessly:
  // the first stands) and creates the window of this object, with the
  // arrow cursor, in `parent`'s care (or none). Returns the window (hwnd),
  // null when it could not be created.
  HWND Make(const TWindowClass<char>& cls, DWORD exStyle, const char* title, DWORD style, int width,
            int height, HWND parent);
  HWND Make(const TWindowClass<wchar_t>& cls, DWORD exStyle, const wchar_t* title, DWORD style,
            int width, int height, HWND parent);

  // The window's messages; what it does not handle goes to Default.
  virtual LRESULT Handle(UINT message, WPARAM w, LPARAM l) = 0;
  // The platform's handling, of the window's kind.
  LRESULT Default(UINT message, WPARAM w, LPARAM l) const;

  // Enter in the edit field `field` (a child of this window, Unicode) calls
  // FieldEntered, without the beep an edit field gives for it.
  void EnterApplies(HWND field);
  virtual void FieldEntered(HWND /*field*/) {}

 private:
  template <typename Char>
  static LRESULT CALLBACK Procedure(HWND h, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK FieldProcedure(HWND h, UINT message, WPARAM w, LPARAM l);

  bool wide_ = false;
  WNDPROC fieldProcedure_ = nullptr;  // the edit fields' own procedure
};

}  // namespace win32window
