// Note names: the running octave moves only for a note that is accepted.

#include "fuzz/FuzzSupport.h"
#include "tonegen/ToneGen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t start = data[0] % 10;
  int32_t octave = start;
  const int32_t f = TToneGen::ParseNote(fuzz::Text(data + 1, size - 1), octave);
  fuzz::Require(f == 0 || (f >= 20 && f <= 20000), "a note lies inside 20..20000 Hz or is 0");
  if (f == 0) fuzz::Require(octave == start, "a rejected note leaves the octave alone");
  fuzz::Require(octave >= 0 && octave <= 9, "the octave stays inside 0..9");
  return 0;
}
