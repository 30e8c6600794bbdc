// The stored "AMArrayData" block of the tone generator, read and then built
// into a tone: whatever the block holds, the synthesis stays defined.

#include <span>

#include "fuzz/FuzzSupport.h"
#include "tonegen/ToneGen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TToneGen tone;
  tone.ReadAMData(std::span<const uint8_t>(data, size));
  // The block read back is the 100-byte table; reading it again changes nothing.
  const auto block = tone.WriteAMData();
  TToneGen copy;
  copy.ReadAMData(block);
  fuzz::Require(copy.WriteAMData() == block, "the AM table reads back as it was written");
  tone.SetDuration(10);
  tone.SetStereo(size > 0 && (data[0] & 1) != 0);
  tone.Prepare();
  return 0;
}
