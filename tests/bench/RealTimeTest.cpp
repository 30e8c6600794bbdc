// The bench with threads: the real-time clock's worker, and service calls
// from other threads while a consumer records.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/VirtualBench.h"
#include "tests/bench/BenchTestSupport.h"

namespace {

using bench::BenchConfig;
using bench::Clock;
using bench::Dut;
using bench::VirtualBench;
using benchtest::MakeToneImage;
using benchtest::Ring;
using platform::MessageQueue;

constexpr uint32_t kLoop = platform::SND_MEMORY | platform::SND_ASYNC | platform::SND_LOOP;

BenchConfig RealTime(Dut dut = Dut::Open()) {
  BenchConfig c;
  c.clock = Clock::kRealTime;
  c.dut = dut;
  return c;
}

template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(RealTimeBench, RecordsInRingOrderAndCountsWhatFindsNoBuffer) {
  MessageQueue queue;
  VirtualBench bench(RealTime(Dut::Resistor(10000)));
  const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
  Ring ring(*bench.Services().waveIn, queue, 4, 16384);  // 4096 frames, 93 ms each
  ring.Start();
  std::vector<int16_t> l, r;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(ring.Next(&l, &r));  // Take checks the order
  EXPECT_NEAR(benchtest::Peak(r), 29490, 100);
  EXPECT_NEAR(benchtest::Peak(l), 29490 / 2, 100);
  // Stop handing back: the three queued buffers fill, then audio is lost.
  ASSERT_TRUE(WaitFor([&] { return bench.DroppedFrames() > 0; }));
  EXPECT_GE(bench.BuffersProduced(), 9u);
  EXPECT_EQ(bench.DroppedFrames() % VirtualBench::kPeriodFrames, 0u);
  const uint64_t produced = bench.BuffersProduced();
  ASSERT_TRUE(ring.Next(&l, &r));  // a buffer back: recording resumes
  ASSERT_TRUE(WaitFor([&] { return bench.BuffersProduced() > produced; }));
}

TEST(RealTimeBench, SynchronousPlayReturnsWhenTheSoundHasEnded) {
  VirtualBench bench(RealTime());
  const auto image = MakeToneImage({500, 96000, 1, 16, 200, 1.0});
  const uint64_t before = bench.FramesSimulated();
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), platform::SND_MEMORY));
  EXPECT_FALSE(bench.SoundPlaying());
  EXPECT_GE(bench.FramesSimulated() - before, 8820u);
}

// A stop from another thread ends a synchronous play that is waiting.
TEST(RealTimeBench, StopFromAnotherThreadEndsASynchronousPlay) {
  VirtualBench bench(RealTime());
  const auto image = MakeToneImage({500, 96000, 1, 16, 30000, 1.0});  // 30 s
  std::thread stopper([&] {
    ASSERT_TRUE(WaitFor([&] { return bench.SoundPlaying(); }));
    bench.Services().player->PlaySound(nullptr, 0);
  });
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), platform::SND_MEMORY));
  stopper.join();
  EXPECT_FALSE(bench.SoundPlaying());
  EXPECT_LT(bench.FramesSimulated(), 30u * 44100);
}

// The device under test, the volume and the tone change from other threads
// while the consumer records, on both clocks.
TEST(RealTimeBench, ServiceCallsFromOtherThreadsWhileRecording) {
  for (const Clock clock : {Clock::kFast, Clock::kRealTime}) {
    SCOPED_TRACE(clock == Clock::kFast ? "fast clock" : "real-time clock");
    MessageQueue queue;
    BenchConfig config = RealTime(Dut::Resistor(10000));
    config.clock = clock;
    VirtualBench bench(config);
    const auto low = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
    const auto high = MakeToneImage({11025, 96000, 1, 16, 1000, 1.0});
    ASSERT_TRUE(bench.Services().player->PlaySound(low.data(), kLoop));
    Ring ring(*bench.Services().waveIn, queue, 4, 16384);
    ring.Start();
    std::atomic<bool> done{false};
    std::thread changer([&] {
      int i = 0;
      while (!done.load()) {
        bench.SetDut(i % 2 ? Dut::Short() : Dut::Capacitor(100e-9, 1.0));
        bench.Services().waveOut->SetVolume(0, i % 2 ? 0xFFFF : 0x8000);
        bench.Services().player->PlaySound(i % 3 ? low.data() : high.data(), kLoop);
        (void)bench.TrueImpedanceAtTone();
        ++i;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    std::vector<int16_t> l, r;
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(ring.Next(&l, &r));
    done = true;
    changer.join();
    bench.SetDut(Dut::Resistor(10000));
    ASSERT_TRUE(bench.Services().player->PlaySound(low.data(), kLoop));
    ASSERT_EQ(bench.Services().waveOut->SetVolume(0, 0xFFFF), 0u);
    // Up to three buffers recorded before the changes may wait in the queue,
    // and a fourth was being recorded meanwhile.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring.Next(&l, &r));
    EXPECT_NEAR(benchtest::Peak(l), 29490 / 2, 100);
    ring.Stop();
  }
}

}  // namespace
