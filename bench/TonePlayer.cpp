/*
 * Pulls sound through two buffers: FillInput loads input_ with image frames, or zeros after the
 * end, and Render moves them, resampled or copied, into output_ and hands them out. Each buffer is
 * refilled only once used up, so leftovers carry over between Render calls. Neither Start nor Stop
 * resets rendered_, so endSample_ is a point on that running count.
 */
#include "bench/TonePlayer.h"

#include <algorithm>
#include <cmath>

namespace bench {
namespace {

constexpr size_t kInputChunk = 2048;
// Zero frames fed after a sound's end before the resampler's tail counts as
// played out; the HQ filter is far shorter than this.
constexpr size_t kTailFrames = 8192;

}  // namespace

TonePlayer::TonePlayer() {
  input_.reserve(kInputChunk);
  scratch_.resize(kInputChunk * 2 + 64);
}

TonePlayer::~TonePlayer() = default;

bool TonePlayer::Start(const platform::WaveImage& image, bool loop) {
  Stop();
  resampling_ = image.rate != static_cast<uint32_t>(kOutputRate);
  if (resampling_) {
    if (!resampler_.Reset(image.rate, kOutputRate)) return false;
    // Room for one converted chunk and a margin: from 96000 Hz, 941 + 64 = 1005 samples.
    scratch_.resize(static_cast<size_t>(std::ceil(kInputChunk * kOutputRate / image.rate)) + 64);
  }
  image_ = image;
  loop_ = loop;
  position_ = 0;
  silenceFed_ = 0;
  if (image_.frames == 0) image_.data = nullptr;  // nothing to play: ended at once
  // A one-second image ends 44100 samples from now, whatever its rate; a loop gets the largest
  // value, which the count does not reach in practice.
  endSample_ =
      loop && image_.data != nullptr
          ? ~0ull
          : rendered_ + static_cast<unsigned long long>(std::llround(
                            static_cast<double>(image_.frames) * kOutputRate / image_.rate));
  return true;
}

void TonePlayer::Stop() {
  image_ = platform::WaveImage{};
  endSample_ = 0;
  resampling_ = false;
  input_.clear();
  inPos_ = 0;
  output_.clear();
  outPos_ = 0;
}

void TonePlayer::FillInput() {
  input_.clear();
  inPos_ = 0;
  for (size_t i = 0; i < kInputChunk; ++i) {
    if (image_.data == nullptr) {
      input_.push_back(0.0);
      ++silenceFed_;
      continue;
    }
    input_.push_back(image_.Left(position_));
    if (++position_ == image_.frames) {
      if (loop_) {
        position_ = 0;
      } else {
        // Playing stays true until rendered_ reaches endSample_, as the frames read ahead are
        // still to be heard.
        image_.data = nullptr;  // played out: never read again
      }
    }
  }
}

void TonePlayer::Render(double* out, size_t n) {
  // Counts all n up front, silence included, so the card's time also runs on while nothing plays.
  rendered_ += n;
  size_t done = 0;
  while (done < n) {
    if (outPos_ < output_.size()) {
      const size_t take = std::min(n - done, output_.size() - outPos_);
      std::copy_n(output_.begin() + static_cast<std::ptrdiff_t>(outPos_), take, out + done);
      outPos_ += take;
      done += take;
      continue;
    }
    output_.clear();
    outPos_ = 0;
    // Idle only when the image has ended, no input is pending and, if resampling, enough zeros
    // have pushed the filter's tail out.
    const bool idle = image_.data == nullptr && (!resampling_ || silenceFed_ >= kTailFrames) &&
                      inPos_ >= input_.size();
    if (idle) {
      std::fill(out + done, out + n, 0.0);
      return;
    }
    if (inPos_ >= input_.size()) FillInput();
    if (!resampling_) {
      output_.assign(input_.begin() + static_cast<std::ptrdiff_t>(inPos_), input_.end());
      inPos_ = input_.size();
      continue;
    }
    size_t used = 0, made = 0;
    resampler_.Process(input_.data() + inPos_, input_.size() - inPos_, used, scratch_.data(),
                       scratch_.size(), made);
    // Without this exit the loop would never end, since neither buffer would move.
    if (used == 0 && made == 0) {  // the resampler refuses: treat the rest as silence
      std::fill(out + done, out + n, 0.0);
      return;
    }
    // made may be 0 while the filter fills; the loop then simply feeds it more.
    inPos_ += used;
    output_.assign(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(made));
  }
}

}  // namespace bench
