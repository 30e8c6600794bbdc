// The number reader of the calibration file under both separators, and the
// general format it reads: what is read, written again, reads back the same.

#include <cmath>

#include "engine/NumberFormat.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::UseLocale((data[0] & 1) != 0);
  double value = 0;
  if (!numfmt::ParseLocaleDouble(fuzz::Text(data + 1, size - 1), value)) return 0;
  fuzz::Require(std::isfinite(value), "a number read is finite");
  double again = 0;
  fuzz::Require(numfmt::ParseLocaleDouble(numfmt::FormatGeneral15(value), again),
                "the general format of a value read reads back");
  fuzz::Require(numfmt::FormatGeneral15(again) == numfmt::FormatGeneral15(value),
                "a value written, read and written again gives the same text");
  // Captions of any finite value are defined.
  (void)numfmt::FormatFixed(value, 1 + (data[0] >> 1 & 1));
  (void)numfmt::FormatInteger(value);
  return 0;
}
