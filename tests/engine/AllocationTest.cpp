// The buffer cycle allocates nothing per buffer once it runs: the global
// allocation functions are replaced in this executable only and count every
// allocation made while a buffer is handled.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/engine/TestMeter.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* Allocate(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (n == 0) n = 1;
  return std::malloc(n);
}

// malloc's block with room to align inside it; the block's own address sits
// just below the aligned one (the C library's aligned_alloc is not everywhere).
void* AllocateAligned(std::size_t n, std::align_val_t a) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  const auto align = std::max(static_cast<std::size_t>(a), sizeof(void*));
  void* raw = std::malloc(n + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  void* aligned = reinterpret_cast<void*>((start + align - 1) / align * align);
  std::memcpy(static_cast<char*>(aligned) - sizeof(void*), &raw, sizeof(raw));
  return aligned;
}

// Out of line, so that the optimiser does not pair the inlined operator
// delete's free() with operator new and warn of a mismatch.
[[gnu::noinline]] void Release(void* p) noexcept {
  std::free(p);
}

[[gnu::noinline]] void ReleaseAligned(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<char*>(p) - sizeof(void*), sizeof(raw));
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  ReleaseAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  ReleaseAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  ReleaseAligned(p);
}

namespace {

// Allocations made inside BufferFull over `buffers` buffers. The scripted
// device fills and posts outside the count; the logs of the test devices are
// emptied first and keep their room.
long AllocationsIn(TestMeter& m, int buffers) {
  long total = 0;
  for (int i = 0; i < buffers; ++i) {
    m.device().ClearCalls();
    m.waveOut().ClearLog();
    const double amplitude = m.circuit.fixedPeak >= 0
                                 ? m.circuit.fixedPeak
                                 : m.circuit.peakPerPercent * m.DeviceLeftPercent();
    synth::Tone t{.frequency = static_cast<double>(m.tone().Frequency()),
                  .amplitude = m.circuit.connected ? amplitude : 0.0,
                  .phase = 0.0};
    const std::complex<double> z = m.circuit.z;
    EXPECT_TRUE(m.device().FillNext([&](int16_t* frames, size_t count) {
      synth::DividerFrames(z, t, reinterpret_cast<uint8_t*>(frames), static_cast<int>(count));
    }));
    platform::Message msg;
    EXPECT_TRUE(m.queue().TryGet(msg));
    allocations = 0;
    counting = true;
    BufferFull(m.context(), msg);
    counting = false;
    total += allocations;
  }
  return total;
}

TEST(Allocation, CountingSeesAllocations) {
  allocations = 0;
  counting = true;
  auto* p = new std::string(100, 'x');
  counting = false;
  EXPECT_GE(allocations, 1);
  delete p;
}

TEST(Allocation, SteadyMeasuringAllocatesNothing) {
  TestMeter m;
  m.circuit.z = synth::Capacitor(4.7e-9, 980, 5);
  m.circuit.peakPerPercent = 19661.0 / 64;
  m.state().DiagnosticsShown = 1;
  // Start-up: the discarded buffers, the first transforms and the captions.
  m.Deliver(5 + 16);
  // Results and warnings alternate (not calibrated), with the readouts.
  EXPECT_EQ(AllocationsIn(m, 32), 0);
  EXPECT_TRUE(m.controls().ResultLabel.Visible || m.controls().InfoLabel.Visible);

  // Level warnings, then a caption of every range.
  m.circuit.fixedPeak = 3000;
  m.tone().SetLeftVolume(100);  // no search: the volume cannot go up
  EXPECT_EQ(AllocationsIn(m, 16), 0);
  EXPECT_EQ(m.state().LevelLow, 1);
  for (double c : {4.7e-12, 470e-12, 4.7e-9, 47e-9, 470e-9, 4.7e-6, 47e-6, 470e-6}) {
    SCOPED_TRACE(::testing::Message() << c << " F");
    m.circuit.z = synth::Capacitor(c, 980, 0);
    EXPECT_EQ(AllocationsIn(m, 1), 0);
  }
}

TEST(Allocation, LevelSearchAllocatesNothing) {
  TestMeter m;
  m.circuit.peakPerPercent = 307;
  m.circuit.connected = false;
  m.Deliver(5 + 14);  // a first search: the volume log of the test device grows
  m.Deliver(1);
  m.tone().SetLeftVolume(64);
  m.circuit.connected = true;
  m.circuit.fixedPeak = 30000;
  EXPECT_EQ(AllocationsIn(m, 14), 0);
  EXPECT_EQ(m.state().LevelVolume, 1) << "a whole search ran";
  EXPECT_EQ(m.state().AdjustingLevel, 0);
}

}  // namespace
