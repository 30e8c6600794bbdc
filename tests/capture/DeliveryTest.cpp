// Gapless, ordered delivery: the device records a running sample counter into
// consecutive buffers and the owner must see it continue across every buffer
// boundary, with nothing missing and nothing repeated.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "tests/capture/CaptureFixture.h"

using capture_test::CaptureFixture;

namespace {

using Delivery = CaptureFixture;

// Frame n carries n on the left and -n on the right (both as 16-bit values).
struct Counter {
  uint32_t next = 0;
  void operator()(int16_t* out, size_t frames) {
    for (size_t i = 0; i < frames; ++i, ++next) {
      out[2 * i] = static_cast<int16_t>(next);
      out[2 * i + 1] = static_cast<int16_t>(-static_cast<int32_t>(next));
    }
  }
};

int16_t SampleAt(const char* data, size_t frame, int channel) {
  // Little-endian, left first.
  const auto* b = reinterpret_cast<const unsigned char*>(data) + 4 * frame + 2 * channel;
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

// Checks one delivered buffer against the counter the owner expects; returns
// the number of frames that broke the sequence.
size_t Check(const char* data, size_t frames, uint32_t& expected) {
  size_t bad = 0;
  for (size_t i = 0; i < frames; ++i, ++expected) {
    if (SampleAt(data, i, 0) != static_cast<int16_t>(expected) ||
        SampleAt(data, i, 1) != static_cast<int16_t>(-static_cast<int32_t>(expected))) {
      ++bad;
    }
  }
  return bad;
}

TEST_F(Delivery, TheOwnerSeesEveryFrameInOrderAcrossBufferBoundaries) {
  // The system's ring: 4 buffers of 16384 stereo frames.
  auto w = MakeRecording(4, 65536);
  Counter counter;
  uint32_t expected = 0;
  platform::Message m;
  int previous = -1;
  for (int n = 0; n < 12; ++n) {
    ASSERT_TRUE(device.FillNext(std::ref(counter)));
    ASSERT_TRUE(Take(m));
    const int i = IndexOf(*w, m);
    ASSERT_EQ(i, (previous + 1) % 4);
    previous = i;
    const platform::WaveHeader& h = *reinterpret_cast<const platform::WaveHeader*>(m.lParam);
    EXPECT_EQ(h.dwBytesRecorded, 65536u);
    EXPECT_EQ(Check(h.lpData, 16384, expected), 0u) << "buffer " << n;
    ++w->BuffersDone;
    ASSERT_TRUE(w->AddNextBuffer());
  }
  EXPECT_EQ(expected, 12u * 16384u);
  EXPECT_EQ(w->BuffersDone, 12);
  EXPECT_TRUE(errors.empty());
  w->StopRecording();
}

TEST_F(Delivery, RepeatedFramesAreCutToTheBufferLength) {
  auto w = MakeRecording(2, 20);  // 5 frames
  const std::vector<int16_t> frames = {1, -1, 2, -2, 3, -3};
  ASSERT_TRUE(device.FillNext(frames));
  platform::Message m;
  ASSERT_TRUE(Take(m));
  const char* data = w->Buffer(IndexOf(*w, m));
  const int16_t want[] = {1, -1, 2, -2, 3, -3, 1, -1, 2, -2};
  for (size_t s = 0; s < 10; ++s) EXPECT_EQ(SampleAt(data, s / 2, s % 2), want[s]) << s;
  w->StopRecording();
}

// A device that records on its own thread, as a sound card does, while the
// owner's loop waits for messages: nothing may be lost or reordered either.
TEST_F(Delivery, ARecordingThreadAndTheOwnersLoopKeepTheSequence) {
  constexpr int kBuffers = 200;
  constexpr size_t kFrames = 256;
  auto w = MakeRecording(4, static_cast<int32_t>(kFrames * 4));
  std::atomic<bool> stop{false};
  std::thread card([this, &stop] {
    Counter counter;
    int filled = 0;
    while (filled < kBuffers && !stop.load()) {
      if (device.FillNext(std::ref(counter))) {
        ++filled;
      } else {
        std::this_thread::yield();  // the owner has not handed a buffer back yet
      }
    }
  });
  uint32_t expected = 0;
  size_t bad = 0;
  platform::Message m;
  for (int n = 0; n < kBuffers; ++n) {
    if (!queue.WaitGet(m, std::chrono::seconds(10))) {
      ADD_FAILURE() << "no message for buffer " << n;
      break;
    }
    const auto* h = reinterpret_cast<const platform::WaveHeader*>(m.lParam);
    bad += Check(h->lpData, kFrames, expected);
    ++w->BuffersDone;
    w->AddNextBuffer();
  }
  stop = true;
  card.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(expected, kBuffers * kFrames);
  w->StopRecording();
  EXPECT_EQ(queue.Pending(), 3u);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
