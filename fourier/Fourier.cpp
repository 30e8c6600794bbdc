#include "fourier/Fourier.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include <pthread.h>

#include "fourier/Trig.h"

#if defined(__SSE2__) || defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The SSE2 butterflies need the instructions in the baseline (every x86-64,
// a 32-bit build with -msse2); the AVX2 ones are compiled for that CPU only
// and chosen at run time.
#if defined(__SSE2__)
#define ZINTRA_FFT_SSE2 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZINTRA_FFT_AVX2 1
#endif

namespace fourier {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Memory for the transform's work areas that cannot be had ends the program
// with a line that says so: a transform has no way to fail, and a reading
// taken without its factors would be wrong.
[[noreturn]] void OutOfMemory(size_t bytes) {
  std::fprintf(stderr, "out of memory: %zu bytes for the transform\n", bytes);
  std::abort();
}

// A heap array of doubles on a cache-line boundary, so the vector loads of a
// twiddle group never straddle two lines.
class AlignedDoubles {
 public:
  AlignedDoubles() = default;
  explicit AlignedDoubles(size_t n)
      : data_(static_cast<double*>(::operator new(n * sizeof(double), kAlign, std::nothrow))) {
    if (data_ == nullptr) OutOfMemory(n * sizeof(double));
  }
  AlignedDoubles(AlignedDoubles&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  AlignedDoubles& operator=(AlignedDoubles&& other) noexcept {
    if (this != &other) {
      Free();
      data_ = other.data_;
      other.data_ = nullptr;
    }
    return *this;
  }
  AlignedDoubles(const AlignedDoubles&) = delete;
  AlignedDoubles& operator=(const AlignedDoubles&) = delete;
  ~AlignedDoubles() { Free(); }

  double* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  static constexpr std::align_val_t kAlign{64};
  void Free() {
    if (data_ != nullptr) ::operator delete(data_, kAlign);
    data_ = nullptr;
  }
  double* data_ = nullptr;
};

// Everything the transform keeps between calls, per thread (the program
// transforms on one thread; the file analysis on several, each with its own).
struct TransformCache {
  // The work buffer of WindowFFT, grow-only. It holds the window's factors
  // for (factorsLength, factorsKind): the windowed samples themselves go
  // straight into the first stage and are never stored.
  AlignedDoubles windowedInput;
  int32_t windowBufferLength = 0;
  int32_t factorsLength = 0;
  uint8_t factorsKind = kWindowNone;

  // The twiddle factors of every stage for (twiddleLength, twiddleAngle).
  // The stage of half-size h occupies [2h, 4h): groups of kGroup cosines
  // followed by their kGroup sines (fewer for h < kGroup), so one stream of
  // cache lines feeds each stage instead of two that share cache sets.
  AlignedDoubles twiddles;
  int32_t twiddleLength = 0;
  double twiddleAngle = 0.0;

  // The vector path's work area for long transforms (see Place), grow-only.
  AlignedDoubles work;
  int32_t workLength = 0;
};

// Each thread's cache lives on the heap, found through a thread-local pointer
// and deleted by a thread-specific key's destructor when its thread ends. (A
// thread_local object with a destructor would be simpler, but with emulated
// thread-local storage, as the MinGW compilers have, that destructor can run
// after the storage itself has been freed: the Windows file analysis crashed
// at the end of a worker thread.) Should the system have no key left, the
// caches are kept without one: the transforms are the same, only a cache
// outlives its thread.
struct CacheKey {
  pthread_key_t key{};
  bool made = false;
};

const CacheKey& TheCacheKey() {
  static const CacheKey key = [] {
    CacheKey k;
    k.made = pthread_key_create(
                 &k.key, [](void* cache) { delete static_cast<TransformCache*>(cache); }) == 0;
    return k;
  }();
  return key;
}

TransformCache& Cache() {
  thread_local TransformCache* cache = nullptr;
  if (cache == nullptr) {
    cache = new (std::nothrow) TransformCache();
    if (cache == nullptr) OutOfMemory(sizeof(TransformCache));
    const CacheKey& key = TheCacheKey();
    if (key.made) (void)pthread_setspecific(key.key, cache);
  }
  return *cache;
}

constexpr int32_t kGroup = 4;

// Position of factor m's cosine in the stage of half-size h (its sine is
// `group` further on).
inline size_t TwiddleIndex(int64_t h, int64_t m) {
  const int64_t group = h < kGroup ? h : kGroup;
  return static_cast<size_t>(2 * h + (m / group) * 2 * group + m % group);
}

// Works out the twiddle factors of all stages with the rotation recurrence,
// restarted at (1, 0) for each stage. Every block of a stage restarts it at
// (1, 0) too, so each block meets exactly these factors.
void BuildTwiddles(int32_t n, double angle) {
  Cache().twiddles = AlignedDoubles(2 * static_cast<size_t>(n));
  Cache().twiddleLength = n;
  Cache().twiddleAngle = angle;
  double* tw = Cache().twiddles.get();
  for (int64_t size = 2; size <= n; size *= 2) {
    const int64_t half = size / 2;
    const int64_t group = half < kGroup ? half : kGroup;
    const double delta = angle / static_cast<double>(size);
    const double s2 = std::sin(delta / 2.0);
    const double alpha = 2.0 * s2 * s2;
    const double beta = std::sin(delta);
    double c = 1.0;
    double w = 0.0;
    for (int64_t m = 0; m < half; ++m) {
      const size_t at = TwiddleIndex(half, m);
      tw[at] = c;
      tw[at + static_cast<size_t>(group)] = w;
      const double t = alpha * c + beta * w;
      w = w - (alpha * w - beta * c);
      c = c - t;
    }
  }
}

const double* TwiddlesFor(int32_t n, double angle) {
  if (!Cache().twiddles || Cache().twiddleLength != n || !(Cache().twiddleAngle == angle))
    BuildTwiddles(n, angle);
  return Cache().twiddles.get();
}

// One part (real or imaginary) of the work area of an n-point transform:
// n points, a line after every 512, and four lines more so that the parts
// do not start at the same place in the cache either.
size_t WorkPartLength(int32_t n) {
  return static_cast<size_t>(n) + static_cast<size_t>(n / 512) * 8 + 32;
}

double* WorkArea(int32_t n) {
  TransformCache& cache = Cache();
  if (!cache.work || cache.workLength < n) {
    cache.work = AlignedDoubles(2 * WorkPartLength(n));
    cache.workLength = n;
  }
  return cache.work.get();
}

double WindowFactor(uint8_t kind, int32_t i, int32_t n) {
  const double di = static_cast<double>(i);
  const double dn = static_cast<double>(n);
  // Periodic windows (denominator n): the block is one period of a repeating
  // signal, so the window must be too.
  switch (kind) {
    case kWindowHamming:
      return 0.54 - 0.46 * Cos(kTwoPi * di / dn);
    case kWindowBlackman:
      return 0.42 - 0.5 * Cos(kTwoPi * di / dn) + 0.08 * Cos(2.0 * kTwoPi * di / dn);
    default:
      return 1.0;
  }
}

// One butterfly exactly as the transform defines it: (j, k) with twiddle (c, w).
inline void Butterfly(double& rj, double& ij, double& rk, double& ik, double c, double w) {
  const double tr = c * rk - w * ik;
  const double ti = c * ik + w * rk;
  rk = rj - tr;
  ik = ij - ti;
  rj = rj + tr;
  ij = ij + ti;
}

inline uint32_t Reversed(uint32_t r, int32_t bits) {
  r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
  r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
  r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
  r = ((r >> 8) & 0x00FF00FFu) | ((r & 0x00FF00FFu) << 8);
  r = (r >> 16) | (r << 16);
  return r >> (32 - bits);
}

// Where the transform's inputs come from: doubles, 16-bit samples, or
// samples times the window's factors.
struct DoubleSource {
  const double* values;
  double operator()(uint32_t i) const { return values[i]; }
};

struct SampleSource {
  const int16_t* samples;
  double operator()(uint32_t i) const { return static_cast<double>(samples[i]); }
};

struct WindowedSource {
  const int16_t* samples;
  const double* factors;
  double operator()(uint32_t i) const { return factors[i] * static_cast<double>(samples[i]); }
};

// The bit-reversed copy together with the first two stages, in registers.
// Output j takes input Reversed(j); the copied imaginary parts are 0 and the
// first twiddle of every block is exactly (1, 0). The butterflies are spelt
// out with those values, so the compiler drops only what is exact for every
// input (x * 1, x - 0) and each line is the same bit for bit as a copy
// followed by two in-place stages. `load(i)` gives input i.
template <typename Load>
inline void CopyAndFirstStages(int32_t n, const double* tw, Load load, double* re, double* im) {
  const int32_t bits = NumberOfBitsNeeded(n);
  if (n == 2) {
    double r0 = load(0), i0 = 0.0, r1 = load(1), i1 = 0.0;
    Butterfly(r0, i0, r1, i1, 1.0, 0.0);
    re[0] = r0, im[0] = i0, re[1] = r1, im[1] = i1;
    return;
  }
  // Outputs j..j+3 (j a multiple of 4) come from inputs r, r + n/2, r + n/4
  // and r + 3n/4, where r is j reversed.
  const uint32_t quarter = static_cast<uint32_t>(n) / 4;
  const double c1 = tw[TwiddleIndex(2, 1)];
  const double w1 = tw[TwiddleIndex(2, 1) + 2];
  for (uint32_t j = 0; j < static_cast<uint32_t>(n); j += 4) {
    const uint32_t r = Reversed(j, bits);
    double r0 = load(r), r1 = load(r + 2 * quarter), r2 = load(r + quarter),
           r3 = load(r + 3 * quarter);
    double i0 = 0.0, i1 = 0.0, i2 = 0.0, i3 = 0.0;
    Butterfly(r0, i0, r1, i1, 1.0, 0.0);
    Butterfly(r2, i2, r3, i3, 1.0, 0.0);
    Butterfly(r0, i0, r2, i2, 1.0, 0.0);
    Butterfly(r1, i1, r3, i3, c1, w1);
    re[j] = r0, re[j + 1] = r1, re[j + 2] = r2, re[j + 3] = r3;
    im[j] = i0, im[j + 1] = i1, im[j + 2] = i2, im[j + 3] = i3;
  }
}

// Where point p lives in the vector path's work area: after every 512 points
// (4 KB of each part) one cache line is left unused, so the points a stage
// pair combines, a power of two apart, fall in different cache sets instead
// of all in one, whatever the caller's arrays are. Unpadded: p itself.
template <bool kPadded>
inline int64_t Place(int64_t p) {
  return kPadded ? p + ((p >> 9) << 3) : p;
}

// From this length on the AVX2 path works in a padded area of its own (see
// Place); shorter blocks fit in the first-level cache whatever their layout.
constexpr int64_t kPaddedFrom = 1024;

// ---- The plain butterflies, the reference of the others: in portable C++,
// stages in pairs as described below for the vector ones, one point at a time.
// The rows of a block are handed over as pointers that never overlap (nor the
// twiddles), so the compiler may work on several points of a group at once
// with whatever vectors the target has; each point still gets exactly the
// operations of Butterfly, in its order.

void PlainBlock(int64_t h, const double* __restrict tw, double* __restrict ra,
                double* __restrict ia, double* __restrict rb, double* __restrict ib) {
  for (int64_t g = 0; g < h; g += kGroup) {
    const double* __restrict t = tw + TwiddleIndex(h, g);
    for (int64_t q = 0; q < kGroup; ++q) {
      const int64_t m = g + q;
      Butterfly(ra[m], ia[m], rb[m], ib[m], t[q], t[q + kGroup]);
    }
  }
}

void PlainStage(int64_t n, int64_t h, const double* tw, double* re, double* im) {
  for (int64_t s = 0; s < n; s += 2 * h) PlainBlock(h, tw, re + s, im + s, re + s + h, im + s + h);
}

void PlainBlockPair(int64_t h, const double* __restrict tw, double* __restrict ra,
                    double* __restrict ia, double* __restrict rb, double* __restrict ib,
                    double* __restrict rc, double* __restrict ic, double* __restrict rd,
                    double* __restrict id) {
  for (int64_t g = 0; g < h; g += kGroup) {
    const double* __restrict t1 = tw + TwiddleIndex(h, g);
    const double* __restrict t2 = tw + TwiddleIndex(2 * h, g);
    const double* __restrict t3 = tw + TwiddleIndex(2 * h, g + h);
    for (int64_t q = 0; q < kGroup; ++q) {
      const int64_t m = g + q;
      double a_re = ra[m], a_im = ia[m], b_re = rb[m], b_im = ib[m];
      double c_re = rc[m], c_im = ic[m], d_re = rd[m], d_im = id[m];
      Butterfly(a_re, a_im, b_re, b_im, t1[q], t1[q + kGroup]);
      Butterfly(c_re, c_im, d_re, d_im, t1[q], t1[q + kGroup]);
      Butterfly(a_re, a_im, c_re, c_im, t2[q], t2[q + kGroup]);
      Butterfly(b_re, b_im, d_re, d_im, t3[q], t3[q + kGroup]);
      ra[m] = a_re, ia[m] = a_im, rb[m] = b_re, ib[m] = b_im;
      rc[m] = c_re, ic[m] = c_im, rd[m] = d_re, id[m] = d_im;
    }
  }
}

void PlainStagePair(int64_t n, int64_t h, const double* tw, double* re, double* im) {
  for (int64_t s = 0; s < n; s += 4 * h) {
    PlainBlockPair(h, tw, re + s, im + s, re + s + h, im + s + h, re + s + 2 * h, im + s + 2 * h,
                   re + s + 3 * h, im + s + 3 * h);
  }
}

void PlainStages(int64_t n, const double* tw, double* re, double* im) {
  int64_t h = 4;
  // Stages h = 4 .. n/2; an odd count leaves the first one on its own.
  if (NumberOfBitsNeeded(static_cast<int32_t>(n)) % 2 == 1 && h < n) {
    PlainStage(n, h, tw, re, im);
    h *= 2;
  }
  for (; h < n; h *= 4) PlainStagePair(n, h, tw, re, im);
}

// ---- Vector butterflies. Each lane does the plain butterfly's operations in
// the same order (multiplies, then the subtraction or addition; never fused),
// so every lane's result is the plain one bit for bit. Stages go in pairs
// (h, 2h): the four points j, j + h, j + 2h, j + 3h of a block of 4h only
// meet each other in those two stages, so they stay in registers between
// them and the data is walked half as often.

#if defined(ZINTRA_FFT_SSE2)

struct Sse2Point {
  __m128d re, im;
};

inline Sse2Point Sse2Load(const double* re, const double* im, int64_t at) {
  return {_mm_loadu_pd(re + at), _mm_loadu_pd(im + at)};
}

inline void Sse2Store(double* re, double* im, int64_t at, Sse2Point p) {
  _mm_storeu_pd(re + at, p.re);
  _mm_storeu_pd(im + at, p.im);
}

inline void Sse2Butterfly(Sse2Point& j, Sse2Point& k, __m128d c, __m128d w) {
  const __m128d tr = _mm_sub_pd(_mm_mul_pd(c, k.re), _mm_mul_pd(w, k.im));
  const __m128d ti = _mm_add_pd(_mm_mul_pd(c, k.im), _mm_mul_pd(w, k.re));
  k.re = _mm_sub_pd(j.re, tr);
  k.im = _mm_sub_pd(j.im, ti);
  j.re = _mm_add_pd(j.re, tr);
  j.im = _mm_add_pd(j.im, ti);
}

void Sse2Stage(int64_t n, int64_t h, const double* tw, double* re, double* im) {
  for (int64_t s = 0; s < n; s += 2 * h) {
    for (int64_t m = 0; m < h; m += 2) {
      const size_t t = TwiddleIndex(h, m);
      const __m128d c = _mm_load_pd(tw + t), w = _mm_load_pd(tw + t + kGroup);
      Sse2Point a = Sse2Load(re, im, s + m), b = Sse2Load(re, im, s + m + h);
      Sse2Butterfly(a, b, c, w);
      Sse2Store(re, im, s + m, a);
      Sse2Store(re, im, s + m + h, b);
    }
  }
}

void Sse2StagePair(int64_t n, int64_t h, const double* tw, double* re, double* im) {
  for (int64_t s = 0; s < n; s += 4 * h) {
    for (int64_t m = 0; m < h; m += 2) {
      const size_t t1 = TwiddleIndex(h, m), t2 = TwiddleIndex(2 * h, m),
                   t3 = TwiddleIndex(2 * h, m + h);
      const int64_t at = s + m;
      Sse2Point a = Sse2Load(re, im, at), b = Sse2Load(re, im, at + h),
                c = Sse2Load(re, im, at + 2 * h), d = Sse2Load(re, im, at + 3 * h);
      const __m128d c1 = _mm_load_pd(tw + t1), w1 = _mm_load_pd(tw + t1 + kGroup);
      Sse2Butterfly(a, b, c1, w1);
      Sse2Butterfly(c, d, c1, w1);
      Sse2Butterfly(a, c, _mm_load_pd(tw + t2), _mm_load_pd(tw + t2 + kGroup));
      Sse2Butterfly(b, d, _mm_load_pd(tw + t3), _mm_load_pd(tw + t3 + kGroup));
      Sse2Store(re, im, at, a);
      Sse2Store(re, im, at + h, b);
      Sse2Store(re, im, at + 2 * h, c);
      Sse2Store(re, im, at + 3 * h, d);
    }
  }
}

void Sse2Stages(int64_t n, const double* tw, double* re, double* im) {
  int64_t h = 4;
  // Stages h = 4 .. n/2; an odd count leaves the first one on its own.
  if (NumberOfBitsNeeded(static_cast<int32_t>(n)) % 2 == 1 && h < n) {
    Sse2Stage(n, h, tw, re, im);
    h *= 2;
  }
  for (; h < n; h *= 4) Sse2StagePair(n, h, tw, re, im);
}

#endif  // ZINTRA_FFT_SSE2

#if defined(ZINTRA_FFT_AVX2)

#define ZINTRA_AVX2 __attribute__((target("avx2")))

struct Avx2Point {
  __m256d re, im;
};

ZINTRA_AVX2 inline Avx2Point Avx2Load(const double* re, const double* im, int64_t at) {
  return {_mm256_loadu_pd(re + at), _mm256_loadu_pd(im + at)};
}

ZINTRA_AVX2 inline void Avx2Store(double* re, double* im, int64_t at, Avx2Point p) {
  _mm256_storeu_pd(re + at, p.re);
  _mm256_storeu_pd(im + at, p.im);
}

ZINTRA_AVX2 inline void Avx2Butterfly(Avx2Point& j, Avx2Point& k, __m256d c, __m256d w) {
  const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(c, k.re), _mm256_mul_pd(w, k.im));
  const __m256d ti = _mm256_add_pd(_mm256_mul_pd(c, k.im), _mm256_mul_pd(w, k.re));
  k.re = _mm256_sub_pd(j.re, tr);
  k.im = _mm256_sub_pd(j.im, ti);
  j.re = _mm256_add_pd(j.re, tr);
  j.im = _mm256_add_pd(j.im, ti);
}

template <bool kPadded>
ZINTRA_AVX2 void Avx2Stage(int64_t n, int64_t h, const double* tw, double* re, double* im) {
  for (int64_t s = 0; s < n; s += 2 * h) {
    for (int64_t m = 0; m < h; m += 4) {
      const size_t t = TwiddleIndex(h, m);
      const __m256d c = _mm256_load_pd(tw + t), w = _mm256_load_pd(tw + t + kGroup);
      const int64_t at = Place<kPadded>(s + m), bt = Place<kPadded>(s + m + h);
      Avx2Point a = Avx2Load(re, im, at), b = Avx2Load(re, im, bt);
      Avx2Butterfly(a, b, c, w);
      Avx2Store(re, im, at, a);
      Avx2Store(re, im, bt, b);
    }
  }
}

// Stages h and 2h, from (inRe, inIm) laid out as kIn says to (outRe, outIm)
// laid out as kOut says; the two may be the same arrays.
template <bool kIn, bool kOut>
ZINTRA_AVX2 void Avx2PairInto(int64_t n, int64_t h, const double* tw, const double* inRe,
                              const double* inIm, double* outRe, double* outIm) {
  for (int64_t s = 0; s < n; s += 4 * h) {
    for (int64_t m = 0; m < h; m += 4) {
      const size_t t1 = TwiddleIndex(h, m), t2 = TwiddleIndex(2 * h, m),
                   t3 = TwiddleIndex(2 * h, m + h);
      const int64_t at = s + m;
      Avx2Point a = Avx2Load(inRe, inIm, Place<kIn>(at)),
                b = Avx2Load(inRe, inIm, Place<kIn>(at + h)),
                c = Avx2Load(inRe, inIm, Place<kIn>(at + 2 * h)),
                d = Avx2Load(inRe, inIm, Place<kIn>(at + 3 * h));
      const __m256d c1 = _mm256_load_pd(tw + t1), w1 = _mm256_load_pd(tw + t1 + kGroup);
      Avx2Butterfly(a, b, c1, w1);
      Avx2Butterfly(c, d, c1, w1);
      Avx2Butterfly(a, c, _mm256_load_pd(tw + t2), _mm256_load_pd(tw + t2 + kGroup));
      Avx2Butterfly(b, d, _mm256_load_pd(tw + t3), _mm256_load_pd(tw + t3 + kGroup));
      Avx2Store(outRe, outIm, Place<kOut>(at), a);
      Avx2Store(outRe, outIm, Place<kOut>(at + h), b);
      Avx2Store(outRe, outIm, Place<kOut>(at + 2 * h), c);
      Avx2Store(outRe, outIm, Place<kOut>(at + 3 * h), d);
    }
  }
}

template <bool kPadded>
ZINTRA_AVX2 void Avx2StagePair(int64_t n, int64_t h, const double* tw, double* re, double* im) {
  Avx2PairInto<kPadded, kPadded>(n, h, tw, re, im, re, im);
}

ZINTRA_AVX2 void Avx2Stages(int64_t n, const double* tw, double* re, double* im) {
  int64_t h = 4;
  // Stages h = 4 .. n/2; an odd count leaves the first one on its own.
  if (NumberOfBitsNeeded(static_cast<int32_t>(n)) % 2 == 1 && h < n) {
    Avx2Stage<false>(n, h, tw, re, im);
    h *= 2;
  }
  for (; h < n; h *= 4) Avx2StagePair<false>(n, h, tw, re, im);
}

// Stages h = 4 .. n/2 (n > kPaddedFrom) in the padded work area; the last
// pair writes the result to out.
ZINTRA_AVX2 void Avx2PaddedStages(int64_t n, const double* tw, double* workRe, double* workIm,
                                  double* outRe, double* outIm) {
  int64_t h = 4;
  if (NumberOfBitsNeeded(static_cast<int32_t>(n)) % 2 == 1) {
    Avx2Stage<true>(n, h, tw, workRe, workIm);
    h *= 2;
  }
  for (; 4 * h < n; h *= 4) Avx2StagePair<true>(n, h, tw, workRe, workIm);
  Avx2PairInto<true, false>(n, h, tw, workRe, workIm, outRe, outIm);
}

// The bit-reversed copy and the first two stages as CopyAndFirstStages does
// them, four blocks of four outputs at once. The four inputs of the outputs
// j..j+3 are i, i + n/2, i + n/4 and i + 3n/4 for i = j reversed (i < n/4),
// so lane L of a vector works on i + L and four consecutive i are plain
// loads; a transpose then gives each lane's four outputs, stored at i + L
// reversed. The butterflies are Butterfly's on each lane, with the same
// (1, 0) twiddles and zero imaginary parts, so every output is the same.
// Inputs i .. i + 3.
ZINTRA_AVX2 inline __m256d Avx2Inputs(const DoubleSource& from, uint32_t i) {
  return _mm256_loadu_pd(from.values + i);
}

ZINTRA_AVX2 inline __m256d Avx2Widened(const int16_t* samples) {
  const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples));
  return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(four));
}

ZINTRA_AVX2 inline __m256d Avx2Inputs(const SampleSource& from, uint32_t i) {
  return Avx2Widened(from.samples + i);
}

ZINTRA_AVX2 inline __m256d Avx2Inputs(const WindowedSource& from, uint32_t i) {
  return _mm256_mul_pd(_mm256_loadu_pd(from.factors + i), Avx2Widened(from.samples + i));
}

// Rows a, b, c, d become columns.
ZINTRA_AVX2 inline void Avx2Transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d) {
  const __m256d ab0 = _mm256_unpacklo_pd(a, b), ab1 = _mm256_unpackhi_pd(a, b);
  const __m256d cd0 = _mm256_unpacklo_pd(c, d), cd1 = _mm256_unpackhi_pd(c, d);
  a = _mm256_permute2f128_pd(ab0, cd0, 0x20);
  b = _mm256_permute2f128_pd(ab1, cd1, 0x20);
  c = _mm256_permute2f128_pd(ab0, cd0, 0x31);
  d = _mm256_permute2f128_pd(ab1, cd1, 0x31);
}

// Inputs i .. i + 3 (and their partners a quarter, a half and three quarters
// on) through the first two stages, transposed: lane L of the result holds
// the four outputs of input i + L, which belong at Reversed(i + L).
template <typename Source>
ZINTRA_AVX2 inline void Avx2FourBlocks(uint32_t quarter, __m256d c1, __m256d w1, const Source& from,
                                       uint32_t i, Avx2Point lane[4]) {
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  Avx2Point p0{Avx2Inputs(from, i), zero}, p1{Avx2Inputs(from, i + 2 * quarter), zero};
  Avx2Point p2{Avx2Inputs(from, i + quarter), zero}, p3{Avx2Inputs(from, i + 3 * quarter), zero};
  Avx2Butterfly(p0, p1, one, zero);
  Avx2Butterfly(p2, p3, one, zero);
  Avx2Butterfly(p0, p2, one, zero);
  Avx2Butterfly(p1, p3, c1, w1);
  Avx2Transpose(p0.re, p1.re, p2.re, p3.re);
  Avx2Transpose(p0.im, p1.im, p2.im, p3.im);
  lane[0] = p0, lane[1] = p1, lane[2] = p2, lane[3] = p3;
}

// n >= 16. Taken in input order, the outputs' places jump by powers of two
// that all fall in the same cache sets, and each line of the output would be
// fetched and evicted twice, half written each time. So the inputs go in
// tiles: with i = a * n/16 + 4m + l (a, l < 4), lane l's outputs for the
// four values of a are 16 consecutive doubles (4 * reversed(a) apart), so a
// tile of four vectors writes four whole runs of two cache lines each, and
// consecutive m read each input stream in order.
template <bool kPadded, typename Source>
ZINTRA_AVX2 void Avx2FirstStages(int32_t n, const double* tw, const Source& from, double* re,
                                 double* im) {
  const int32_t bits = NumberOfBitsNeeded(n);
  const uint32_t quarter = static_cast<uint32_t>(n) / 4;
  const __m256d c1 = _mm256_set1_pd(tw[TwiddleIndex(2, 1)]);
  const __m256d w1 = _mm256_set1_pd(tw[TwiddleIndex(2, 1) + 2]);
  Avx2Point lane[4];
  if (n < 64) {
    for (uint32_t i = 0; i < quarter; i += 4) {
      Avx2FourBlocks(quarter, c1, w1, from, i, lane);
      for (uint32_t l = 0; l < 4; ++l) {
        Avx2Store(re, im, Place<kPadded>(Reversed(i + l, bits)), lane[l]);
      }
    }
    return;
  }
  const uint32_t sixteenth = quarter / 4;
  for (uint32_t m = 0; m < sixteenth; m += 4) {
    for (uint32_t a = 0; a < 4; ++a) {
      const uint32_t i = a * sixteenth + m;
      Avx2FourBlocks(quarter, c1, w1, from, i, lane);
      for (uint32_t l = 0; l < 4; ++l) {
        Avx2Store(re, im, Place<kPadded>(Reversed(i + l, bits)), lane[l]);
      }
    }
  }
}

#endif  // ZINTRA_FFT_AVX2

ButterflyPath DetectPath() {
#if defined(ZINTRA_FFT_AVX2)
  if (__builtin_cpu_supports("avx2")) return ButterflyPath::kAvx2;
#endif
#if defined(ZINTRA_FFT_SSE2)
  return ButterflyPath::kSse2;
#else
  return ButterflyPath::kPlain;
#endif
}

std::atomic<ButterflyPath>& SelectedPath() {
  static std::atomic<ButterflyPath> path{DetectPath()};
  return path;
}

// Stages h = 4 .. n/2 on the chosen path; n >= 4.
void LaterStages(ButterflyPath path, int64_t n, const double* tw, double* re, double* im) {
  switch (path) {
#if defined(ZINTRA_FFT_AVX2)
    case ButterflyPath::kAvx2:
      Avx2Stages(n, tw, re, im);
      return;
#endif
#if defined(ZINTRA_FFT_SSE2)
    case ButterflyPath::kSse2:
      Sse2Stages(n, tw, re, im);
      return;
#endif
    default:
      PlainStages(n, tw, re, im);
      return;
  }
}

// The transform of a valid length.
template <typename Source>
void Transform(int32_t n, double angle, const Source& from, double* outRe, double* outIm) {
  const double* tw = TwiddlesFor(n, angle);
  const ButterflyPath path = SelectedPath().load(std::memory_order_relaxed);
#if defined(ZINTRA_FFT_AVX2)
  if (path == ButterflyPath::kAvx2 && n > kPaddedFrom) {
    double* workRe = WorkArea(n);
    double* workIm = workRe + WorkPartLength(n);
    Avx2FirstStages<true>(n, tw, from, workRe, workIm);
    Avx2PaddedStages(n, tw, workRe, workIm, outRe, outIm);
    return;
  }
  if (path == ButterflyPath::kAvx2 && n >= 16) {
    Avx2FirstStages<false>(n, tw, from, outRe, outIm);
  } else {
    CopyAndFirstStages(n, tw, from, outRe, outIm);
  }
#else
  CopyAndFirstStages(n, tw, from, outRe, outIm);
#endif
  if (n > 4) LaterStages(path, n, tw, outRe, outIm);
}

// The first two stages and the bit-reversed copy on the chosen path, in the
// layout kPadded says (padded only on the AVX2 path).
template <bool kPadded, typename Source>
void FirstStages(ButterflyPath path, int32_t n, const double* tw, const Source& from, double* re,
                 double* im) {
#if defined(ZINTRA_FFT_AVX2)
  if (path == ButterflyPath::kAvx2 && n >= 16) {
    Avx2FirstStages<kPadded>(n, tw, from, re, im);
    return;
  }
#endif
  (void)path;
  CopyAndFirstStages(n, tw, from, re, im);
}

// The whole stages of half-size h, and 2h when `pair`, on the chosen path
// (4 <= h, and 2h < n for a pair).
template <bool kPadded>
void WholeStages(ButterflyPath path, int64_t n, int64_t h, bool pair, const double* tw, double* re,
                 double* im) {
  switch (path) {
#if defined(ZINTRA_FFT_AVX2)
    case ButterflyPath::kAvx2:
      if (pair) {
        Avx2StagePair<kPadded>(n, h, tw, re, im);
      } else {
        Avx2Stage<kPadded>(n, h, tw, re, im);
      }
      return;
#endif
#if defined(ZINTRA_FFT_SSE2)
    case ButterflyPath::kSse2:
      if (pair) {
        Sse2StagePair(n, h, tw, re, im);
      } else {
        Sse2Stage(n, h, tw, re, im);
      }
      return;
#endif
    default:
      if (pair) {
        PlainStagePair(n, h, tw, re, im);
      } else {
        PlainStage(n, h, tw, re, im);
      }
      return;
  }
}

// Only the listed butterflies of the stage of half-size h, in every block, and
// of each only the outputs that are used; each output gets exactly the
// operations of Butterfly.
template <bool kPadded>
void PartialStage(int64_t n, int64_t h, const double* tw, const uint32_t* begin,
                  const uint32_t* end, double* re, double* im) {
  const int64_t group = h < kGroup ? h : kGroup;
  for (const uint32_t* e = begin; e != end; ++e) {
    const int64_t m = static_cast<int64_t>(*e >> 2);
    const size_t t = TwiddleIndex(h, m);
    const double c = tw[t];
    const double w = tw[t + static_cast<size_t>(group)];
    const bool low = (*e & LinePlan::kLow) != 0;
    const bool high = (*e & LinePlan::kHigh) != 0;
    for (int64_t s = m; s < n; s += 2 * h) {
      const int64_t a = Place<kPadded>(s);
      const int64_t b = Place<kPadded>(s + h);
      const double tr = c * re[b] - w * im[b];
      const double ti = c * im[b] + w * re[b];
      if (high) {
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
      }
      if (low) {
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
      }
    }
  }
}

// A stage with more than this share of its butterflies (one in kWholeShare)
// runs whole on the path: the left-out butterflies cost less than picking
// out the others one at a time.
constexpr int64_t kWholeShare = 4;

bool RunsWhole(const LinePlan& plan, int32_t stage, int64_t h) {
  return (plan.StageEnd(stage) - plan.StageBegin(stage)) * kWholeShare > h;
}

// The plan's lines of the transform of a valid length: the copy and the first
// two stages whole, then each later stage whole (two at a time where two
// follow each other) or only its listed butterflies. The places no wanted line
// depends on may hold anything after a partial stage, but nothing wanted is
// ever computed from them.
template <bool kPadded, typename Source>
void LinesIn(const LinePlan& plan, ButterflyPath path, const double* tw, const Source& from,
             double* re, double* im, double* outRe, double* outIm) {
  const int32_t n = plan.length();
  FirstStages<kPadded>(path, n, tw, from, re, im);
  int32_t stage = 0;
  for (int64_t h = 4; h < n;) {
    if (!RunsWhole(plan, stage, h)) {
      PartialStage<kPadded>(n, h, tw, plan.StageBegin(stage), plan.StageEnd(stage), re, im);
      h *= 2, ++stage;
    } else if (2 * h < n && RunsWhole(plan, stage + 1, 2 * h)) {
      WholeStages<kPadded>(path, n, h, true, tw, re, im);
      h *= 4, stage += 2;
    } else {
      WholeStages<kPadded>(path, n, h, false, tw, re, im);
      h *= 2, ++stage;
    }
  }
  for (int32_t k : plan.lines()) {
    outRe[k] = re[Place<kPadded>(k)];
    outIm[k] = im[Place<kPadded>(k)];
  }
}

template <typename Source>
void TransformLines(const LinePlan& plan, double angle, const Source& from, double* outRe,
                    double* outIm) {
  const int32_t n = plan.length();
  if (plan.lines().empty()) return;
  const double* tw = TwiddlesFor(n, angle);
  const ButterflyPath path = SelectedPath().load(std::memory_order_relaxed);
  double* re = WorkArea(n);
  double* im = re + WorkPartLength(n);
  // Long transforms on the AVX2 path work padded, as the whole one does.
  if (path == ButterflyPath::kAvx2 && n > kPaddedFrom) {
    LinesIn<true>(plan, path, tw, from, re, im, outRe, outIm);
  } else {
    LinesIn<false>(plan, path, tw, from, re, im, outRe, outIm);
  }
}

// The lines of a length that is not one: zeros.
bool ZeroLinesIfNotALength(const LinePlan& plan, double* outRe, double* outIm) {
  const int32_t n = plan.length();
  if (IsPowerOfTwo(n) && n >= 2) return false;
  for (int32_t k : plan.lines()) {
    outRe[k] = 0.0;
    outIm[k] = 0.0;
  }
  return true;
}

// The work buffer grows to n doubles (dropping everything else the thread
// keeps) when it is shorter.
void GrowWindowBuffer(int32_t n) {
  if (n > Cache().windowBufferLength) {
    ReleaseFFTBuffers();
    Cache().windowedInput = AlignedDoubles(static_cast<size_t>(n));
    Cache().windowBufferLength = n;
  }
}

// The window's factors of (n, kind) in the work buffer, which holds n;
// nullptr for the rectangular window, which needs none.
const double* WindowFactors(int32_t n, uint8_t kind) {
  if (kind != kWindowHamming && kind != kWindowBlackman) return nullptr;
  double* factors = Cache().windowedInput.get();
  if (Cache().factorsLength != n || Cache().factorsKind != kind) {
    for (int32_t i = 0; i < n; ++i) factors[i] = WindowFactor(kind, i, n);
    Cache().factorsLength = n;
    Cache().factorsKind = kind;
  }
  return factors;
}

bool ZeroIfNotALength(int32_t n, double* outRe, double* outIm) {
  if (IsPowerOfTwo(n) && n >= 2) return false;
  for (int32_t i = 0; i < n; ++i) {
    outRe[i] = 0.0;
    outIm[i] = 0.0;
  }
  return true;
}

}  // namespace

bool IsPowerOfTwo(int32_t n) {
  // Doubling from 2 in 64 bits reaches 2^31 without overflow; 1 is not a
  // transform length.
  int64_t p = 2;
  for (int i = 0; i < 31; ++i) {
    if (n == p) return true;
    p *= 2;
  }
  return false;
}

int32_t NumberOfBitsNeeded(int32_t n) {
  const auto u = static_cast<uint32_t>(n);
  for (int32_t i = 0; i < 32; ++i) {
    if ((u >> i) & 1u) return i;
  }
  return 0;
}

uint32_t ReverseBits(uint32_t index, int32_t bits) {
  uint32_t rev = 0;
  for (int32_t i = 0; i < bits; ++i) {
    rev = (rev << 1) | (index & 1u);
    index >>= 1;
  }
  return rev;
}

void ReleaseFFTBuffers() {
  Cache() = TransformCache{};
}

int32_t WindowBufferLength() {
  return Cache().windowBufferLength;
}

bool HasButterflyPath(ButterflyPath path) {
  switch (path) {
    case ButterflyPath::kPlain:
      return true;
    case ButterflyPath::kSse2:
#if defined(ZINTRA_FFT_SSE2)
      return true;
#else
      return false;
#endif
    case ButterflyPath::kAvx2:
#if defined(ZINTRA_FFT_AVX2)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

ButterflyPath ActiveButterflyPath() {
  return SelectedPath().load();
}

bool UseButterflyPath(ButterflyPath path) {
  if (!HasButterflyPath(path)) return false;
  SelectedPath().store(path);
  return true;
}

void UseFastestButterflyPath() {
  SelectedPath().store(DetectPath());
}

void FFT(int32_t n, const double* input, double angle, double* outRe, double* outIm) {
  if (ZeroIfNotALength(n, outRe, outIm)) return;
  Transform(n, angle, DoubleSource{input}, outRe, outIm);
}

void WindowFFT(int32_t n, uint8_t kind, const int16_t* samples, double* outRe, double* outIm) {
  GrowWindowBuffer(n);
  if (ZeroIfNotALength(n, outRe, outIm)) return;
  const double* factors = WindowFactors(n, kind);
  if (factors == nullptr) {
    Transform(n, kTwoPi, SampleSource{samples}, outRe, outIm);
    return;
  }
  Transform(n, kTwoPi, WindowedSource{samples, factors}, outRe, outIm);
}

LinePlan::LinePlan(int32_t n, const int32_t* lines, int32_t count) : n_(n) {
  for (int32_t i = 0; i < count; ++i) {
    if (lines[i] >= 0 && lines[i] < n) lines_.push_back(lines[i]);
  }
  std::sort(lines_.begin(), lines_.end());
  lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
  starts_.push_back(0);
  if (!IsPowerOfTwo(n)) return;
  // Stage h's outputs that are used are the wanted lines modulo 2h; the
  // butterfly of place m gives m and m + h.
  std::vector<uint32_t> stage;
  for (int64_t h = 4; h < n; h *= 2) {
    stage.clear();
    for (int32_t k : lines_) {
      const auto r = static_cast<uint32_t>(static_cast<int64_t>(k) % (2 * h));
      const uint32_t m = r % static_cast<uint32_t>(h);
      stage.push_back(m << 2 | (r < h ? kLow : kHigh));
    }
    std::sort(stage.begin(), stage.end());
    // Entries of the same place share one butterfly: merge their flags.
    size_t out = 0;
    for (size_t i = 0; i < stage.size(); ++i) {
      if (out > 0 && (stage[out - 1] >> 2) == (stage[i] >> 2)) {
        stage[out - 1] |= stage[i] & 3u;
      } else {
        stage[out++] = stage[i];
      }
    }
    stage.resize(out);
    entries_.insert(entries_.end(), stage.begin(), stage.end());
    starts_.push_back(static_cast<uint32_t>(entries_.size()));
  }
}

void WindowFFTLines(const LinePlan& plan, uint8_t kind, const int16_t* samples, double* outRe,
                    double* outIm) {
  GrowWindowBuffer(plan.length());
  if (ZeroLinesIfNotALength(plan, outRe, outIm)) return;
  const double* factors = WindowFactors(plan.length(), kind);
  if (factors == nullptr) {
    TransformLines(plan, kTwoPi, SampleSource{samples}, outRe, outIm);
    return;
  }
  TransformLines(plan, kTwoPi, WindowedSource{samples, factors}, outRe, outIm);
}

void FFTLines(const LinePlan& plan, const double* input, double angle, double* outRe,
              double* outIm) {
  if (ZeroLinesIfNotALength(plan, outRe, outIm)) return;
  TransformLines(plan, angle, DoubleSource{input}, outRe, outIm);
}

}  // namespace fourier
