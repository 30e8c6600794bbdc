#pragma once
// The manual (markdown) as rich text for the Windows help window's RichEdit
// view: headings, paragraphs, bullet and numbered lists, tables with a bold
// header row, code blocks (the wiring picture) and inline code in a
// monospace font, **bold** and *emphasis*. Links keep their text; a picture
// keeps its caption, in brackets. Every letter outside ASCII is written as an
// RTF Unicode escape, so the result is plain ASCII and the code page of the
// reader does not matter (10 kΩ, 2.2 µF).
//
// Only what the manual uses is understood; anything else stays as written.

#include <string>
#include <string_view>

namespace manualrtf {

// A whole RTF document of the markdown text (UTF-8; CR LF or LF).
std::string ToRtf(std::string_view markdown);

// The RTF of plain text: backslashes and braces escaped, every letter outside
// ASCII a \uN? escape (UTF-16 code units; a byte that is no UTF-8 becomes
// U+FFFD), tabs as \tab.
std::string Escape(std::string_view utf8);

}  // namespace manualrtf
