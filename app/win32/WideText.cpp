/*
 * Converts between UTF-8 and UTF-16, and moves text to and from the Windows clipboard.
 */
#include "app/win32/WideText.h"

#include <cstring>

#include <windows.h>

namespace win32window {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only counts the units needed, the second fills the string. The length is passed
  // explicitly, so no terminating zero is counted or written.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return {};
  std::string text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The data stays the clipboard's: it is copied while locked, and not freed here.
      text = Narrow(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

bool SetClipboardText(uintptr_t owner, const std::string& utf8) {
  // The clipboard keeps CR LF line ends.
  std::wstring text;
  for (wchar_t c : Widen(utf8)) {
    if (c == L'\n') text += L'\r';
    text += c;
  }
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (memory == nullptr) return false;
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  // Until SetClipboardData succeeds the memory is ours, so both failure paths free it; afterwards
  // the system owns it and it must not be touched.
  if (!OpenClipboard(reinterpret_cast<HWND>(owner))) {
    GlobalFree(memory);
    return false;
  }
  // Makes the opening window the clipboard's owner and drops the old formats.
  EmptyClipboard();
  const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  if (!ok) GlobalFree(memory);
  CloseClipboard();
  return ok;
}

}  // namespace win32window
