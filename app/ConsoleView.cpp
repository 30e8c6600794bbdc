/*
 * Renders the result panel as key=value text and tells whether that text has changed. PanelLine
 * puts the buffer count and time before PanelContent, while View::Changed compares the content
 * alone, so a growing counter does not count as a change.
 */
#include "app/ConsoleView.h"

#include <charconv>

#include "engine/Controls.h"

namespace console {
namespace {

constexpr double kSecondsPerBuffer = 16384.0 / 44100.0;

// A hidden label still writes its key with empty quotes, which keeps the fields in place for a
// script.
void AppendQuoted(std::string& out, const char* key, const TLabel& label) {
  out += key;
  out += "=\"";
  if (label.Visible) {
    for (char ch : label.Caption) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
  }
  out += '"';
}

}  // namespace

std::string PanelContent(const TMainControls& c) {
  std::string out;
  AppendQuoted(out, "info", c.InfoLabel);
  out += ' ';
  AppendQuoted(out, "extra", c.ExtraLabel);
  out += ' ';
  AppendQuoted(out, "result", c.ResultLabel);
  if (c.ProgressBar.Visible) {
    int position = c.ProgressBar.Position;
    if (position > 100) position = 100;  // a larger position shows a full bar
    if (position < 0) position = 0;
    out += " progress=" + std::to_string(position);
  }
  return out;
}

std::string PanelLine(int64_t buffers, const TMainControls& c) {
  char seconds[32];
  // to_chars ignores the locale and writes no terminating null, hence the string is built up to
  // r.ptr.
  const auto r =
      std::to_chars(seconds, seconds + sizeof seconds,
                    static_cast<double>(buffers) * kSecondsPerBuffer, std::chars_format::fixed, 3);
  return "buffer=" + std::to_string(buffers) + " seconds=" + std::string(seconds, r.ptr) + " " +
         PanelContent(c);
}

// Stores the new content as it compares, so a second call with the same panel returns false; print
// whenever this returns true.
bool View::Changed(const TMainControls& c) {
  std::string now = PanelContent(c);
  if (printed_ && now == last_) return false;
  last_ = std::move(now);
  printed_ = true;
  return true;
}

}  // namespace console
