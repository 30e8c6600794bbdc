// Construction when memory runs out. The non-throwing allocation functions are
// replaced in this executable only, so that the n-th one can be made to fail;
// they otherwise defer to the ordinary allocation.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "tests/capture/CaptureFixture.h"

namespace {
int failAt = 0;  // 0: none; n: the n-th non-throwing allocation from now fails
int seen = 0;

void* Allocate(std::size_t n, bool array) noexcept {
  if (failAt > 0 && ++seen == failAt) return nullptr;
  try {
    return array ? ::operator new[](n) : ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, false);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n, true);
}

namespace {

using capture_test::CaptureFixture;
using capture_test::DeviceText;

struct Case {
  int failAt;  // format record, 4 headers, 4 buffers: allocations 1 to 9
  const char* error;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "allocation " << c.failAt << " fails: \"" << c.error << '"';
}

class OutOfMemory : public CaptureFixture, public ::testing::WithParamInterface<Case> {
 protected:
  std::unique_ptr<TWaveIn> Construct(int at) {
    failAt = at;
    seen = 0;
    auto w = std::make_unique<TWaveIn>(&queue, 64, 4);
    failAt = 0;
    return w;
  }
};

TEST_P(OutOfMemory, ConstructionStopsAtTheFailedAllocationAndTheObjectCannotRecord) {
  auto w = Construct(GetParam().failAt);
  EXPECT_EQ(w->LastError(), GetParam().error);
  w->OnError = [this](const std::string& text) { errors.push_back(text); };
  if (w->WaveFormat() == nullptr) {
    // Nothing to open with: refused before the device is asked.
    EXPECT_FALSE(w->OpenDevice());
    EXPECT_EQ(device.CountCalls(platform::WaveInCall::Open), 0u);
    EXPECT_EQ(errors,
              std::vector<std::string>{"Could not open the input device for recording: \r " +
                                       DeviceText(platform::MMSYSERR_INVALPARAM)});
    return;
  }
  // The ring is incomplete: the opening fails at the first missing header and
  // leaves the device closed, without ever offering it a null buffer.
  EXPECT_FALSE(w->OpenDevice());
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(errors, std::vector<std::string>{"Error preparing header for recording: \r" +
                                             DeviceText(platform::MMSYSERR_NOMEM)});
  for (const auto& c : device.Calls()) {
    if (c.kind == platform::WaveInCall::PrepareHeader) {
      EXPECT_EQ(c.result, platform::MMSYSERR_NOERROR);
      EXPECT_NE(c.address->lpData, nullptr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, OutOfMemory,
                         ::testing::Values(Case{1, "Error locking WaveFormatEx memory"},
                                           Case{2, "Could not lock header memory for recording"},
                                           Case{4, "Could not lock header memory for recording"},
                                           Case{6, "Error Locking wave buffer memory"},
                                           Case{9, "Error Locking wave buffer memory"}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return "Allocation" + std::to_string(p.param.failAt);
                         });

TEST_F(OutOfMemory, ANegativeBufferSizeIsAFailedBufferAllocation) {
  auto w = std::make_unique<TWaveIn>(&queue, -4, 2);
  EXPECT_EQ(w->LastError(), "Error Locking wave buffer memory");
  EXPECT_EQ(w->Buffer(0), nullptr);
}

}  // namespace
