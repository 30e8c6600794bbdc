// Building the main window's tone: one second of a 16-bit mono sine at
// 96 kHz, rebuilt whenever the test frequency changes. Also the same second
// with every AM level sounding and the envelope, the heaviest build there is.

#include <benchmark/benchmark.h>

#include "tonegen/ToneGen.h"

namespace {

void BM_BuildImage_MainWindow(benchmark::State& state) {
  TToneGen tone(TToneGenSettings::MainWindow());
  tone.SetFrequency(980);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tone.BuildImage(false));
    benchmark::DoNotOptimize(tone.GetDataBuffer());
  }
  state.SetBytesProcessed(state.iterations() * tone.ImageSize());
}

void BM_BuildImage_AllLevelsWithEnvelope(benchmark::State& state) {
  TToneGen tone(TToneGenSettings::MainWindow());
  tone.SetStereo(true);
  tone.SetAttack(10);
  tone.SetHold(10);
  tone.SetDecay(10);
  tone.SetRelease(10);
  const TTGWave waves[] = {tgSine, tgSquare, tgTriangle, tgSawtooth, tgNoise};
  for (int i = 0; i < 8; ++i)
    tone.SetAMParameter(static_cast<TTGAMLevel>(i), 10, 0.5f * (i + 1), waves[i % 5]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tone.BuildImage(true));
    benchmark::DoNotOptimize(tone.GetDataBuffer());
  }
  state.SetBytesProcessed(state.iterations() * tone.ImageSize());
}

}  // namespace

BENCHMARK(BM_BuildImage_MainWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildImage_AllLevelsWithEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
