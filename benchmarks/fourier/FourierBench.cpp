// WindowFFT of one analysed block (16384 samples, Blackman window) against
// FFTW3's real-to-complex double transform of the same windowed block. The
// summary after the run gives the ratio of the two.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "fourier/Fourier.h"

namespace {

constexpr int kN = 16384;

std::vector<int16_t> Block() {
  std::vector<int16_t> s(kN);
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 50.0);
  for (int i = 0; i < kN; ++i) {
    s[i] = static_cast<int16_t>(
        std::lround(19000 * std::cos(2 * std::numbers::pi * 980.0 * i / 44100.0) + noise(rng)));
  }
  return s;
}

double g_windowFftNs = 0;
double g_fftwNs = 0;

void BM_WindowFFT(benchmark::State& state) {
  const std::vector<int16_t> samples = Block();
  std::vector<double> re(kN), im(kN);
  for (auto _ : state) {
    fourier::WindowFFT(kN, fourier::kWindowBlackman, samples.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
  fourier::ReleaseFFTBuffers();
}

// The same block for FFTW: window it (factors worked out once, as WindowFFT
// keeps them), then transform it.
void BM_FFTW_r2c(benchmark::State& state) {
  const std::vector<int16_t> samples = Block();
  double* in = fftw_alloc_real(kN);
  fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
  std::vector<double> window(kN);
  for (int i = 0; i < kN; ++i) {
    window[i] = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / kN) +
                0.08 * std::cos(4 * std::numbers::pi * i / kN);
  }
  for (auto _ : state) {
    for (int i = 0; i < kN; ++i) in[i] = window[i] * samples[i];
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}

// Records each benchmark's time per iteration so the summary can compare them.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      const double ns = r.GetAdjustedRealTime() * TimeUnitMultiplierNs(r.time_unit);
      const std::string name = r.benchmark_name();
      if (name == "BM_WindowFFT") g_windowFftNs = ns;
      if (name == "BM_FFTW_r2c") g_fftwNs = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  static double TimeUnitMultiplierNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1.0;
    }
  }
};

}  // namespace

BENCHMARK(BM_WindowFFT)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FFTW_r2c)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_windowFftNs > 0 && g_fftwNs > 0) {
    std::printf("\nWindowFFT / FFTW r2c (n = %d, Blackman window applied by both): %.1f\n", kN,
                g_windowFftNs / g_fftwNs);
    std::printf("three analysed blocks per buffer: %.3f ms of the 371.5 ms between buffers\n",
                3 * g_windowFftNs / 1e6);
  }
  return 0;
}
