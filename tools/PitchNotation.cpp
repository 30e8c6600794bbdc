/*
 * Turns a note in scientific pitch into the spelling the tone generator reads, by way of a
 * semitone count from A0. ToGeneratorName does the strict parse and GeneratorNoteName falls back
 * to the text as given.
 */
#include "tools/PitchNotation.h"

namespace pitch {

bool ToGeneratorName(std::string_view text, std::string& name) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.size() < 2) return false;

  // Semitones above C of the letters C D E F G A B.
  static constexpr int kFromC[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  char letter = text.front();
  if (letter >= 'a' && letter <= 'g') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'G') return false;
  text.remove_prefix(1);

  // A second 'b' is read as a flat, so "Bb3" is the letter B lowered by one.
  int accidental = 0;
  if (text.front() == '#') {
    accidental = 1;
    text.remove_prefix(1);
  } else if (text.front() == 'b') {
    accidental = -1;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 2) return false;
  int octave = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    octave = octave * 10 + (c - '0');
  }
  if (octave > 10) return false;

  // Semitones above A0, the generator's note number 0.
  const int n = kFromC[letter - 'A'] + accidental + 12 * octave - 9;
  // C4 gives 0 + 48 - 9 = 39, hence octave 3 and name 3, "O3C"; Cb4 gives 38, "O3B". From 120 on,
  // the octave would need a second digit.
  if (n < 0 || n >= 120) return false;
  static constexpr const char* kNames[12] = {"A",  "A#", "B", "C",  "C#", "D",
                                             "D#", "E",  "F", "F#", "G",  "G#"};
  name.assign(1, 'O');
  name.push_back(static_cast<char>('0' + n / 12));
  name.append(kNames[n % 12]);
  return true;
}

std::string GeneratorNoteName(std::string_view text) {
  std::string name;
  if (ToGeneratorName(text, name)) return name;
  return std::string(text);
}

}  // namespace pitch
