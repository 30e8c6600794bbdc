// The bench device's shared segment as any process of the user may leave it:
// whatever the image holds, checking it and the readers that the plugins use
// stay within its arrays, and an image that passes holds what they rely on.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bench/alsa-plugin/SharedBench.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is the segment's start; the drive ring after it is silence.
  auto image = std::make_unique<benchalsa::SharedState>();
  std::memset(static_cast<void*>(image.get()), 0, offsetof(benchalsa::SharedState, drive));
  std::memcpy(static_cast<void*>(image.get()), data,
              std::min(size, offsetof(benchalsa::SharedState, drive)));
  const benchalsa::SharedState& s = *image;

  // Readers first, as a reader that was not given the checks would call them.
  const uint32_t count = benchalsa::ElementCount(s);
  fuzz::Require(count <= benchalsa::kMaxElements, "the element count stays within the array");
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned channels = benchalsa::Channels(s.elements[i]);
    fuzz::Require(channels == 1 || channels == 2, "an element has one or two channels");
  }
  (void)benchalsa::OutputGain(s);
  (void)benchalsa::FieldText(s.component, sizeof s.component);

  std::string error;
  if (!benchalsa::CheckImage(s, sizeof s, error)) {
    fuzz::Require(!error.empty(), "a refused segment has a reason");
    return 0;
  }
  std::string header;
  fuzz::Require(benchalsa::CheckHeader(s, sizeof s, header), "a usable segment has a good header");
  for (uint32_t i = 0; i < count; ++i) {
    const int found = benchalsa::FindElement(s, s.elements[i].name);
    fuzz::Require(found >= 0 && found <= static_cast<int>(i), "every element is found by name");
  }
  fuzz::Require(std::strlen(s.component) < sizeof s.component, "a usable segment's texts end");
  const double gain = benchalsa::OutputGain(s);
  fuzz::Require(gain >= 0.0 && gain <= 1.0, "the mixer's gain is between 0 and 1");
  return 0;
}
