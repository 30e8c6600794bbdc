#pragma once
// A capture object on the scripted device, with the owner's side played by the
// test: messages are taken from the queue one at a time and handled as the
// main window does (read, count, hand back).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/UWavein.h"
#include "platform/MessageQueue.h"
#include "platform/Services.h"
#include "tests/doubles/ScriptedWaveIn.h"

namespace capture_test {

inline std::string DeviceText(platform::MMRESULT code) {
  return "scripted device refused the call (code " + std::to_string(code) + ")";
}

class CaptureFixture : public ::testing::Test {
 protected:
  platform::ScriptedWaveIn device{1};
  platform::ScopedServices services{platform::Services{&device}};
  platform::MessageQueue queue;
  std::vector<std::string> errors;

  // A capture object in the system's format: 16-bit stereo at 44100 frames/s.
  std::unique_ptr<TWaveIn> Make(int32_t count, int32_t size = 64) {
    auto w = std::make_unique<TWaveIn>(&queue, size, count);
    if (platform::WaveFormatEx* f = w->WaveFormat()) {
      f->wFormatTag = platform::WAVE_FORMAT_PCM;
      f->nChannels = 2;
      f->nSamplesPerSec = 44100;
      f->nBlockAlign = 4;
      f->wBitsPerSample = 16;
      f->nAvgBytesPerSec = 176400;
    }
    w->OnError = [this](const std::string& text) { errors.push_back(text); };
    return w;
  }

  std::unique_ptr<TWaveIn> MakeRecording(int32_t count, int32_t size = 64) {
    auto w = Make(count, size);
    EXPECT_TRUE(w->OpenDevice());
    EXPECT_TRUE(w->StartRecording());
    return w;
  }

  // Ring index of the header a data message names; -1 if it is none of w's.
  static int IndexOf(const TWaveIn& w, const platform::Message& m) {
    for (int32_t i = 0; i < w.BufferCount(); ++i) {
      if (reinterpret_cast<intptr_t>(w.Header(i)) == m.lParam) return i;
    }
    return -1;
  }

  // Takes the next message, if any, and checks it is a data message.
  bool Take(platform::Message& m) {
    if (!queue.TryGet(m)) return false;
    EXPECT_EQ(m.message, platform::MM_WIM_DATA);
    return true;
  }

  // The owner's handling of one message: count it and hand a buffer back.
  // Returns the ring index delivered, or -1 when no message was waiting.
  int Handle(TWaveIn& w) {
    platform::Message m;
    if (!Take(m)) return -1;
    const int index = IndexOf(w, m);
    ++w.BuffersDone;
    w.AddNextBuffer();
    return index;
  }
};

}  // namespace capture_test
