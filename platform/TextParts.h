#pragma once
// Small pieces the parsers of user texts share (the bench's components,
// leads, card and networks, values with a unit).

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace text {

// Without leading and trailing spaces and tabs.
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Equal but for the case of ASCII letters.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Joins the parts into one string (and keeps GCC's -Wrestrict quiet, which
// misfires on chains of std::string operator+ at -O3).
inline std::string Cat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (const std::string_view p : parts) size += p.size();
  std::string s;
  s.reserve(size);
  for (const std::string_view p : parts) s.append(p);
  return s;
}

// The text in double quotes, as errors name what the user wrote.
inline std::string Quoted(std::string_view s) {
  return Cat({"\"", s, "\""});
}

// Sets the one-line reason and gives false, for `return Fail(error, ...)`.
inline bool Fail(std::string& error, std::string why) {
  error = std::move(why);
  return false;
}

}  // namespace text
