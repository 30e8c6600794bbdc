// WindowFFT of one analysed block (16384 samples, Blackman window) on each
// butterfly path this CPU has, against FFTW3's complex and real-to-complex
// double transforms of the same windowed block. Every benchmark is repeated;
// the summary gives the ratios of the medians of this one run.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/MedianRatios.h"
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

}  // namespace

int main(int argc, char** argv) {
  for (fourier::ButterflyPath path : {fourier::ButterflyPath::kAvx2, fourier::ButterflyPath::kSse2,
                                      fourier::ButterflyPath::kPlain}) {
    if (!fourier::HasButterflyPath(path)) continue;
    benchmark::RegisterBenchmark((std::string("BM_WindowFFT/") + PathName(path)).c_str(),
                                 BM_WindowFFT, path)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_FFTW_complex", BM_FFTW_complex)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FFTW_r2c", BM_FFTW_r2c)->Unit(benchmark::kMicrosecond);

  benchratio::MedianReporter reporter;
  std::vector<benchratio::Ratio> ratios;
  for (const char* path : {"avx2", "sse2", "plain"}) {
    const std::string name = std::string("BM_WindowFFT/") + path;
    ratios.push_back({name, "BM_FFTW_complex"});
    ratios.push_back({name, "BM_FFTW_r2c"});
  }
  const int status = benchratio::RunWithRatios(argc, argv, ratios, &reporter);
  const double fastest =
      reporter.Seconds(std::string("BM_WindowFFT/") + PathName(fourier::ActiveButterflyPath()));
  if (fastest > 0) {
    std::printf("three analysed blocks per buffer: %.3f ms of the 371.5 ms between buffers\n",
                3 * fastest * 1e3);
  }
  return status;
}
