// Capture through alsa-lib's file plugin: the input file comes back sample by
// sample in the queued buffers, in order, and the device lets go of every
// buffer at Reset and Close.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/alsa/AlsaWaveIn.h"
#include "tests/ThreadState.h"
#include "tests/alsa/AlsaTestSupport.h"

namespace {

using namespace platform;
using namespace alsa_test;
using namespace std::chrono_literals;

WaveFormatEx Stereo16(uint32_t rate = 44100) {
  return WaveFormatEx{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

// A ring of capture buffers of one size, as the capture object keeps them.
struct Ring {
  Ring(size_t count, uint32_t bytes) : data(count, std::vector<char>(bytes)), headers(count) {
    for (size_t i = 0; i < count; ++i) {
      headers[i] = WaveHeader{};
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = bytes;
    }
  }
  std::vector<std::vector<char>> data;
  std::vector<WaveHeader> headers;
};

class AlsaWaveInTest : public ::testing::Test {
 protected:
  std::string Input(uint32_t frames) {
    std::string path = dir_.Path("in.raw");
    input_ = CountingFrames(0, frames);
    WriteFile(path, input_);
    return path;
  }

  HWAVEIN OpenOrFail(alsa::AlsaWaveIn& device, Ring& ring) {
    HWAVEIN h = nullptr;
    WaveFormatEx f = Stereo16();
    EXPECT_EQ(device.Open(&h, WAVE_MAPPER, &f, &queue_, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR)
        << ErrorText(device, device.Open(&h, WAVE_MAPPER, &f, &queue_, 0, CALLBACK_WINDOW));
    for (auto& hdr : ring.headers)
      EXPECT_EQ(device.PrepareHeader(h, &hdr, kWaveHeaderSize), MMSYSERR_NOERROR);
    return h;
  }

  static std::string ErrorText(alsa::AlsaWaveIn& device, MMRESULT code) {
    char text[256];
    device.GetErrorText(code, text, sizeof text);
    return text;
  }

  ScratchDir dir_;
  MessageQueue queue_;
  std::vector<uint8_t> input_;
};

// Every buffer queued before the start is filled from the start of the file,
// in queue order, across boundaries that fall inside ALSA's periods; the
// audio read after that finds no buffer and is counted as lost.
TEST_F(AlsaWaveInTest, FillsQueuedBuffersInOrderWithTheInputAndCountsTheRestAsLost) {
  constexpr uint32_t kFrames = 40000;
  constexpr uint32_t kBufferBytes = 10002;  // 2500 frames and 2 bytes that take no frame
  alsa::AlsaWaveIn device(CaptureSource(Input(kFrames), /*pace=*/false));
  Ring ring(6, kBufferBytes);
  HWAVEIN h = OpenOrFail(device, ring);
  for (auto& hdr : ring.headers) ASSERT_EQ(device.AddBuffer(h, &hdr, kWaveHeaderSize), 0u);
  ASSERT_EQ(device.Start(h), MMSYSERR_NOERROR);

  auto messages = WaitMessages(queue_, ring.headers.size(), 10s);
  ASSERT_EQ(messages.size(), ring.headers.size());
  std::vector<uint8_t> got;
  for (size_t i = 0; i < messages.size(); ++i) {
    ASSERT_EQ(messages[i].message, MM_WIM_DATA);
    auto* hdr = reinterpret_cast<WaveHeader*>(messages[i].lParam);
    ASSERT_EQ(hdr, &ring.headers[i]) << "delivered out of queue order";
    EXPECT_EQ(hdr->dwBytesRecorded, 10000u);
    EXPECT_TRUE(hdr->dwFlags & WHDR_DONE);
    EXPECT_FALSE(hdr->dwFlags & WHDR_INQUEUE);
    got.insert(got.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
  }
  ASSERT_EQ(got.size(), 6u * 10000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), input_.begin()))
      << "captured frames differ from the input file";

  // The null device behind the file plugin never runs dry (past the end of
  // the file it goes on with silence), so the stream is stopped before the
  // counters are compared.
  ASSERT_TRUE(Eventually([&] { return device.Counters().framesLost > 0; }));
  EXPECT_EQ(device.Reset(h), MMSYSERR_NOERROR);
  const alsa::CaptureCounters c = device.Counters();
  EXPECT_EQ(c.framesLost, c.framesCaptured - 6u * 2500u);
  EXPECT_EQ(c.overrunsRecovered, 0u);
  EXPECT_EQ(device.Close(h), MMSYSERR_NOERROR);
  EXPECT_EQ(queue_.Pending(), 0u) << "no buffer was queued any more";
}

// The owner's cycle of the capture object: three of four buffers queued, each
// delivered buffer handed back with the next message. On a stream kept to the
// wall clock the sound arrives without a gap, sample for sample.
TEST_F(AlsaWaveInTest, RingCycleAtTheWallClockIsGapless) {
  constexpr uint32_t kBufferBytes = 16384;  // 4096 frames, 93 ms
  constexpr size_t kBuffers = 12;
  alsa::AlsaWaveIn device(CaptureSource(Input(4096 * 20), /*pace=*/true));
  Ring ring(4, kBufferBytes);
  HWAVEIN h = OpenOrFail(device, ring);
  ASSERT_EQ(device.Start(h), MMSYSERR_NOERROR);
  size_t next = 0;
  for (; next < 3; ++next) ASSERT_EQ(device.AddBuffer(h, &ring.headers[next], kWaveHeaderSize), 0u);

  std::vector<uint8_t> got;
  for (size_t k = 0; k < kBuffers; ++k) {
    auto m = WaitMessages(queue_, 1, 5s);
    ASSERT_EQ(m.size(), 1u);
    auto* hdr = reinterpret_cast<WaveHeader*>(m[0].lParam);
    ASSERT_EQ(hdr, &ring.headers[k % 4]);
    got.insert(got.end(), hdr->lpData, hdr->lpData + hdr->dwBytesRecorded);
    ASSERT_EQ(device.AddBuffer(h, &ring.headers[next % 4], kWaveHeaderSize), 0u);
    ++next;
  }
  EXPECT_EQ(device.Counters().framesLost, 0u);
  ASSERT_EQ(got.size(), kBuffers * kBufferBytes);
  for (size_t i = 0; i < got.size(); i += 4) {
    ASSERT_EQ(std::memcmp(&got[i], &input_[i], 4), 0) << "gap or change at frame " << i / 4;
  }
  EXPECT_EQ(device.Reset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(WaitMessages(queue_, 3, 2s).size(), 3u) << "reset hands back the queued buffers";
  EXPECT_EQ(device.Close(h), MMSYSERR_NOERROR);
}

// Reset returns every queued buffer at once, the first with what it holds so
// far (a prefix of the input), the others empty; they can be unprepared and
// queued again, and recording starts afresh.
TEST_F(AlsaWaveInTest, ResetHandsBackEveryQueuedBufferWithWhatItHolds) {
  alsa::AlsaWaveIn device(CaptureSource(Input(44100 * 4), /*pace=*/true));
  Ring ring(3, 44100 * 4);  // a second each: none fills before the reset
  HWAVEIN h = OpenOrFail(device, ring);
  for (auto& hdr : ring.headers) ASSERT_EQ(device.AddBuffer(h, &hdr, kWaveHeaderSize), 0u);
  EXPECT_EQ(device.UnprepareHeader(h, &ring.headers[1], kWaveHeaderSize), WAVERR_STILLPLAYING);
  ASSERT_EQ(device.Start(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(Eventually([&] { return device.Counters().framesCaptured >= 2048; }));
  ASSERT_EQ(device.Reset(h), MMSYSERR_NOERROR);

  auto messages = WaitMessages(queue_, 3, 0ms);
  ASSERT_EQ(messages.size(), 3u) << "all messages are posted before Reset returns";
  for (size_t i = 0; i < 3; ++i) {
    auto* hdr = reinterpret_cast<WaveHeader*>(messages[i].lParam);
    EXPECT_EQ(hdr, &ring.headers[i]);
    EXPECT_EQ(hdr->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }
  const WaveHeader& first = ring.headers[0];
  EXPECT_GE(first.dwBytesRecorded, 2048u * 4);
  EXPECT_LT(first.dwBytesRecorded, first.dwBufferLength);
  EXPECT_EQ(std::memcmp(first.lpData, input_.data(), first.dwBytesRecorded), 0);
  EXPECT_EQ(ring.headers[1].dwBytesRecorded, 0u);
  EXPECT_EQ(ring.headers[2].dwBytesRecorded, 0u);
  for (auto& hdr : ring.headers)
    EXPECT_EQ(device.UnprepareHeader(h, &hdr, kWaveHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(device.Reset(h), MMSYSERR_NOERROR) << "a second reset has nothing to hand back";
  EXPECT_EQ(queue_.Pending(), 0u);
  EXPECT_EQ(device.Close(h), MMSYSERR_NOERROR);
}

// Close while the stream runs flat out with buffers queued: the buffers come
// back first, and once Close has returned the device writes to none of them,
// so they can be freed at once (the sanitizers watch the freed memory). The
// capture thread (the one that posts the buffers) ends with the close: what
// it wrote is all there is.
TEST_F(AlsaWaveInTest, CloseWithBuffersQueuedReleasesThemBeforeReturning) {
  const long self = threadstate::CurrentThread();
  std::atomic<long> capture{0};
  queue_.SetWakeup([&] {
    if (threadstate::CurrentThread() != self) capture = threadstate::CurrentThread();
  });
  alsa::AlsaWaveIn device(CaptureSource("/dev/zero", /*pace=*/false));
  auto ring = std::make_unique<Ring>(4, 4096);
  HWAVEIN h = OpenOrFail(device, *ring);
  ASSERT_EQ(device.Start(h), MMSYSERR_NOERROR);
  // Keep the device busy: hand every buffer back as soon as it arrives.
  for (auto& hdr : ring->headers) ASSERT_EQ(device.AddBuffer(h, &hdr, kWaveHeaderSize), 0u);
  for (int round = 0; round < 20; ++round) {
    auto m = WaitMessages(queue_, 1, 5s);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(device.AddBuffer(h, reinterpret_cast<WaveHeader*>(m[0].lParam), kWaveHeaderSize), 0u);
  }
  ASSERT_EQ(device.Close(h), MMSYSERR_NOERROR);
  size_t queuedAtClose = 0;
  platform::Message m;
  while (queue_.TryGet(m)) ++queuedAtClose;
  EXPECT_EQ(queuedAtClose, 4u) << "every buffer came back exactly once";
  for (auto& hdr : ring->headers) {
    EXPECT_EQ(hdr.dwFlags & WHDR_INQUEUE, 0u);
    std::memset(hdr.lpData, 0x5A, hdr.dwBufferLength);
  }
  WaveHeader copy = ring->headers[0];
  ASSERT_NE(capture.load(), 0);
  EXPECT_TRUE(threadstate::WaitFor([&] { return threadstate::Gone(capture.load()); }))
      << "the capture thread still runs after Close";
  for (size_t i = 0; i < ring->headers.size(); ++i) {
    const std::vector<char>& data = ring->data[i];
    EXPECT_EQ(std::count(data.begin(), data.end(), 0x5A), std::ssize(data)) << "buffer " << i;
  }
  EXPECT_EQ(ring->data[0][0], 0x5A);
  EXPECT_EQ(std::memcmp(&copy, &ring->headers[0], sizeof copy), 0);
  ring.reset();
  EXPECT_EQ(device.AddBuffer(h, &copy, kWaveHeaderSize), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.Close(h), MMSYSERR_INVALHANDLE);
}

// The rules of the header: prepared before it is queued, queued once, kept
// while queued; a device opened once; formats it cannot record refused.
TEST_F(AlsaWaveInTest, KeepsTheHeaderRulesAndRefusesWhatItCannotDo) {
  alsa::AlsaWaveIn device(CaptureSource(Input(1000), /*pace=*/true));
  WaveFormatEx f = Stereo16();
  HWAVEIN h = nullptr;
  WaveFormatEx badFormats[] = {
      {WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0},  // block alignment does not fit
      {WAVE_FORMAT_PCM, 3, 44100, 264600, 6, 16, 0},  // three channels
      {WAVE_FORMAT_PCM, 2, 44100, 264600, 6, 24, 0},  // 24-bit
      {3, 2, 44100, 352800, 8, 32, 0},                // floating point
  };
  for (const auto& bad : badFormats) {
    // Copies: the record is packed, so its fields cannot be bound to references.
    const unsigned tag = bad.wFormatTag, channels = bad.nChannels, bits = bad.wBitsPerSample,
                   align = bad.nBlockAlign, rate = bad.nSamplesPerSec;
    SCOPED_TRACE(testing::Message() << "tag " << tag << ", " << channels << " ch, " << bits
                                    << " bit, align " << align << ", " << rate << " Hz");
    EXPECT_EQ(device.Open(&h, WAVE_MAPPER, &bad, &queue_, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  }
  EXPECT_EQ(device.Open(&h, 1, &f, &queue_, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(device.Open(&h, 0, &f, nullptr, 0, CALLBACK_WINDOW), MMSYSERR_INVALFLAG);
  ASSERT_EQ(device.Open(&h, 0, &f, &queue_, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  HWAVEIN second = nullptr;
  EXPECT_EQ(device.Open(&second, 0, &f, &queue_, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
  EXPECT_EQ(device.GetNumDevs(), 1u);

  std::vector<char> data(4096);
  WaveHeader hdr{data.data(), 4096, 0, 0, 0, 0, nullptr, 0};
  EXPECT_EQ(device.AddBuffer(h, &hdr, kWaveHeaderSize), WAVERR_UNPREPARED);
  EXPECT_EQ(device.PrepareHeader(h, &hdr, 16), MMSYSERR_INVALPARAM);
  ASSERT_EQ(device.PrepareHeader(h, &hdr, kWaveHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(device.AddBuffer(h, &hdr, kWaveHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(device.AddBuffer(h, &hdr, kWaveHeaderSize), WAVERR_STILLPLAYING);
  EXPECT_EQ(device.UnprepareHeader(h, &hdr, kWaveHeaderSize), WAVERR_STILLPLAYING);
  WaveHeader tiny{data.data(), 3, 0, 0, 0, 0, nullptr, 0};
  ASSERT_EQ(device.PrepareHeader(h, &tiny, kWaveHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(device.AddBuffer(h, &tiny, kWaveHeaderSize), MMSYSERR_INVALPARAM)
      << "a buffer smaller than one frame can never be filled";
  HWAVEIN stranger = &hdr;
  EXPECT_EQ(device.Start(stranger), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.Reset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(WaitMessages(queue_, 1, 0ms).size(), 1u) << "reset before start hands back too";
  EXPECT_EQ(device.UnprepareHeader(h, &hdr, kWaveHeaderSize), MMSYSERR_NOERROR);
  EXPECT_EQ(hdr.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(device.Close(h), MMSYSERR_NOERROR);
}

// A PCM that does not exist: no device is counted, and the error text names
// the device, the failing call and ALSA's reason.
TEST_F(AlsaWaveInTest, MissingDeviceIsCountedAsNoneAndExplained) {
  struct Case {
    alsa::PcmSource source;
    const char* call;
  };
  Case cases[] = {
      {alsa::PcmSource::Named("hw:97"), "snd_pcm_open: "},
      {alsa::PcmSource::FromConfig("nowhere", "pcm.elsewhere { type null }"),
       "snd_pcm_open_lconf: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.name);
    alsa::AlsaWaveIn device(c.source);
    EXPECT_EQ(device.GetNumDevs(), 0u);
    WaveFormatEx f = Stereo16();
    HWAVEIN h = nullptr;
    MMRESULT r = device.Open(&h, WAVE_MAPPER, &f, &queue_, 0, CALLBACK_WINDOW);
    ASSERT_EQ(r, alsa::ResultOf(alsa::Failure::kOpen));
    std::string text = ErrorText(device, r);
    EXPECT_NE(text.find("cannot open the ALSA capture device \"" + c.source.name + "\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.call), std::string::npos) << text;
    char shortText[8];
    EXPECT_EQ(device.GetErrorText(r, shortText, sizeof shortText), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(shortText), text.substr(0, 7));
  }
  alsa::AlsaWaveIn device(cases[0].source);
  char text[64];
  EXPECT_EQ(device.GetErrorText(12345, text, sizeof text), MMSYSERR_INVALPARAM);
  EXPECT_EQ(device.GetErrorText(WAVERR_STILLPLAYING, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STRNE(text, "");
}

// A device that runs at 48000 only cannot give 44100 frames per second once
// alsa-lib may not convert: the open fails and says so. Allowed to convert,
// the plug layer gives exactly 44100.
TEST_F(AlsaWaveInTest, OpensOnlyAtExactly44100FramesPerSecond) {
  alsa::PcmSource fixed = CaptureSource(Input(1000), /*pace=*/true, /*slaveRate=*/48000);
  fixed.alsaResample = false;
  alsa::AlsaWaveIn refusing(fixed);
  EXPECT_EQ(refusing.GetNumDevs(), 1u);
  WaveFormatEx f = Stereo16();
  HWAVEIN h = nullptr;
  MMRESULT r = refusing.Open(&h, WAVE_MAPPER, &f, &queue_, 0, CALLBACK_WINDOW);
  ASSERT_EQ(r, alsa::ResultOf(alsa::Failure::kRate));
  EXPECT_NE(ErrorText(refusing, r).find("cannot record at 44100 frames per second"),
            std::string::npos)
      << ErrorText(refusing, r);

  fixed.alsaResample = true;
  alsa::AlsaWaveIn converting(fixed);
  ASSERT_EQ(converting.Open(&h, WAVE_MAPPER, &f, &queue_, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  EXPECT_EQ(converting.PeriodFrames(), 1024u);
  EXPECT_EQ(converting.Close(h), MMSYSERR_NOERROR);
}

// Overruns and suspends put the real stream back to running.
TEST_F(AlsaWaveInTest, RecoversAStreamAfterOverrunAndSuspend) {
  alsa::PcmSource source = CaptureSource(Input(44100), false);
  alsa::PcmHandle handle;
  const char* call = nullptr;
  ASSERT_EQ(alsa::OpenPcm(source, SND_PCM_STREAM_CAPTURE, handle, &call), 0);
  snd_pcm_t* pcm = handle.get();
  ASSERT_EQ(snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100,
                               1, 100000),
            0);
  ASSERT_EQ(snd_pcm_start(pcm), 0);
  for (int err : {-EPIPE, -ESTRPIPE}) {
    SCOPED_TRACE(snd_strerror(err));
    EXPECT_EQ(alsa::RecoverStream(pcm, err), 0);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_RUNNING);
  }
  EXPECT_EQ(alsa::RecoverStream(pcm, -ENODEV), -ENODEV) << "a vanished card is not mended";
}

}  // namespace
