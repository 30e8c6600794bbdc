#pragma once
// Our texts are UTF-8; the platform's windows take UTF-16 (Ω, µ, θ and the
// dash have no place in the ANSI code page).

#include <cstdint>
#include <string>

namespace win32window {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The clipboard's text (UTF-8), empty when it holds none.
std::string ClipboardText();
// Puts the text on the clipboard for the window (an HWND as a number).
bool SetClipboardText(uintptr_t owner, const std::string& utf8);

}  // namespace win32window
