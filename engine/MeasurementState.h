#pragma once
// The one measurement-state record shared by the buffer cycle and the main
// window's start-up, command and hover handlers. Everything is zero at load;
// FormCreate and FormActivate store the start values. Used on the
// user-interface thread only. Flags are bytes holding 0 or 1.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

inline constexpr int kSampleArrayCapacity = 176401;   // indices 0..176400
inline constexpr int kSpectrumArrayCapacity = 65537;  // indices 0..65536

// CalStep: where the calibration sequence stands. The calibrate command moves
// it 0 -> 1 -> 2 and restarts step 3's run; the buffer cycle moves it 2 -> 3,
// 3 -> 4 and 4 -> 0 at the end of each averaging run.
inline constexpr uint8_t kCalStepNone = 0;      // measuring
inline constexpr uint8_t kCalStepOpenWait = 1;  // asking for open leads
inline constexpr uint8_t kCalStepOpen = 2;      // open leads at LowFrequency
inline constexpr uint8_t kCalStepShortLow =
    3;  // asking for shorted leads, then their run at LowFrequency
inline constexpr uint8_t kCalStepShortHigh = 4;  // shorted leads at HighFrequency

// SampleCounter: what an analysed buffer is used for.
inline constexpr int32_t kSampleCounterUnused = -1;     // the user is changing the leads
inline constexpr int32_t kSampleCounterRunStart = 0;    // 0..9: an averaging run's buffers
inline constexpr int32_t kSampleCounterRunEnd = 10;     // closes the run, its result unused
inline constexpr int32_t kSampleCounterMeasuring = 11;  // results go to the display

// Whether the arrays come from the address sanitizer's allocator, which hands
// out fresh zero pages for blocks this large and checks every access.
#if defined(__SANITIZE_ADDRESS__)
#define ZINTRA_ZEROED_FROM_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZINTRA_ZEROED_FROM_CALLOC 1
#endif
#endif
#if defined(_WIN32)
#define ZINTRA_ZEROED_FROM_CALLOC 1
#endif

// A fixed array of N zeros on pages of its own: the system hands out zero
// pages, so the part that is never written (most of the capacity here) stays
// unmapped and costs no resident memory. On POSIX systems the pages are mapped
// directly: calloc only sometimes leaves them untouched (glibc's threshold for
// mapping a block grows once such a block is freed, and then calloc clears it
// in the heap; the thread sanitizer's calloc always clears). Copies are deep.
// Memory that cannot be had ends the program with a line that says so: no
// holder of the record could measure without its arrays.
template <typename T, size_t N>
class TZeroedArray {
 public:
  TZeroedArray() : data_(Allocate()) {}
  TZeroedArray(const TZeroedArray& other) : data_(Allocate()) {
    std::memcpy(data_, other.data_, N * sizeof(T));
  }
  TZeroedArray& operator=(const TZeroedArray& other) {
    if (this != &other) std::memcpy(data_, other.data_, N * sizeof(T));
    return *this;
  }
  ~TZeroedArray() { Free(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  static constexpr size_t size() { return N; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + N; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + N; }

 private:
  static constexpr size_t kBytes = N * sizeof(T);
  [[noreturn]] static void OutOfMemory() {
    std::fprintf(stderr, "out of memory: %zu bytes for the measurement arrays\n", kBytes);
    std::abort();
  }
#if defined(ZINTRA_ZEROED_FROM_CALLOC)
  static T* Allocate() {
    void* p = std::calloc(N, sizeof(T));
    if (p == nullptr) OutOfMemory();
    return static_cast<T*>(p);
  }
  static void Free(T* p) {
    std::free(p);
  }
#else
  static T* Allocate() {
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) OutOfMemory();
    return static_cast<T*>(p);
  }
  static void Free(T* p) {
    munmap(p, kBytes);
  }
#endif
  T* data_;
};

struct TMeasurementState {
  // Flags
  uint8_t AdjustingLevel = 0;
  uint8_t ResultShown = 0;
  uint8_t Calibrated = 0;
  uint8_t DiagnosticsShown = 0;
  uint8_t FixedLevel = 0;
  // Not the window's: the output level is set from outside (the remote
  // interface's VOLT), and a drive outside the band starts no level search.
  uint8_t LevelHeld = 0;
  uint8_t SoundcardOk = 0;
  uint8_t LevelLow = 0;
  uint8_t LevelOverflow = 0;

  // Counters and small values
  uint8_t CalStep = 0;
  uint8_t LevelStep = 0;
  uint8_t ProgressCount = 0;
  uint8_t DisplayCycle = 0;
  char Mode = 0;
  uint16_t LowFrequency = 0;
  uint16_t HighFrequency = 0;
  uint16_t LevelVolume = 0;
  int32_t SkipBuffers = 0;
  int32_t SampleCounter = 0;
  int32_t SampleRate = 0;
  int32_t BufferBytes = 0;
  uint16_t PeakRight = 0;
  uint16_t PeakLeft = 0;
  double BinWidth = 0.0;
  double OpenResistance = 0.0;
  double ShortResistance = 0.0;
  double OpenCapacitance = 0.0;
  double ShortInductance = 0.0;
  // The four values above as they stood when the running calibration step
  // began: what a refused step puts back.
  double CalibrationBefore[4] = {};
  // Set when a calibration step was refused (its leads were not as asked);
  // whoever keeps calibration values of its own clears it and drops them.
  uint8_t CalibrationRefused = 0;
  double ProgressScale = 0.0;
  std::string VersionText;
  std::string VersionDate;

  // Arrays of the last analysed buffer
  // (zero pages; only the first buffer's worth is ever written)
  TZeroedArray<int16_t, kSampleArrayCapacity> LeftSamples;
  TZeroedArray<int16_t, kSampleArrayCapacity> RightSamples;
  TZeroedArray<int16_t, kSampleArrayCapacity> DiffSamples;
  TZeroedArray<double, kSpectrumArrayCapacity> LeftRe, LeftIm;
  TZeroedArray<double, kSpectrumArrayCapacity> RightRe, RightIm;
  TZeroedArray<double, kSpectrumArrayCapacity> DiffRe, DiffIm;

  // The calibration file, bound to its name at creation.
  std::string CalFile;
};
// The arrays (about 4 MB) live on the heap; the record itself is small.
