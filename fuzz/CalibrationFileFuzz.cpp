// The calibration file's reader, under a point and a comma locale; and the
// writer's promise that every finite value it writes is read back as written.

#include <cmath>
#include <cstring>

#include "app/CalibrationFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::UseLocale((data[0] & 1) != 0);
  const std::string_view text = fuzz::Text(data + 1, size - 1);

  calfile::Values values{1, 2, 3, 4};
  std::string error;
  const bool read = calfile::Parse(text, values, error);
  fuzz::Require(read || error.rfind("line ", 0) == 0, "a text not read names its first bad line");
  for (double v : values) fuzz::Require(std::isfinite(v), "the reader gives finite values only");

  // Whatever was read, written again, reads back as calibrated and is written
  // once more as the same text (the file keeps 15 significant digits).
  calfile::Values again{};
  const std::string written = calfile::Format(values);
  fuzz::Require(calfile::Parse(written, again, error), "a written file reads back as calibrated");
  fuzz::Require(calfile::Format(again) == written, "a file written again is the same text");

  // Any finite double given as raw bits survives the round trip as well.
  if (text.size() >= 32) {
    calfile::Values raw{};
    std::memcpy(raw.data(), text.data(), sizeof raw);
    bool finite = true;
    for (double v : raw) finite = finite && std::isfinite(v);
    if (finite) {
      calfile::Values back{};
      fuzz::Require(calfile::Parse(calfile::Format(raw), back, error),
                    "every finite value written reads back as calibrated");
      for (size_t i = 0; i < raw.size(); ++i) {
        // 15 significant digits: the value read is the one written, to that precision.
        const double scale = std::fmax(std::fabs(raw[i]), 2.2250738585072014e-308);
        fuzz::Require(std::fabs(back[i] - raw[i]) <= 6e-15 * scale,
                      "a value read back lies within 15 digits of the one written");
      }
    }
  }
  return 0;
}
