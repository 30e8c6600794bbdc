/*
 * Keeps window frames in a small text file, grouped by screen size, and fits a remembered frame
 * back onto a screen. Load reads the file through Parse; Store loads it again, merges in the
 * frames of one screen and writes the result of Format, so Format's output has to stay readable by
 * Parse. Parsing skips lines it cannot use instead of failing, which lets a damaged file keep its
 * good entries.
 */
#include "app/qt/WindowPositions.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/Files.h"
#include "platform/SafeFile.h"

namespace qtwindow::positions {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHeading =
    "# Zintra's window positions per screen size, written by the program\n";
// Far more than the few windows of a few screens take: a larger file is none of ours.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// A whole decimal number (a sign allowed) of at most 6 digits.
bool ReadInt(std::string_view s, int& out) {
  s = Trimmed(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Six digits at most keep the value within 999999, so the loop cannot overflow an int; the sign
  // is not counted.
  if (s.empty() || s.size() > 6) return false;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = negative ? -value : value;
  return true;
}

bool ReadSize(std::string_view s, QSize& out) {
  const std::size_t x = s.find('x');
  int w = 0;
  int h = 0;
  if (x == std::string_view::npos || !ReadInt(s.substr(0, x), w) || !ReadInt(s.substr(x + 1), h) ||
      w <= 0 || h <= 0)
    return false;
  out = QSize(w, h);
  return true;
}

bool ReadFrame(std::string_view s, QRect& out) {
  int v[4] = {};
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = s.find(',');
    // A comma must follow each of the first three numbers and none the fourth: `10,20,300` fails
    // at the third, `10,20,300,200,5` at the fourth.
    if ((comma == std::string_view::npos) != (i == 3) || !ReadInt(s.substr(0, comma), v[i]))
      return false;
    s = i == 3 ? std::string_view() : s.substr(comma + 1);
  }
  if (v[2] <= 0 || v[3] <= 0) return false;
  out = QRect(v[0], v[1], v[2], v[3]);
  return true;
}

// Format writes names as they are, so window names must keep to this set to be read back.
bool IsName(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

std::string ScreenKey(QSize screen) {
  return std::to_string(screen.width()) + "x" + std::to_string(screen.height());
}

fs::path DefaultFile() {
  fs::path base;
  // Relative paths are passed over, as they would depend on the folder the program was started in.
  // An empty result means no file: Load then succeeds with no places, and Store fails with a
  // reason.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = fs::path(home) / ".config";
  } else {
    return {};
  }
  return base / "zintra" / "windows.conf";
}

std::string Format(const TPlaces& places) {
  std::string out = kHeading;
  for (const auto& [screen, windows] : places) {
    if (windows.empty()) continue;
    out += "\n[" + screen + "]\n";
    for (const auto& [name, r] : windows) {
      out += name + "=" + std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
             std::to_string(r.width()) + "," + std::to_string(r.height()) + "\n";
    }
  }
  return out;
}

TPlaces Parse(std::string_view text) {
  TPlaces places;
  TScreenPlaces* section = nullptr;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      QSize screen;
      // Cleared first, so that lines under an unreadable heading are skipped rather than filed
      // under the screen before it.
      section = nullptr;
      if (line.back() == ']' && ReadSize(line.substr(1, line.size() - 2), screen)) {
        // The key is rebuilt from the numbers read, so `[ 01920 x 1080 ]` lands under `1920x1080`.
        section = &places[ScreenKey(screen)];
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    QRect frame;
    if (section == nullptr || equals == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, equals));
    if (IsName(name) && ReadFrame(line.substr(equals + 1), frame)) {
      (*section)[std::string(name)] = frame;
    }
  }
  return places;
}

// False means something is there but cannot be used; an unset path or a missing file is an
// ordinary first run and returns true with no places.
bool Load(const fs::path& file, TPlaces& places, std::string& error) {
  places.clear();
  std::error_code ec;
  if (file.empty() || !fs::exists(file, ec)) return true;
  // Another user's folder could hand us any places (none of them harmful,
  // but none of them the user's): only the user's own are read.
  if (std::string why; !platform::safefile::IsOwnFolder(file.parent_path(), why)) return true;
  if (!fs::is_regular_file(file, ec)) {
    error = "the window positions " + platform::files::Utf8Of(file) + " are no file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kLargestFile) {
    error = "the window positions " + platform::files::Utf8Of(file) + " are too large to be ours";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (in.is_open()) {
    try {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      // The iterators read the stream buffer directly, so a thrown read error leaves the stream's
      // state unmarked; setting badbit lets the check below report it.
      in.setstate(std::ios::badbit);
    }
  }
  if (!in.is_open() || in.bad()) {
    error = "cannot read the window positions " + platform::files::Utf8Of(file);
    return false;
  }
  places = Parse(text);
  return true;
}

bool Store(const fs::path& file, const std::string& screen, const TScreenPlaces& windows,
           std::string& error) {
  if (file.empty()) {
    error = "window positions not kept: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    error = "cannot create " + platform::files::Utf8Of(file.parent_path()) + ": " + ec.message();
    return false;
  }
  if (!platform::safefile::IsOwnFolder(file.parent_path(), error)) return false;
  TPlaces places;
  // Reading the file again keeps the frames of other screens and of windows not in this call.
  if (std::string ignored; !Load(file, places, ignored)) places.clear();  // replaced whole
  for (const auto& [name, frame] : windows) places[screen][name] = frame;
  platform::safefile::Options options;
  options.ownerOnly = true;
  return platform::safefile::Replace(file, Format(places), options, error);
}

QRect OnScreen(const QRect& remembered, const QRect& screen, const QRect& area) {
  // The remembered place counts from the screen's corner: (100, 50) on a screen starting at (1920,
  // 0) becomes (2020, 50).
  const QRect at = remembered.translated(screen.topLeft());
  // QRect's right() is left + width - 1, hence the + 1. On an area 1920 wide from 0, a frame 400
  // wide at 1800 moves to 1520. The outer max wins for a frame larger than the area, so its left
  // and top edges stay in view.
  const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - at.width()));
  const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - at.height()));
  return QRect(QPoint(x, y), at.size());
}

}  // namespace qtwindow::positions
