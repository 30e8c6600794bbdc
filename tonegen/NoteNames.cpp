// Note names for TToneGen: an equal-tempered scale with A = 440 Hz at note 48
// (octave 4), octave numbers running from A up to the G sharp above it, and a
// running octave so that a tune can be written with relative octave steps.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tonegen/ToneGen.h"

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number after "N", read the way the standard text-to-integer conversion
// reads it: leading spaces, then a signed decimal number, or an unsigned
// hexadecimal one after "$", "X" or "0X". -1 for anything unreadable.
int64_t ReadNoteNumber(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  t.remove_prefix(i);
  if (t.empty()) return -1;
  int base = 10;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  } else if (t[0] == '$' || t[0] == 'X') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() >= 2 && t[0] == '0' && t[1] == 'X') {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return -1;
  int64_t value = 0;
  for (char c : t) {
    const int d = HexDigit(c);
    if (d < 0 || d >= base) return -1;
    value = value * base + d;
    if (value > std::numeric_limits<int32_t>::max() + int64_t{1}) return -1;  // overflow
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return -1;
  return value;
}

}  // namespace

int32_t TToneGen::ParseNote(std::string_view text, int32_t& octave) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  std::string t(text);
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view rest = t;

  int32_t o = octave;
  int64_t n = -1;
  if (!rest.empty() && rest.front() == 'N') {
    n = ReadNoteNumber(rest.substr(1));
    if (n > 121 || n < 0) return 0;
    rest = {};
  } else {
    if (!rest.empty() && rest.front() == 'O') {
      rest.remove_prefix(1);
      if (rest.empty() || rest.front() < '0' || rest.front() > '9') return 0;
      o = rest.front() - '0';
      rest.remove_prefix(1);
    } else {
      while (!rest.empty() && (rest.front() == '<' || rest.front() == '>')) {
        if (rest.front() == '<') {
          if (o > 0) --o;
        } else {
          if (o < 9) ++o;
        }
        rest.remove_prefix(1);
      }
    }
    if (rest.empty() || rest.front() < 'A' || rest.front() > 'G') return 0;
    // Semitones above A within an octave that starts at A.
    static constexpr int kSemitone[7] = {0, 2, 3, 5, 7, 8, 10};
    int32_t s = kSemitone[rest.front() - 'A'];
    rest.remove_prefix(1);
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '#')) {
      rest.remove_prefix(1);
      if (s == 2 || s == 7) return 0;  // no B sharp, no E sharp
      s = s + 1;
    } else if (!rest.empty() && rest.front() == '-') {
      rest.remove_prefix(1);
      if (s == 3 || s == 8) return 0;  // no C flat, no F flat
      s = s - 1;
      if (s == -1) {  // A flat belongs to the octave below
        s = 11;
        o = o - 1;
        if (o < 0) return 0;
      }
    }
    n = s + 12 * static_cast<int64_t>(o);
  }
  if (!rest.empty()) return 0;

  const double f = std::trunc(440.0 * std::pow(2.0, static_cast<double>(n - 48) / 12.0) + 0.5);
  // A note outside 20..20000 Hz is rejected like an invalid one: the running
  // octave stays where it was, so the next name is not read an octave off.
  if (f < 20.0 || f > 20000.0) return 0;
  octave = o;
  return static_cast<int32_t>(f);
}

int32_t TToneGen::SetNote(std::string_view note) {
  int32_t octave = FOctave;
  const int32_t f = ParseNote(note, octave);
  if (f <= 0) return 0;
  SetFrequency(static_cast<int16_t>(f));
  FOctave = octave;
  FNeedsRebuild = kTrue;
  return f;
}

float TToneGen::SetAMNote(TTGAMLevel level, std::string_view note) {
  if (!ValidLevel(level)) return 0.0f;
  int32_t octave = FAMOctaves[level];
  const int32_t f = ParseNote(note, octave);
  if (f <= 0) return 0.0f;
  // As a multiplier the level sounds at the note for the present main frequency.
  const float x = FAMUseMultiplier != 0 ? static_cast<float>(static_cast<double>(f) / FFrequency)
                                        : static_cast<float>(f);
  FAMFrequencies[level] = x;
  FAMOctaves[level] = octave;
  FNeedsRebuild = kTrue;
  return x;
}
