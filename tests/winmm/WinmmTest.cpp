// The winmm backend against the real library: under wine in the test run,
// with a PulseAudio null sink whose monitor is the recording device, so what
// the player plays is what the wave input records.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "capture/UWavein.h"
#include "platform/winmm/Winmm.h"
#include "tonegen/ToneGen.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kFrames = 2048;  // about 46 ms a buffer
constexpr uint32_t kBytes = kFrames * 4;

platform::WaveFormatEx Stereo16() {
  return {platform::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
}

// The run provides a sound server; elsewhere, without devices, the tests have nothing to use.
class Winmm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (backend_.waveIn.GetNumDevs() == 0 || backend_.waveOut.GetNumDevs() == 0) {
      if (std::getenv("ZINTRA_EXPECT_SOUND") != nullptr) FAIL() << "no wave devices under wine";
      GTEST_SKIP() << "no wave devices (start a sound server, see scripts/windows.sh)";
    }
  }

  winmm::Backend backend_;
  platform::MessageQueue queue_;
};

struct Buffers {
  explicit Buffers(size_t n) : data(n, std::vector<char>(kBytes)), headers(n) {
    for (size_t i = 0; i < n; ++i) {
      headers[i] = {};
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = kBytes;
    }
  }
  std::vector<std::vector<char>> data;
  std::vector<platform::WaveHeader> headers;
};

TEST_F(Winmm, RecordsInQueueOrderAndResetHandsBackTheRest) {
  platform::WaveInDevice& in = backend_.waveIn;
  const platform::WaveFormatEx format = Stereo16();
  platform::HWAVEIN h = nullptr;
  ASSERT_EQ(in.Open(&h, platform::WAVE_MAPPER, &format, &queue_, 0, platform::CALLBACK_WINDOW), 0u);
  Buffers b(4);
  for (auto& header : b.headers)
    ASSERT_EQ(in.PrepareHeader(h, &header, platform::kWaveHeaderSize), 0u);
  for (auto& header : b.headers) ASSERT_EQ(in.AddBuffer(h, &header, platform::kWaveHeaderSize), 0u);
  ASSERT_EQ(in.Start(h), 0u);

  for (int i = 0; i < 2; ++i) {
    platform::Message m;
    ASSERT_TRUE(queue_.WaitGet(m, 5s)) << "buffer " << i;
    EXPECT_EQ(m.message, platform::MM_WIM_DATA);
    ASSERT_EQ(m.lParam, reinterpret_cast<intptr_t>(&b.headers[i]));
    EXPECT_EQ(b.headers[i].dwBytesRecorded, kBytes);  // filled completely
    EXPECT_NE(b.headers[i].dwFlags & platform::WHDR_DONE, 0u);
  }
  // The reset hands back the buffers still queued; their messages still come, in order.
  ASSERT_EQ(in.Reset(h), 0u);
  for (int i = 2; i < 4; ++i) {
    platform::Message m;
    ASSERT_TRUE(queue_.WaitGet(m, 5s)) << "buffer " << i;
    EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(&b.headers[i]));
    EXPECT_NE(b.headers[i].dwFlags & platform::WHDR_DONE, 0u);
  }
  for (auto& header : b.headers)
    EXPECT_EQ(in.UnprepareHeader(h, &header, platform::kWaveHeaderSize), 0u);
  EXPECT_EQ(in.Close(h), 0u);
  // A closed handle is refused, not passed on to the library.
  EXPECT_EQ(in.Start(h), platform::MMSYSERR_INVALHANDLE);
  EXPECT_EQ(in.AddBuffer(h, &b.headers[0], platform::kWaveHeaderSize),
            platform::MMSYSERR_INVALHANDLE);
  platform::Message late;
  EXPECT_FALSE(queue_.WaitGet(late, 200ms));
}

TEST_F(Winmm, CaptureRingRunsOnTheLibrary) {
  platform::ScopedServices installed(backend_.Services());
  TWaveIn wave(&queue_, kBytes, 4);
  *wave.WaveFormat() = Stereo16();
  ASSERT_TRUE(wave.OpenDevice()) << wave.LastError();
  ASSERT_TRUE(wave.StartRecording()) << wave.LastError();
  const platform::WaveHeader* previous = nullptr;
  for (int i = 0; i < 6; ++i) {
    platform::Message m;
    ASSERT_TRUE(queue_.WaitGet(m, 5s)) << "buffer " << i;
    const auto* header = reinterpret_cast<const platform::WaveHeader*>(m.lParam);
    EXPECT_NE(header, previous);
    EXPECT_EQ(header->dwBytesRecorded, kBytes);
    previous = header;
    ASSERT_TRUE(wave.AddNextBuffer()) << wave.LastError();
  }
  wave.StopRecording();
  EXPECT_FALSE(wave.DeviceOpen());
  EXPECT_TRUE(wave.LastError().empty()) << wave.LastError();
}

TEST_F(Winmm, MissingDeviceAndItsErrorText) {
  platform::ScopedServices installed(backend_.Services());
  platform::WaveInDevice& in = backend_.waveIn;
  const platform::WaveFormatEx format = Stereo16();
  platform::HWAVEIN h = nullptr;
  const platform::MMRESULT r =
      in.Open(&h, in.GetNumDevs() + 5, &format, &queue_, 0, platform::CALLBACK_WINDOW);
  EXPECT_EQ(r, platform::MMSYSERR_BADDEVICEID);
  const std::string text = WaveInErrorText(r);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text, WaveInErrorText(platform::MMSYSERR_NOMEM));
  // The library's text, cut to the room given.
  char small[8];
  std::memset(small, 'x', sizeof(small));
  EXPECT_EQ(in.GetErrorText(r, small, sizeof(small)), 0u);
  EXPECT_LT(std::strlen(small), sizeof(small));
  EXPECT_EQ(text.compare(0, std::strlen(small), small), 0);
  EXPECT_EQ(in.AddBuffer(nullptr, nullptr, platform::kWaveHeaderSize),
            platform::MMSYSERR_INVALHANDLE);
}

// Amplitude of `hz` in `frames` stereo frames, left channel, share of full scale.
double ToneLevel(const std::vector<int16_t>& samples, double hz) {
  const size_t n = samples.size() / 2;
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
    re += samples[2 * i] * std::cos(phase);
    im += samples[2 * i] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(n) / 32768.0;
}

// Records `buffers` buffers from the null sink's monitor, from `skip` on.
std::vector<int16_t> Record(winmm::Backend& backend, platform::MessageQueue& queue, int skip,
                            int buffers) {
  platform::WaveInDevice& in = backend.waveIn;
  const platform::WaveFormatEx format = Stereo16();
  platform::HWAVEIN h = nullptr;
  std::vector<int16_t> out;
  if (in.Open(&h, platform::WAVE_MAPPER, &format, &queue, 0, platform::CALLBACK_WINDOW) != 0) {
    ADD_FAILURE() << "open";
    return out;
  }
  Buffers b(4);
  for (auto& header : b.headers) in.PrepareHeader(h, &header, platform::kWaveHeaderSize);
  for (auto& header : b.headers) in.AddBuffer(h, &header, platform::kWaveHeaderSize);
  in.Start(h);
  for (int i = 0; i < skip + buffers; ++i) {
    platform::Message m;
    if (!queue.WaitGet(m, 5s)) {
      ADD_FAILURE() << "no buffer " << i;
      break;
    }
    auto* header = reinterpret_cast<platform::WaveHeader*>(m.lParam);
    if (i >= skip) {
      const auto* s = reinterpret_cast<const int16_t*>(header->lpData);
      out.insert(out.end(), s, s + header->dwBytesRecorded / 2);
    }
    in.AddBuffer(h, header, platform::kWaveHeaderSize);
  }
  in.Reset(h);
  platform::Message m;
  while (queue.WaitGet(m, 300ms)) {
  }
  for (auto& header : b.headers) in.UnprepareHeader(h, &header, platform::kWaveHeaderSize);
  in.Close(h);
  return out;
}

TEST_F(Winmm, LoopedToneKeepsPlayingUntilStopped) {
  platform::ScopedServices installed(backend_.Services());
  TToneGen tone;
  tone.SetFrequency(980);
  tone.SetDuration(100);  // a short image: a second of sound is ten loops
  tone.SetLoop(true);
  tone.SetLeftVolume(50);
  tone.SetRightVolume(50);
  tone.Play();
  EXPECT_FALSE(tone.Stopped());  // returned at once, still playing
  // Well past the image's end: 1 s to 1.5 s after the start.
  const std::vector<int16_t> playing = Record(backend_, queue_, 22, 11);
  tone.Stop();
  const std::vector<int16_t> stopped = Record(backend_, queue_, 11, 11);
  const double on = ToneLevel(playing, 980);
  const double off = ToneLevel(stopped, 980);
  EXPECT_GT(on, 0.05) << "the loop is not heard";
  EXPECT_LT(off, on / 100) << "still playing after the stop";
  EXPECT_LT(ToneLevel(playing, 1500), on / 100);  // it is the tone, not noise
}

// The volume pair goes to the device named by its number. Windows takes the
// number in place of a handle; wine refuses it with MMSYSERR_INVALHANDLE, and
// the refusal reaches the caller as it is (the tone generator then leaves the
// level alone), never as a success that changed nothing.
TEST_F(Winmm, OutputVolumeIsAPairOfChannels) {
  platform::WaveOutDevice& out = backend_.waveOut;
  platform::WaveOutCaps caps{};
  ASSERT_EQ(out.GetDevCaps(0, &caps), 0u);
  EXPECT_NE(caps.szPname[0], '\0');
  uint32_t before = 0x12345678u;
  const platform::MMRESULT got = out.GetVolume(0, &before);
  if (got != 0) {
    EXPECT_EQ(got, platform::MMSYSERR_INVALHANDLE);
    EXPECT_EQ(before, 0x12345678u);  // nothing written on failure
    EXPECT_EQ(out.SetVolume(0, 0x8000), platform::MMSYSERR_INVALHANDLE);
    return;
  }
  const uint32_t pair = 41942u | (12000u << 16);
  ASSERT_EQ(out.SetVolume(0, pair), 0u);
  uint32_t after = 0;
  ASSERT_EQ(out.GetVolume(0, &after), 0u);
  EXPECT_NEAR(static_cast<double>(after & 0xFFFF), 41942, 700);
  if ((caps.dwSupport & platform::WAVECAPS_LRVOLUME) != 0) {
    EXPECT_NEAR(static_cast<double>(after >> 16), 12000, 700);
  }
  EXPECT_EQ(out.SetVolume(0, before), 0u);
}

}  // namespace
