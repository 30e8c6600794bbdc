#include <windows.h>

#include "app/win32/WindowBase.h"

namespace win32window {

namespace {

constexpr WORD kArrowCursor = 32512;

ATOM RegisterOf(const WNDCLASSEXA& wc) {
  return RegisterClassExA(&wc);
}
ATOM RegisterOf(const WNDCLASSEXW& wc) {
  return RegisterClassExW(&wc);
}

}  // namespace

template <typename Char>
LRESULT CALLBACK TWindowBase::Procedure(HWND h, UINT message, WPARAM w, LPARAM l) {
  constexpr bool kWide = sizeof(Char) != 1;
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

void TWindowBase::EnterApplies(HWND field) {
  SetWindowLongPtrW(field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  fieldProcedure_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWindowBase::FieldProcedure)));
}

LRESULT CALLBACK TWindowBase::FieldProcedure(HWND h, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<TWindowBase*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (message == WM_GETDLGCODE && w == VK_RETURN) return DLGC_WANTALLKEYS;
  if (message == WM_KEYDOWN && w == VK_RETURN) {
    self->FieldEntered(h);
    return 0;
  }
  if (message == WM_CHAR && w == L'\r') return 0;  // no beep
  return CallWindowProcW(self->fieldProcedure_, h, message, w, l);
}

}  // namespace win32window
