// The ALSA devices under the components that use them: the capture ring
// TWaveIn records the input file without a gap, and the tone generator's
// looping tone comes out on the left channel only at its volume.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "capture/UWavein.h"
#include "platform/Services.h"
#include "platform/alsa/AlsaBackend.h"
#include "tests/alsa/AlsaTestSupport.h"
#include "tonegen/ToneGen.h"

namespace {

using namespace platform;
using namespace alsa_test;
using namespace std::chrono_literals;

void SetMeterFormat(WaveFormatEx& f) {
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 176400;
}

// The meter's ring (4 buffers of 65536 bytes, three queued) on a stream kept
// to the wall clock: buffer after buffer holds the input file's frames, in
// order and without a gap, and StopRecording hands back the rest.
TEST(ThroughConsumersTest, CaptureRingRecordsTheInputFileSampleForSample) {
  ScratchDir dir;
  const uint32_t kFrames = 16384 * 8;
  const auto input = CountingFrames(0, kFrames);
  WriteFile(dir.Path("in.raw"), input);
  alsa::AlsaBackend backend(CaptureSource(dir.Path("in.raw"), /*pace=*/true),
                            PlaybackSource(dir.Path("out.raw"), true));
  ScopedServices services(backend.Services());

  MessageQueue queue;
  TWaveIn waveIn(&queue, 65536, 4);
  ASSERT_EQ(waveIn.LastError(), "");
  SetMeterFormat(*waveIn.WaveFormat());
  ASSERT_TRUE(waveIn.OpenDevice()) << waveIn.LastError();
  ASSERT_TRUE(waveIn.StartRecording()) << waveIn.LastError();

  constexpr int kBuffers = 6;
  for (int k = 0; k < kBuffers; ++k) {
    auto m = WaitMessages(queue, 1, 5s);
    ASSERT_EQ(m.size(), 1u);
    auto* hdr = reinterpret_cast<WaveHeader*>(m[0].lParam);
    ASSERT_EQ(hdr, waveIn.Header(k % 4));
    ASSERT_EQ(std::memcmp(hdr->lpData, input.data() + size_t(k) * 65536, 65536), 0)
        << "buffer " << k << " differs from the input file";
    ++waveIn.BuffersDone;
    ASSERT_TRUE(waveIn.AddNextBuffer()) << waveIn.LastError();
  }
  EXPECT_EQ(backend.WaveIn().Counters().framesLost, 0u);
  waveIn.StopRecording();
  EXPECT_FALSE(waveIn.DeviceOpen());
  EXPECT_EQ(waveIn.LastError(), "") << "stopping left an error";
  EXPECT_EQ(WaitMessages(queue, 3, 0ms).size(), 3u) << "the reset handed back the queued three";
}

TEST(ThroughConsumersTest, CaptureRingReportsAMissingDeviceWithTheAlsaReason) {
  alsa::AlsaBackend backend("hw:97");
  ScopedServices services(backend.Services());
  MessageQueue queue;
  TWaveIn waveIn(&queue, 65536, 4);
  EXPECT_EQ(waveIn.LastError(), "No wave audio recording devices found");
  SetMeterFormat(*waveIn.WaveFormat());
  EXPECT_FALSE(waveIn.OpenDevice());
  EXPECT_EQ(
      waveIn.LastError().rfind("Could not open the input device for recording: \r "
                               "cannot open the ALSA capture device \"hw:97\" (snd_pcm_open: ",
                               0),
      0u)
      << waveIn.LastError();
}

// The meter's tone: 980 Hz, left 64 %, right 0 %, looping until stopped.
TEST(ThroughConsumersTest, ToneGeneratorToneComesOutOnTheLeftAtItsVolume) {
  ScratchDir dir;
  alsa::AlsaBackend backend(CaptureSource("/dev/zero", true),
                            PlaybackSource(dir.Path("out.raw"), /*pace=*/true));
  ScopedServices services(backend.Services());
  {
    TToneGen tone(TToneGenSettings::MainWindow());
    tone.SetFrequency(980);
    tone.SetLeftVolume(64);
    tone.SetRightVolume(0);
    tone.Play();
    ASSERT_TRUE(backend.Player().Playing()) << backend.Player().LastError();
    ASSERT_TRUE(Eventually([&] { return backend.Player().Counters().framesWritten > 96000 / 4; }));
    tone.Stop();
    EXPECT_FALSE(backend.Player().Playing());
  }
  auto out = ReadSamples(dir.Path("out.raw"));
  const size_t frames = out.size() / 2;
  ASSERT_GT(frames, 96000u / 4);
  EXPECT_EQ(backend.Player().Counters().deviceRate, 96000u);
  int peak = 0;
  double re = 0, im = 0;
  for (size_t k = 0; k < frames; ++k) {
    ASSERT_EQ(out[2 * k + 1], 0) << "right channel, frame " << k;
    peak = std::max(peak, std::abs(int(out[2 * k])));
    double phase = 2 * std::numbers::pi * 980 * double(k) / 96000;
    re += out[2 * k] * std::cos(phase);
    im += out[2 * k] * std::sin(phase);
  }
  EXPECT_NEAR(peak, 32767 * 0.64, 32767 * 0.005);
  EXPECT_NEAR(2 * std::hypot(re, im) / double(frames), 32767 * 0.64, 32767 * 0.01)
      << "the left channel is not a 980 Hz tone";
}

}  // namespace
