// The fast clock as a multiple of real time: how many seconds of the card's
// audio (one 16384-frame buffer = 0.3715 s) the bench renders per second,
// alone and with the meter's buffer cycle consuming every buffer, and alone
// with every flaw of the `usb` card.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/VirtualBench.h"
#include "benchmarks/MedianRatios.h"
#include "capture/UWavein.h"
#include "engine/Engine.h"
#include "engine/StartValues.h"
#include "platform/Services.h"
#include "tonegen/ToneGen.h"

namespace {

constexpr double kBufferSeconds = 16384.0 / 44100.0;

// The meter's set-up: the 980 Hz tone at 64 %, a 4-buffer capture ring.
struct Rig {
  platform::MessageQueue queue;
  bench::VirtualBench bench;
  platform::ScopedServices services{bench.Services()};
  std::unique_ptr<TMeasurementState> state = std::make_unique<TMeasurementState>();
  TMainControls controls;
  TToneGen tone{TToneGenSettings::MainWindow()};
  TWaveIn* waveIn = nullptr;
  TEngineContext context{*state, controls, tone, waveIn};

  explicit Rig(const bench::BenchConfig& config) : bench(config) {
    TMeasurementState& s = *state;
    startvalues::SetCreation(s);
    s.SampleCounter = kSampleCounterMeasuring;  // no settling buffers: every one is measured
    waveIn = new TWaveIn(&queue, s.BufferBytes, 4);
    startvalues::SetCaptureFormat(*waveIn->WaveFormat(), s.SampleRate);
    waveIn->OpenDevice();
    waveIn->StartRecording();
    startvalues::PlayMeasuringTone(tone, s.LowFrequency);
  }
  ~Rig() {
    waveIn->StopRecording();
    platform::Message m;
    while (queue.TryGet(m)) {
    }
    delete waveIn;
    tone.Stop();
  }
};

bench::BenchConfig Config(const bench::CardFlaws& card = {}) {
  bench::BenchConfig c;
  c.dut = bench::Dut::Capacitor(100e-9, 1.0);
  c.card = card;
  return c;
}

// The bench alone: the consumer takes each buffer and hands it back.
void BenchOnly(benchmark::State& st, const bench::CardFlaws& card) {
  Rig rig(Config(card));
  platform::Message m;
  for (auto _ : st) {
    if (!rig.queue.TryGet(m)) {
      st.SkipWithError("no buffer");
      break;
    }
    ++rig.waveIn->BuffersDone;
    rig.waveIn->AddNextBuffer();
  }
  st.counters["x_realtime"] =
      benchmark::Counter(kBufferSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_FastClockBenchOnly(benchmark::State& st) {
  BenchOnly(st, bench::CardFlaws::Ideal());
}
BENCHMARK(BM_FastClockBenchOnly)->Unit(benchmark::kMillisecond);
// The usb card's flaws: the capture clock's interpolation, the 1/f noise's
// poles, the tuned stages and the hum with its harmonics.
void BM_FastClockBenchOnlyUsbCard(benchmark::State& st) {
  BenchOnly(st, bench::CardFlaws::Usb());
}
BENCHMARK(BM_FastClockBenchOnlyUsbCard)->Unit(benchmark::kMillisecond);

// The bench with the meter's buffer cycle (three 16384-point transforms per buffer).
void BM_FastClockWithMeter(benchmark::State& st) {
  Rig rig(Config());
  platform::Message m;
  for (auto _ : st) {
    if (!rig.queue.TryGet(m)) {
      st.SkipWithError("no buffer");
      break;
    }
    BufferFull(rig.context, m);
  }
  st.counters["x_realtime"] =
      benchmark::Counter(kBufferSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FastClockWithMeter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return benchratio::RunWithRatios(argc, argv,
                                   {{"BM_BenchNoise", "BM_BoxMullerNoise"},
                                    {"BM_FastClockWithMeter", "BM_FastClockBenchOnly"},
                                    {"BM_FastClockBenchOnlyUsbCard", "BM_FastClockBenchOnly"}});
}
