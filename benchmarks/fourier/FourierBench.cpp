// WindowFFT of one analysed block (16384 samples, Blackman window) on each
// butterfly path this CPU has, against FFTW3's complex and real-to-complex
// double transforms of the same windowed block. Every benchmark is repeated;
// the summary gives the ratios of the medians of this one run.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "fourier/Fourier.h"

namespace {

constexpr int kN = 16384;
constexpr int kRepetitions = 9;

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

std::vector<double> Blackman() {
  std::vector<double> window(kN);
  for (int i = 0; i < kN; ++i) {
    window[i] = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / kN) +
                0.08 * std::cos(4 * std::numbers::pi * i / kN);
  }
  return window;
}

const char* PathName(fourier::ButterflyPath path) {
  switch (path) {
    case fourier::ButterflyPath::kAvx2:
      return "avx2";
    case fourier::ButterflyPath::kSse2:
      return "sse2";
    default:
      return "plain";
  }
}

void BM_WindowFFT(benchmark::State& state, fourier::ButterflyPath path) {
  if (!fourier::UseButterflyPath(path)) {
    state.SkipWithError("path not available on this CPU");
    return;
  }
  const std::vector<int16_t> samples = Block();
  std::vector<double> re(kN), im(kN);
  for (auto _ : state) {
    fourier::WindowFFT(kN, fourier::kWindowBlackman, samples.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
  fourier::UseFastestButterflyPath();
  fourier::ReleaseFFTBuffers();
}

// FFTW's complex transform of the windowed block (imaginary parts 0), the
// same work WindowFFT does.
void BM_FFTW_complex(benchmark::State& state) {
  const std::vector<int16_t> samples = Block();
  const std::vector<double> window = Blackman();
  fftw_complex* in = fftw_alloc_complex(kN);
  fftw_complex* out = fftw_alloc_complex(kN);
  fftw_plan plan = fftw_plan_dft_1d(kN, in, out, FFTW_BACKWARD, FFTW_MEASURE);
  for (auto _ : state) {
    for (int i = 0; i < kN; ++i) {
      in[i][0] = window[i] * samples[i];
      in[i][1] = 0.0;
    }
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}

// FFTW's real-input transform, which exploits the zero imaginary parts.
void BM_FFTW_r2c(benchmark::State& state) {
  const std::vector<int16_t> samples = Block();
  const std::vector<double> window = Blackman();
  double* in = fftw_alloc_real(kN);
  fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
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

// Keeps the median of each benchmark's repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
        continue;
      medianUs_[r.run_name.function_name] =
          r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& medians() const { return medianUs_; }

 private:
  std::map<std::string, double> medianUs_;
};

}  // namespace

int main(int argc, char** argv) {
  for (fourier::ButterflyPath path : {fourier::ButterflyPath::kAvx2, fourier::ButterflyPath::kSse2,
                                      fourier::ButterflyPath::kPlain}) {
    if (!fourier::HasButterflyPath(path)) continue;
    benchmark::RegisterBenchmark((std::string("BM_WindowFFT/") + PathName(path)).c_str(),
                                 BM_WindowFFT, path)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(kRepetitions);
  }
  benchmark::RegisterBenchmark("BM_FFTW_complex", BM_FFTW_complex)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("BM_FFTW_r2c", BM_FFTW_r2c)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(kRepetitions);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& m = reporter.medians();
  const auto complexIt = m.find("BM_FFTW_complex");
  const auto r2cIt = m.find("BM_FFTW_r2c");
  std::printf("\nmedians of %d repetitions, n = %d, Blackman window applied by all\n", kRepetitions,
              kN);
  std::printf("%-22s %10s %12s %12s\n", "transform", "median us", "/ FFTW cplx", "/ FFTW r2c");
  for (const auto& [name, us] : m) {
    const double toComplex = complexIt != m.end() ? us / complexIt->second : 0.0;
    const double toR2c = r2cIt != m.end() ? us / r2cIt->second : 0.0;
    std::printf("%-22s %10.1f %12.2f %12.2f\n", name.c_str(), us, toComplex, toR2c);
  }
  const auto fastest =
      m.find(std::string("BM_WindowFFT/") + PathName(fourier::ActiveButterflyPath()));
  if (fastest != m.end()) {
    std::printf("three analysed blocks per buffer: %.3f ms of the 371.5 ms between buffers\n",
                3 * fastest->second / 1e3);
  }
  return 0;
}
