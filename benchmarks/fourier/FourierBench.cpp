// WindowFFT of one analysed block (16384 samples, Blackman window) on each
// butterfly path this CPU has, against FFTW3's complex and real-to-complex
// double transforms of the same windowed block. Every benchmark is repeated;
// the summary gives the ratios of the medians of this one run.
//
// Beside them the transform of only some lines (WindowFFTLines) against the
// whole one on each path: one line, and the 41 lines the analysis searches;
// and the offline analysis of one block (three channels) with whole
// transforms (AnalyseBuffer) against the lines it reads (AnalyseBufferLines).

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/MedianRatios.h"
#include "engine/Impedance.h"
#include "engine/MeasurementState.h"
#include "fourier/Fourier.h"

namespace {

// A power of two, which the stage loops and the bit reversal of BM_SimpleLoop depend on.
constexpr int kN = 16384;

// The generator's seed is fixed, so every benchmark transforms the same samples and the ratios
// compare equal work. The peak of 19000 with noise of standard deviation 50 leaves ample room
// below 32767 for the cast to 16 bits.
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

// The periodic form of the window: it divides by kN, not kN - 1. It starts at 0.42 - 0.5 + 0.08 =
// 0 and reaches 0.42 + 0.5 + 0.08 = 1 at i = 8192.
std::vector<double> Blackman() {
  std::vector<double> window(kN);
  for (int i = 0; i < kN; ++i) {
    window[i] = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / kN) +
                0.08 * std::cos(4 * std::numbers::pi * i / kN);
  }
  return window;
}

// These strings become part of the benchmark names. main spells the same three out again in its
// list of ratios, so a change here must be made there too, or the ratios find no benchmark.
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
  // The path is chosen for the whole process, not for one call, so it has to be set before the
  // timed loop.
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
    // Together with the escaped pointers this makes the compiler treat both output arrays as read,
    // so the transform can't be dropped as dead work.
    benchmark::ClobberMemory();
  }
  // Later benchmarks, and main's closing report through ActiveButterflyPath, would otherwise go on
  // with the path chosen here.
  fourier::UseFastestButterflyPath();
  fourier::ReleaseFFTBuffers();
}

// The line of the block's 980 Hz tone and the analysis's 20 on either side.
constexpr int32_t kToneLine = 364;

void BM_WindowFFTLines(benchmark::State& state, fourier::ButterflyPath path, int32_t count) {
  if (!fourier::UseButterflyPath(path)) {
    state.SkipWithError("path not available on this CPU");
    return;
  }
  const std::vector<int16_t> samples = Block();
  std::vector<int32_t> lines;
  // Centres the lines on the tone: a count of 41 gives 364 - 20 = 344 up to 384, a count of 1
  // gives just 364.
  for (int32_t i = 0; i < count; ++i) lines.push_back(kToneLine - count / 2 + i);
  // Built once ahead of the loop, so the ratio to the whole transform leaves out the cost of
  // planning.
  const fourier::LinePlan plan(kN, lines.data(), count);
  std::vector<double> re(kN), im(kN);
  for (auto _ : state) {
    fourier::WindowFFTLines(plan, fourier::kWindowBlackman, samples.data(), re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
  fourier::UseFastestButterflyPath();
  fourier::ReleaseFFTBuffers();
}

// One block of the offline analysis on the fastest path: a capacitor's
// divider at 980 Hz, the difference channel as the meter forms it.
std::unique_ptr<TMeasurementState> AnalysedBlock() {
  auto state = std::make_unique<TMeasurementState>();
  state->SampleRate = 44100;
  state->BufferBytes = 4 * kN;
  // 44100 * 4 / 65536 = 2.69 Hz per line, 4 being the bytes of one stereo frame. The 980 Hz tone
  // lies at 980 / 2.69 = 364.09, next to kToneLine.
  state->BinWidth = state->SampleRate * 4.0 / state->BufferBytes;
  const std::vector<int16_t> right = Block();
  for (int i = 0; i < kN; ++i) {
    const double t = 2 * std::numbers::pi * 980.0 * i / 44100.0;
    state->RightSamples[i] = right[static_cast<size_t>(i)];
    // A smaller tone, 1.2 radians behind the right channel and without noise. Even if the peaks of
    // 19000 and 8000 added up, the difference below would still fit in 16 bits.
    state->LeftSamples[i] = static_cast<int16_t>(std::lround(8000 * std::cos(t - 1.2)));
    state->DiffSamples[i] = static_cast<int16_t>(state->RightSamples[i] - state->LeftSamples[i]);
  }
  return state;
}

void BM_AnalyseBlock(benchmark::State& state, bool onlyLines) {
  fourier::UseFastestButterflyPath();
  const std::unique_ptr<TMeasurementState> block = AnalysedBlock();
  // Declared outside the loop, so what the plans hold carries over from one iteration to the next.
  AnalysisLinePlans plans;
  for (auto _ : state) {
    int best = 0;
    const ImpedanceResult r = onlyLines ? AnalyseBufferLines(*block, 980.0, plans, &best)
                                        : AnalyseBuffer(*block, 980.0, &best);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(best);
    benchmark::ClobberMemory();
  }
  fourier::ReleaseFFTBuffers();
}

// The straightforward transform the butterfly paths replace: the windowed
// block stored, copied in bit-reversed order, then one pass over the data per
// stage with the twiddle rows of each stage kept (cosines and sines apart).
// Built from the same recurrence as the transform.
void SimpleButterflies(double* __restrict re0, double* __restrict im0, const double* __restrict twC,
                       const double* __restrict twW, int half) {
  // The two halves lie one behind the other and m stays below half, so the four data ranges never
  // overlap. The __restrict promise relies on that.
  double* __restrict re1 = re0 + half;
  double* __restrict im1 = im0 + half;
  for (int m = 0; m < half; ++m) {
    // Multiplies the upper element by the twiddle cos + i sin, then stores the difference above
    // and the sum below. The upper element is written first because it still needs the old lower
    // one. With half = 1 the twiddle is 1, and the pair (a, b) becomes (a + b, a - b).
    const double tr = twC[m] * re1[m] - twW[m] * im1[m];
    const double ti = twC[m] * im1[m] + twW[m] * re1[m];
    re1[m] = re0[m] - tr;
    im1[m] = im0[m] - ti;
    re0[m] = re0[m] + tr;
    im0[m] = im0[m] + ti;
  }
}

// Reverses all 32 bits by swapping neighbours, pairs, nibbles, bytes and halves, then shifts the
// result down to the wanted width. With 14 bits, 1 becomes 0x80000000 and then 8192. bits must be
// from 1 to 32, as a shift by 32 is undefined.
uint32_t SimpleReversed(uint32_t r, int bits) {
  r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
  r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
  r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
  r = ((r >> 8) & 0x00FF00FFu) | ((r & 0x00FF00FFu) << 8);
  r = (r >> 16) | (r << 16);
  return r >> (32 - bits);
}

void BM_SimpleLoop(benchmark::State& state) {
  const std::vector<int16_t> samples = Block();
  const std::vector<double> window = Blackman();
  std::vector<double> windowed(kN), re(kN), im(kN), twC(kN), twW(kN);
  const int bits = fourier::NumberOfBitsNeeded(kN);
  // The rows of all stages share one array, the row of a stage starting at half - 1: index 0 for
  // half 1, 1 to 2 for half 2, 3 to 6 for half 4. Together they take kN - 1 entries.
  for (int size = 2; size <= kN; size *= 2) {
    const int half = size / 2;
    const double delta = 2 * std::numbers::pi / size;
    const double s2 = std::sin(delta / 2.0);
    // alpha is 1 - cos(delta) written as 2 sin²(delta / 2), which keeps its precision when delta
    // is tiny and the cosine is almost 1.
    const double alpha = 2.0 * s2 * s2;
    const double beta = std::sin(delta);
    double c = 1.0, w = 0.0;
    for (int m = 0; m < half; ++m) {
      twC[half - 1 + m] = c;
      twW[half - 1 + m] = w;
      // Turns (c, w) by delta. Both updates need the old c, so its change waits in t until w is
      // done. For size 4, alpha and beta are 1, and (1, 0) turns into (0, 1).
      const double t = alpha * c + beta * w;
      w = w - (alpha * w - beta * c);
      c = c - t;
    }
  }
  for (auto _ : state) {
    // The windowing is timed here and in the FFTW loops, because WindowFFT does it within its own
    // call.
    for (int i = 0; i < kN; ++i) windowed[i] = window[i] * samples[i];
    for (int j = 0; j < kN; ++j) {
      re[j] = windowed[SimpleReversed(static_cast<uint32_t>(j), bits)];
      im[j] = 0.0;
    }
    // Fourteen stages, half running from 1 to 8192. Each works in place on the previous stage's
    // result, so their order is fixed.
    for (int half = 1; half < kN; half *= 2) {
      for (int s = 0; s < kN; s += 2 * half) {
        SimpleButterflies(re.data() + s, im.data() + s, twC.data() + half - 1,
                          twW.data() + half - 1, half);
      }
    }
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
}

// FFTW's complex transform of the windowed block (imaginary parts 0), the
// same work WindowFFT does.
void BM_FFTW_complex(benchmark::State& state) {
  const std::vector<int16_t> samples = Block();
  const std::vector<double> window = Blackman();
  fftw_complex* in = fftw_alloc_complex(kN);
  fftw_complex* out = fftw_alloc_complex(kN);
  // FFTW_BACKWARD means a positive exponent, the same sign as the twiddles of BM_SimpleLoop.
  // FFTW_MEASURE overwrites both arrays while it tries out algorithms, so the input may be filled
  // only after planning.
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
    // Paths this CPU lacks are not registered at all, which keeps their skip errors out of the
    // report.
    if (!fourier::HasButterflyPath(path)) continue;
    benchmark::RegisterBenchmark((std::string("BM_WindowFFT/") + PathName(path)).c_str(),
                                 BM_WindowFFT, path)
        ->Unit(benchmark::kMicrosecond);
  }
  for (fourier::ButterflyPath path : {fourier::ButterflyPath::kAvx2, fourier::ButterflyPath::kSse2,
                                      fourier::ButterflyPath::kPlain}) {
    if (!fourier::HasButterflyPath(path)) continue;
    for (int32_t count : {1, 41}) {
      benchmark::RegisterBenchmark(
          (std::string("BM_WindowFFTLines/") + PathName(path) + "/" + std::to_string(count))
              .c_str(),
          BM_WindowFFTLines, path, count)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RegisterBenchmark("BM_AnalyseBlock/whole", BM_AnalyseBlock, false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_AnalyseBlock/lines", BM_AnalyseBlock, true)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_SimpleLoop", BM_SimpleLoop)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FFTW_complex", BM_FFTW_complex)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_FFTW_r2c", BM_FFTW_r2c)->Unit(benchmark::kMicrosecond);

  benchratio::MedianReporter reporter;
  std::vector<benchratio::Ratio> ratios;
  // Lists all three paths whatever the CPU has, so a ratio can name a benchmark that was never
  // registered.
  for (const char* path : {"avx2", "sse2", "plain"}) {
    const std::string name = std::string("BM_WindowFFT/") + path;
    ratios.push_back({name, "BM_FFTW_complex"});
    ratios.push_back({name, "BM_FFTW_r2c"});
  }
  ratios.push_back({"BM_WindowFFT/plain", "BM_SimpleLoop"});
  for (const char* path : {"avx2", "sse2", "plain"}) {
    for (const char* count : {"/1", "/41"}) {
      ratios.push_back(
          {std::string("BM_WindowFFTLines/") + path + count, std::string("BM_WindowFFT/") + path});
    }
  }
  ratios.push_back({"BM_AnalyseBlock/lines", "BM_AnalyseBlock/whole"});
  const int status = benchratio::RunWithRatios(argc, argv, ratios, &reporter);
  // Read after the run, when the benchmarks have put the fastest path back. A filter on the
  // command line may have left its benchmark out, hence the test for a positive time.
  const double fastest =
      reporter.Seconds(std::string("BM_WindowFFT/") + PathName(fourier::ActiveButterflyPath()));
  if (fastest > 0) {
    std::printf("three analysed blocks per buffer: %.3f ms of the 371.5 ms between buffers\n",
                3 * fastest * 1e3);
  }
  return status;
}
