/*
 * Makes Win32 windows whose messages are routed to a C++ object, and finds a place on the screen
 * for tool windows. Make passes the object through CreateWindowEx; Procedure stores that pointer
 * in the window at WM_NCCREATE and hands later messages to the virtual Handle, which falls back on
 * Default. Edit fields passed to EnterApplies take a second route, through FieldProcedure to
 * FieldEntered. PlaceToolWindow stands apart from this and works on bare handles, with the
 * window's size already set.
 */
#include <windows.h>

#include "app/win32/WindowBase.h"

#include <algorithm>
#include <vector>

namespace win32window {

namespace {

constexpr WORD kArrowCursor = 32512;

ATOM RegisterOf(const WNDCLASSEXA& wc) {
  return RegisterClassExA(&wc);
}
ATOM RegisterOf(const WNDCLASSEXW& wc) {
  return RegisterClassExW(&wc);
}

// The comparisons are strict, so rectangles that only share an edge do not overlap: one ending at
// x = 100 and one starting at 100 are clear of each other.
bool Overlaps(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& r, const RECT& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
         r.bottom <= area.bottom;
}

RECT At(LONG x, LONG y, LONG width, LONG height) {
  return RECT{x, y, x + width, y + height};
}

// The windows `main` owns, shown now, other than `window`.
struct OwnedWindows {
  HWND main;
  HWND window;
  std::vector<RECT> rects;
};

BOOL CALLBACK CollectOwned(HWND h, LPARAM user) {
  auto* owned = reinterpret_cast<OwnedWindows*>(user);
  if (h != owned->window && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == owned->main) {
    RECT r{};
    GetWindowRect(h, &r);
    owned->rects.push_back(r);
  }
  return TRUE;
}

}  // namespace

void PlaceToolWindow(HWND window, HWND main) {
  RECT self{}, mainRect{};
  GetWindowRect(window, &self);
  GetWindowRect(main, &mainRect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  RECT area{};
  if (GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &monitor)) {
    area = monitor.rcWork;
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  // The main window's rectangle goes in first, so its sides are tried before those of the owned
  // windows, and it counts as an obstacle too.
  OwnedWindows owned{main, window, {mainRect}};
  EnumThreadWindows(GetWindowThreadProcessId(main, nullptr), &CollectOwned,
                    reinterpret_cast<LPARAM>(&owned));
  const LONG w = self.right - self.left, h = self.bottom - self.top;
  // Moved the least into the area; its top left corner inside when larger.
  const auto clampX = [&](LONG x) { return std::max(area.left, std::min(x, area.right - w)); };
  // The outer max lets the top edge win: with an area from 0 to 1000 and h = 1200, min gives at
  // most -200 and max brings it back to 0.
  const auto clampY = [&](LONG y) { return std::max(area.top, std::min(y, area.bottom - h)); };
  const auto free = [&](const RECT& r) {
    return Inside(r, area) && std::none_of(owned.rects.begin(), owned.rects.end(),
                                           [&](const RECT& t) { return Overlaps(t, r); });
  };
  const auto move = [&](const RECT& r) {
    SetWindowPos(window, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  for (const RECT& next : owned.rects) {
    const RECT sides[] = {
        At(next.right + kWindowGap, clampY(next.top), w, h),
        At(clampX(next.left), next.bottom + kWindowGap, w, h),
        At(next.left - kWindowGap - w, clampY(next.top), w, h),
        At(clampX(next.left), next.top - kWindowGap - h, w, h),
    };
    for (const RECT& r : sides) {
      if (free(r)) return move(r);
    }
  }
  // Nothing free beside them: the first free place from the top left, on a
  // grid of the gap's size, the area's far edges included.
  const LONG lastX = area.right - w, lastY = area.bottom - h;
  // The min makes the last step land exactly on the far edge, and lastY + 1 then ends the loop.
  // With top 0, lastY 20 and a gap of 8, y runs 0, 8, 16, 20. A window taller than the area gets
  // no pass at all.
  for (LONG y = area.top; y <= lastY; y = y == lastY ? lastY + 1 : std::min(y + kWindowGap, lastY))
    for (LONG x = area.left; x <= lastX;
         x = x == lastX ? lastX + 1 : std::min(x + kWindowGap, lastX))
      if (const RECT r = At(x, y, w, h); free(r)) return move(r);
  move(At(clampX(mainRect.right + kWindowGap), clampY(mainRect.top), w, h));
}

template <typename Char>
LRESULT CALLBACK TWindowBase::Procedure(HWND h, UINT message, WPARAM w, LPARAM l) {
  constexpr bool kWide = sizeof(Char) != 1;
  // CreateWindowEx has not returned yet, so hwnd is set here for Handle and Default to use during
  // creation.
  if (message == WM_NCCREATE) {
    void* made = kWide ? reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams
                       : reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams;
    auto* self = static_cast<TWindowBase*>(made);
    if (kWide) {
      SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    self->hwnd = h;
  }
  auto* self = reinterpret_cast<TWindowBase*>(kWide ? GetWindowLongPtrW(h, GWLP_USERDATA)
                                                    : GetWindowLongPtrA(h, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE, when no object is stored
  // yet.
  if (self == nullptr || message == WM_NCDESTROY) {
    return kWide ? DefWindowProcW(h, message, w, l) : DefWindowProcA(h, message, w, l);
  }
  return self->Handle(message, w, l);
}

HWND TWindowBase::Make(const TWindowClass<char>& cls, DWORD exStyle, const char* title, DWORD style,
                       int width, int height, HWND parent) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &TWindowBase::Procedure<char>;
  wc.hInstance = instance;
  wc.hIcon = cls.icon;
  wc.hIconSm = cls.smallIcon;
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(kArrowCursor));
  wc.hbrBackground = cls.background;
  wc.lpszClassName = cls.name;
  RegisterOf(wc);
  // Set before the window is created, because Default reads it for messages that arrive inside
  // CreateWindowEx. Handle runs then too, so the members it uses must be ready before Make is
  // called.
  wide_ = false;
  hwnd = CreateWindowExA(exStyle, cls.name, title, style, CW_USEDEFAULT, CW_USEDEFAULT, width,
                         height, parent, nullptr, instance, this);
  return hwnd;
}

HWND TWindowBase::Make(const TWindowClass<wchar_t>& cls, DWORD exStyle, const wchar_t* title,
                       DWORD style, int width, int height, HWND parent) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &TWindowBase::Procedure<wchar_t>;
  wc.hInstance = instance;
  wc.hIcon = cls.icon;
  wc.hIconSm = cls.smallIcon;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(kArrowCursor));
  wc.hbrBackground = cls.background;
  wc.lpszClassName = cls.name;
  RegisterOf(wc);
  wide_ = true;
  hwnd = CreateWindowExW(exStyle, cls.name, title, style, CW_USEDEFAULT, CW_USEDEFAULT, width,
                         height, parent, nullptr, instance, this);
  return hwnd;
}

LRESULT TWindowBase::Default(UINT message, WPARAM w, LPARAM l) const {
  return wide_ ? DefWindowProcW(hwnd, message, w, l) : DefWindowProcA(hwnd, message, w, l);
}

// Call it once per field: a second call would save FieldProcedure as the field's own procedure,
// which would then call itself without end. The one saved procedure serves all fields, so they
// must share a window class. The field's GWLP_USERDATA is taken up by this object.
void TWindowBase::EnterApplies(HWND field) {
  SetWindowLongPtrW(field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  fieldProcedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWindowBase::FieldProcedure)));
}

LRESULT CALLBACK TWindowBase::FieldProcedure(HWND h, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<TWindowBase*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // Claims Enter for the field, so that a dialog-style message loop does not use it to press the
  // default button.
  if (message == WM_GETDLGCODE && w == VK_RETURN) return DLGC_WANTALLKEYS;
  if (message == WM_KEYDOWN && w == VK_RETURN) {
    self->FieldEntered(h);
    return 0;
  }
  // TranslateMessage posts this character separately from the key press, so swallowing WM_KEYDOWN
  // alone would not stop it.
  if (message == WM_CHAR && w == L'\r') return 0;  // no beep
  return CallWindowProcW(self->fieldProcedure_, h, message, w, l);
}

}  // namespace win32window
