/*
 * Streams one channel of doubles through a libsoxr converter, which Reset creates, or merely
 * clears when both rates are unchanged, and Process feeds. Without a successful Reset, Process
 * reports nothing used and nothing made.
 */
#include <soxr.h>

#include "bench/Resampler.h"

namespace bench {

struct Resampler::Impl {
  soxr_t soxr = nullptr;
  double inRate = 0.0;
  double outRate = 0.0;
  ~Impl() {
    if (soxr != nullptr) soxr_delete(soxr);
  }
};

Resampler::Resampler() : impl_(std::make_unique<Impl>()) {}
Resampler::~Resampler() = default;

bool Resampler::Reset(double inRate, double outRate) {
  Impl& s = *impl_;
  if (s.soxr != nullptr && s.inRate == inRate && s.outRate == outRate) {
    soxr_clear(s.soxr);
    return true;
  }
  if (s.soxr != nullptr) soxr_delete(s.soxr);
  // Cleared at once, so that the destructor cannot delete the old converter a second time if the
  // creation below fails.
  s.soxr = nullptr;
  soxr_error_t error = nullptr;
  // With a single channel the interleaved format is a plain array of doubles.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no worker threads
  s.soxr = soxr_create(inRate, outRate, 1, &error, &io, &quality, &runtime);
  if (error != nullptr || s.soxr == nullptr) {
    if (s.soxr != nullptr) soxr_delete(s.soxr);
    s.soxr = nullptr;
    return false;
  }
  s.inRate = inRate;
  s.outRate = outRate;
  return true;
}

void Resampler::Process(const double* in, size_t inCount, size_t& used, double* out, size_t outRoom,
                        size_t& made) {
  used = made = 0;
  if (impl_->soxr == nullptr) return;
  soxr_process(impl_->soxr, in, inCount, &used, out, outRoom, &made);
}

}  // namespace bench
