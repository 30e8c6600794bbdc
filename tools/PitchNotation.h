#pragma once
// Scientific pitch notation (A4 = 440 Hz, C4 = middle C, octaves from C to B)
// for the command-line tools, written in the tone generator's own note names
// (octaves from A up to the G sharp above it).

#include <string>
#include <string_view>

namespace pitch {

// A name such as "C4", "C#5", "Bb3", "E#2" or "Cb4" (letter in either case,
// one # or b, octave 0..10) as the generator's name of the same note, for
// example "O3C" for "C4" or "O4A" for "A4", into `name`. False (and `name`
// untouched) when the text is not in scientific pitch notation or the note
// lies outside the generator's range; that is no error, the text may be one
// of the generator's own names.
bool ToGeneratorName(std::string_view text, std::string& name);

// The text itself when it is not scientific pitch notation.
std::string GeneratorNoteName(std::string_view text);

}  // namespace pitch
