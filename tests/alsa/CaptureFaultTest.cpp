// The ALSA capture failing on the real alsa-lib path. This executable puts a
// shim in front of alsa-lib's snd_pcm_readi (the executable's own definition
// wins over the library's, as an LD_PRELOAD library would): while a fault is
// set, reads fail with it, as they do when a USB card is pulled out (-ENODEV)
// or the stream overruns (-EPIPE). Everything else is alsa-lib's file plugin.

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "bench/BenchMixer.h"
#include "platform/Services.h"
#include "platform/alsa/AlsaWaveIn.h"
#include "tests/alsa/AlsaTestSupport.h"
#include "tests/doubles/RecordingPlayer.h"
#include "tests/doubles/RecordingWaveOut.h"

namespace {

// The error the next reads fail with (0: none) and how many more (-1: all).
std::atomic<int> gReadError{0};
std::atomic<int> gReadErrorsLeft{0};

void FailReads(int error, int count) {
  gReadErrorsLeft = count;
  gReadError = error;
}

}  // namespace

extern "C" snd_pcm_sframes_t snd_pcm_readi(snd_pcm_t* pcm, void* buffer, snd_pcm_uframes_t size) {
  using Read = snd_pcm_sframes_t (*)(snd_pcm_t*, void*, snd_pcm_uframes_t);
  static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "snd_pcm_readi"));
  const int error = gReadError.load();
  if (error != 0) {
    const int left = gReadErrorsLeft.load();
    if (left != 0) {
      if (left > 0 && gReadErrorsLeft.fetch_sub(1) == 1) gReadError = 0;
      return -error;
    }
  }
  return real(pcm, buffer, size);
}

namespace {

using namespace platform;
using namespace alsa_test;
using namespace std::chrono_literals;

class AlsaCaptureFault : public ::testing::Test {
 protected:
  void SetUp() override { FailReads(0, 0); }
  void TearDown() override { FailReads(0, 0); }

  std::string Input() {
    const std::string path = dir_.Path("in.raw");
    WriteFile(path, CountingFrames(0, 44100));
    return path;
  }
  ScratchDir dir_;
};

// The device itself: an overrun is mended and the buffer it fell into is
// marked; a device that is gone is reported once, hands its buffers back at
// the reset, and records again when it is opened anew.
TEST_F(AlsaCaptureFault, OverrunMarksTheBufferAndAVanishedDeviceIsReported) {
  MessageQueue queue;
  alsa::AlsaWaveIn device(CaptureSource(Input(), /*pace=*/true));
  std::vector<std::vector<char>> data(3, std::vector<char>(8192));
  std::vector<WaveHeader> headers(3);
  HWAVEIN h = nullptr;
  const WaveFormatEx f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  const auto open = [&] {
    ASSERT_EQ(device.Open(&h, WAVE_MAPPER, &f, &queue, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    for (size_t i = 0; i < headers.size(); ++i) {
      headers[i] = WaveHeader{};
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = 8192;
      ASSERT_EQ(device.PrepareHeader(h, &headers[i], kWaveHeaderSize), MMSYSERR_NOERROR);
      ASSERT_EQ(device.AddBuffer(h, &headers[i], kWaveHeaderSize), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(device.Start(h), MMSYSERR_NOERROR);
  };
  open();
  auto first = WaitMessages(queue, 1, 5s);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(reinterpret_cast<WaveHeader*>(first[0].lParam)->dwFlags & WHDR_GAP);

  FailReads(EPIPE, 1);
  auto next = WaitMessages(queue, 1, 5s);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(reinterpret_cast<WaveHeader*>(next[0].lParam)->dwFlags & WHDR_GAP)
      << "the buffer the overrun fell into is marked";
  EXPECT_EQ(device.Counters().overrunsRecovered, 1u);

  FailReads(ENODEV, -1);
  auto fault = WaitMessages(queue, 1, 5s);
  ASSERT_EQ(fault.size(), 1u);
  ASSERT_EQ(fault[0].message, MM_WIM_FAULT);
  char text[256];
  device.GetErrorText(static_cast<MMRESULT>(fault[0].lParam), text, sizeof text);
  EXPECT_NE(std::string(text).find("stopped"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find(snd_strerror(-ENODEV)), std::string::npos) << text;
  EXPECT_EQ(WaitMessages(queue, 1, 300ms).size(), 0u) << "reported once, then quiet";

  EXPECT_EQ(device.Reset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(WaitMessages(queue, 1, 1s).size(), 1u) << "the queued buffer comes back";
  for (auto& hdr : headers) device.UnprepareHeader(h, &hdr, kWaveHeaderSize);
  EXPECT_EQ(device.Close(h), MMSYSERR_NOERROR);

  FailReads(0, 0);  // the card is back
  open();
  auto again = WaitMessages(queue, 1, 5s);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].message, MM_WIM_DATA);
  device.Reset(h);
  for (auto& hdr : headers) device.UnprepareHeader(h, &hdr, kWaveHeaderSize);
  device.Close(h);
}

// The whole meter on that device: the card goes away under the running
// window, which says so, tries again every second, and measures again when
// the card is back.
TEST_F(AlsaCaptureFault, TheMeterShowsTheLostCardAndResumesWhenItComesBack) {
  alsa::AlsaWaveIn device(CaptureSource(Input(), /*pace=*/true));
  RecordingWaveOut waveOut;
  RecordingPlayer player;
  bench::BenchMixer mixer(bench::BenchMixerConfig::Typical());
  ScopedServices installed(Services{&device, &waveOut, &player, &mixer});
  auto form = std::make_unique<TMainForm>();
  form->FormActivate();
  ASSERT_EQ(form->State().SoundcardOk, 1) << form->DeviceErrorDetail();

  const auto pumpUntil = [&](auto done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Message m;
      if (form->Queue().WaitGet(m, 50ms)) form->Dispatch(m);
    }
    return true;
  };
  ASSERT_TRUE(pumpUntil([&] { return form->BuffersHandled() >= 2; }, 5s));

  FailReads(ENODEV, -1);
  ASSERT_TRUE(pumpUntil([&] { return form->CaptureLost(); }, 5s));
  EXPECT_EQ(form->Controls().InfoLabel.Caption, "soundcard error :");
  EXPECT_EQ(form->Controls().ExtraLabel.Caption, "recording stopped");
  EXPECT_NE(form->DeviceErrorDetail().find(snd_strerror(-ENODEV)), std::string::npos)
      << form->DeviceErrorDetail();

  FailReads(0, 0);
  ASSERT_TRUE(pumpUntil([&] { return !form->CaptureLost(); }, 4s));
  const int64_t handled = form->BuffersHandled();
  ASSERT_TRUE(pumpUntil([&] { return form->BuffersHandled() > handled; }, 5s));
  EXPECT_EQ(form->State().SoundcardOk, 1);
  form->FormClose();
}

}  // namespace
