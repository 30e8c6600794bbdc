#pragma once
// The sample-rate converter of the simulated card's playback side: one channel
// of doubles from the image's rate to the card's 44100 Hz. Two builds of the
// same interface: libsoxr's high-quality converter where the library exists
// (SoxrResampler.cpp), a windowed-sinc polyphase filter of our own where it
// does not (PolyphaseResampler.cpp, the Windows build).

#include <cstddef>
#include <memory>

namespace bench {

class Resampler {
 public:
  Resampler();
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Prepares a conversion from `inRate` to `outRate` with no history, keeping
  // the filter when the rates are those of the last call. False when the
  // conversion cannot be set up; Process then makes nothing.
  bool Reset(double inRate, double outRate);
  // Converts up to `inCount` samples into at most `outRoom`; `used` and `made`
  // say how many were taken and written. Both 0: the converter refuses.
  void Process(const double* in, size_t inCount, size_t& used, double* out, size_t outRoom,
               size_t& made);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
