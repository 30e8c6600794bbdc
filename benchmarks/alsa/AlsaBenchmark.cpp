// CPU time of capture and playback through alsa-lib's file plugin over the
// null device, per second of audio. The "flat out" cases run as fast as the
// plugin allows and so measure the cost of one second of sound; the
// real-time case runs both streams at the wall clock, as the meter does, and
// its CPU time per iteration is the load of one second of measuring.
// All CPU times are of the whole process (the stream threads included).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/alsa/AlsaSoundPlayer.h"
#include "platform/alsa/AlsaWaveIn.h"

namespace {

using namespace platform;

alsa::PcmSource Capture(bool pace) {
  return alsa::PcmSource::FromConfig(
      "cap",
      "pcm.cap { type file slave { pcm { type null } } file \"/dev/null\" infile \"/dev/zero\" }",
      pace);
}

alsa::PcmSource Playback(bool pace, unsigned slaveRate) {
  std::string slave = slaveRate == 0 ? "slave { pcm { type null } }"
                                     : "slave { pcm { type plug slave { pcm { type null } rate " +
                                           std::to_string(slaveRate) + " } } }";
  return alsa::PcmSource::FromConfig(
      "play", "pcm.play { type file " + slave + " file \"/dev/null\" format \"raw\" }", pace);
}

// The meter's tone: one second of a full-scale 980 Hz sine, 16-bit mono at 96000.
std::vector<uint8_t> ToneImage() {
  const uint32_t dataBytes = 192000;
  std::vector<uint8_t> v(44 + dataBytes + 32, 0);
  auto put32 = [&](size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
  };
  std::memcpy(v.data(), "RIFF", 4);
  put32(4, dataBytes + 36);
  std::memcpy(v.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  v[20] = 1, v[22] = 1;
  put32(24, 96000);
  put32(28, 192000);
  v[32] = 2, v[34] = 16;
  std::memcpy(v.data() + 36, "data", 4);
  put32(40, dataBytes);
  for (uint32_t i = 0; i < 96000; ++i) {
    auto s = static_cast<int16_t>(32767 * std::sin(2 * M_PI * 980 * i / 96000.0));
    v[44 + 2 * i] = uint8_t(s), v[45 + 2 * i] = uint8_t(uint16_t(s) >> 8);
  }
  return v;
}

// The capture object's ring: four 16384-frame buffers, three queued, each
// delivered buffer handed back at once.
class CaptureRing {
 public:
  explicit CaptureRing(alsa::AlsaWaveIn& device)
      : device_(device), data_(4, std::vector<char>(65536)) {
    WaveFormatEx f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ok_ = device_.Open(&h_, WAVE_MAPPER, &f, &queue_, 0, CALLBACK_WINDOW) == MMSYSERR_NOERROR;
    for (size_t i = 0; ok_ && i < 4; ++i) {
      headers_[i] = WaveHeader{data_[i].data(), 65536, 0, 0, 0, 0, nullptr, 0};
      device_.PrepareHeader(h_, &headers_[i], kWaveHeaderSize);
    }
    if (ok_) device_.Start(h_);
    for (size_t i = 0; ok_ && i < 3; ++i) device_.AddBuffer(h_, &headers_[i], kWaveHeaderSize);
  }
  ~CaptureRing() {
    if (!ok_) return;
    device_.Reset(h_);
    device_.Close(h_);
  }
  bool Ok() const { return ok_; }
  // Hands back buffers as they arrive until `frames` more have been read.
  void Run(uint64_t frames) {
    const uint64_t target = device_.Counters().framesCaptured + frames;
    while (device_.Counters().framesCaptured < target) {
      Message m;
      if (queue_.WaitGet(m, std::chrono::milliseconds(20)))
        device_.AddBuffer(h_, &headers_[next_++ % 4], kWaveHeaderSize);
    }
  }

 private:
  alsa::AlsaWaveIn& device_;
  MessageQueue queue_;
  HWAVEIN h_ = nullptr;
  std::vector<std::vector<char>> data_;
  WaveHeader headers_[4]{};
  size_t next_ = 3;
  bool ok_ = false;
};

void WaitWritten(const alsa::AlsaSoundPlayer& player, uint64_t target) {
  while (player.Counters().framesWritten < target)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BM_CaptureFlatOut(benchmark::State& state) {
  alsa::AlsaWaveIn device(Capture(false));
  CaptureRing ring(device);
  if (!ring.Ok()) return state.SkipWithError("capture did not open");
  for (auto _ : state) ring.Run(44100);
}
BENCHMARK(BM_CaptureFlatOut)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Arg: the device's rate (96000 plays the tone as it is, 48000 resamples it).
void BM_PlaybackFlatOut(benchmark::State& state) {
  const unsigned rate = static_cast<unsigned>(state.range(0));
  alsa::AlsaWaveOut out(Playback(false, rate == 96000 ? 0 : rate));
  alsa::AlsaSoundPlayer player(Playback(false, rate == 96000 ? 0 : rate), out);
  out.SetVolume(0, 41942);
  auto image = ToneImage();
  if (!player.PlaySound(image.data(), SND_MEMORY | SND_ASYNC | SND_LOOP))
    return state.SkipWithError(player.LastError().c_str());
  for (auto _ : state) WaitWritten(player, player.Counters().framesWritten + rate);
  player.PlaySound(nullptr, 0);
}
BENCHMARK(BM_PlaybackFlatOut)
    ->Arg(96000)
    ->Arg(48000)
    ->Arg(44100)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Both streams at the wall clock, as when measuring: one iteration is one
// second of sound in and out; its CPU time is the meter's audio load.
void BM_CaptureAndPlaybackRealTime(benchmark::State& state) {
  alsa::AlsaWaveIn device(Capture(true));
  alsa::AlsaWaveOut out(Playback(true, 48000));
  alsa::AlsaSoundPlayer player(Playback(true, 48000), out);
  CaptureRing ring(device);
  if (!ring.Ok()) return state.SkipWithError("capture did not open");
  auto image = ToneImage();
  if (!player.PlaySound(image.data(), SND_MEMORY | SND_ASYNC | SND_LOOP))
    return state.SkipWithError(player.LastError().c_str());
  for (auto _ : state) {
    ring.Run(44100);
    WaitWritten(player, static_cast<uint64_t>(state.iterations()) * 48000);
  }
  player.PlaySound(nullptr, 0);
}
BENCHMARK(BM_CaptureAndPlaybackRealTime)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
