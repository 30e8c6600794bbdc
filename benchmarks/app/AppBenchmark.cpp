// One buffer through the real main window on the virtual bench (fast clock):
// the bench renders the next buffer when the window hands the last one back,
// so the time per iteration is the meter's own cost plus the bench's
// rendering; it has to stay far below the 0.37 s a buffer lasts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/CalibrationFile.h"
#include "app/ConsoleView.h"
#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "bench/VirtualBench.h"

namespace {

void RunMeter(benchmark::State& state, char mode) {
  char pattern[] = "/tmp/zintra-appbench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(pattern);
  {
    bench::BenchConfig config;
    config.clock = bench::Clock::kFast;
    config.dut = bench::Dut::Capacitor(100e-9, 0.1);
    const soundcard::SoundCard card(config);

    TMainForm form;
    form.FormActivate();
    if (mode == 'L') form.LLabelClick();
    platform::Message m;
    for (int i = 0; i < 10 && form.Queue().TryGet(m); ++i) form.Dispatch(m);  // past start-up
    for (auto _ : state) {
      if (!form.Queue().TryGet(m)) {
        state.SkipWithError("the bench delivered no buffer");
        break;
      }
      form.Dispatch(m);
      benchmark::DoNotOptimize(form.Controls().ResultLabel.Caption.data());
    }
    state.counters["buffers_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    form.FormClose();
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(pattern);
}

void BM_MeterBufferOnBench_C(benchmark::State& state) {
  RunMeter(state, 'C');
}
void BM_MeterBufferOnBench_L(benchmark::State& state) {
  RunMeter(state, 'L');
}
BENCHMARK(BM_MeterBufferOnBench_C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeterBufferOnBench_L)->Unit(benchmark::kMillisecond);

// The console view's line for every buffer of the headless meter.
void BM_ConsoleLine(benchmark::State& state) {
  TMainControls c;
  c.InfoLabel.Caption = "line in level low !";
  c.ExtraLabel.Caption = "ensure that line input is selected";
  c.ResultLabel.Caption = "100.0 nF";
  int64_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(console::PanelLine(++n, c));
}
BENCHMARK(BM_ConsoleLine);

// Writing the calibration file safely (temporary file, fsync, rename) and reading it back.
void BM_CalibrationFileWriteRead(benchmark::State& state) {
  char pattern[] = "/tmp/zintra-calbench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const calfile::Values values{987654.321, 0.0123, 2.0001e-11, 3.25e-6};
  std::string error;
  for (auto _ : state) {
    if (!calfile::Write(pattern, values, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    calfile::Values read{};
    benchmark::DoNotOptimize(calfile::Read(pattern, read, error));
  }
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_CalibrationFileWriteRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
