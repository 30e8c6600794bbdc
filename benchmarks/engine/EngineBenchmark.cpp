// One analysed buffer of the measuring loop (split, peaks, three Blackman
// transforms, line search, impedance, caption) through BufferFull, against
// the same cycle with FFTW3's real-input transform, in the same run. A buffer
// arrives every 16384 / 44100 = 0.3715 s; the report gives the share of that
// budget and the ratio of the two medians.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "benchmarks/MedianRatios.h"
#include "engine/BufferCycle.h"
#include "engine/Impedance.h"
#include "engine/ResultDisplay.h"
#include "tests/engine/TestMeter.h"

namespace {

constexpr double kBudgetSeconds = 16384.0 / 44100.0;

std::vector<int16_t> RecordedBuffer() {
  const auto bytes = synth::DividerBuffer(synth::Capacitor(47e-9, 980, 5),
                                          {.frequency = 980, .amplitude = 19661, .noise = 2});
  std::vector<int16_t> frames(2 * synth::kFrames);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return frames;
}

void BM_EngineBufferFull(benchmark::State& bench) {
  TestMeter m;
  m.Deliver(5);  // the discarded start-up buffers
  const std::vector<int16_t> frames = RecordedBuffer();
  for (auto _ : bench) {
    m.device().ClearCalls();
    m.device().FillNext(frames);
    platform::Message msg;
    m.queue().TryGet(msg);
    const auto start = std::chrono::steady_clock::now();
    BufferFull(m.context(), msg);
    const auto stop = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  if (m.controls().ResultLabel.Caption != "47.0 nF") bench.SkipWithError("wrong reading");
}

// The same cycle with FFTW: a precomputed Blackman window and r2c plans; the
// spectrum lines are conjugated into the meter's convention (positive exponent).
class FftwCycle {
 public:
  FftwCycle() : state_(std::make_unique<TMeasurementState>()) {
    state_->SampleRate = 44100;
    state_->BufferBytes = 65536;
    state_->BinWidth = 44100 * 4.0 / 65536;
    state_->Mode = 'C';
    state_->SampleCounter = 11;
    in_ = fftw_alloc_real(kN);
    out_ = fftw_alloc_complex(kN / 2 + 1);
    plan_ = fftw_plan_dft_r2c_1d(kN, in_, out_, FFTW_MEASURE);
    window_.resize(kN);
    for (int i = 0; i < kN; ++i) {
      window_[i] = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / kN) +
                   0.08 * std::cos(4 * std::numbers::pi * i / kN);
    }
    controls_.ExtraLabel.Visible = false;
    ReserveCaptionRoom(controls_);
  }
  ~FftwCycle() {
    fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }

  void Run(const void* data) {
    TMeasurementState& s = *state_;
    SplitChannels(s, data);
    MeasurePeaks(s);
    Transform(s.LeftSamples.data(), s.LeftRe.data(), s.LeftIm.data());
    Transform(s.RightSamples.data(), s.RightRe.data(), s.RightIm.data());
    Transform(s.DiffSamples.data(), s.DiffRe.data(), s.DiffIm.data());
    const int best = FindBestLine(s.RightRe.data(), s.RightIm.data(), 980, s.BinWidth);
    ShowMeasurement(s, controls_, ImpedanceAtLine(s, best, 980, s.OpenCapacitance));
  }

  const std::string& Caption() const { return controls_.ResultLabel.Caption; }

 private:
  static constexpr int kN = 16384;

  void Transform(const int16_t* samples, double* re, double* im) {
    for (int i = 0; i < kN; ++i) in_[i] = window_[i] * samples[i];
    fftw_execute(plan_);
    for (int k = 0; k <= kN / 2; ++k) {
      re[k] = out_[k][0];
      im[k] = -out_[k][1];
    }
  }

  std::unique_ptr<TMeasurementState> state_;
  TMainControls controls_;
  double* in_ = nullptr;
  fftw_complex* out_ = nullptr;
  fftw_plan plan_ = nullptr;
  std::vector<double> window_;
};

void BM_FftwCycle(benchmark::State& bench) {
  FftwCycle cycle;
  const std::vector<int16_t> frames = RecordedBuffer();
  for (auto _ : bench) {
    const auto start = std::chrono::steady_clock::now();
    cycle.Run(frames.data());
    const auto stop = std::chrono::steady_clock::now();
    bench.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  if (cycle.Caption() != "47.0 nF") bench.SkipWithError("wrong reading");
}

BENCHMARK(BM_EngineBufferFull)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftwCycle)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchratio::MedianReporter reporter;
  const int status =
      benchratio::RunWithRatios(argc, argv, {{"BM_EngineBufferFull", "BM_FftwCycle"}}, &reporter);
  // The share of the time between two buffers that each takes.
  for (const char* name : {"BM_EngineBufferFull", "BM_FftwCycle"}) {
    const double s = reporter.Seconds(name);
    if (s <= 0) continue;
    std::printf("%-20s %8.1f us per buffer, %6.3f %% of the %.4f s budget\n", name, s * 1e6,
                100 * s / kBudgetSeconds, kBudgetSeconds);
  }
  return status;
}
