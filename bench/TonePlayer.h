#pragma once
// The playback side of the simulated card: plays a WAV image (once or looped)
// and delivers it as the card's 44100 Hz output stream, resampled (Resampler.h).
// Only the left channel of the image is rendered: it is the output that drives
// the measuring circuit; the right output is not wired to anything.
//
// Not thread-safe: the card calls it under its own lock.

#include <cstddef>
#include <vector>

#include "bench/Resampler.h"
#include "platform/WaveImage.h"

namespace bench {

class TonePlayer {
 public:
  static constexpr double kOutputRate = 44100.0;

  TonePlayer();
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // Starts `image` from its first frame, ending the current sound. The
  // resampler restarts with it, so nothing of the old sound is heard after.
  // Returns false (and plays nothing) when the resampler cannot be set up.
  bool Start(const platform::WaveImage& image, bool loop);
  // Ends the current sound at once; the image is not read again.
  void Stop();

  // Writes the next `n` output samples (full scale = 1); silence when nothing plays.
  void Render(double* out, size_t n);

  // A sound is playing: started, not stopped, and its last frame not yet
  // rendered (in output time; a looped sound never ends).
  bool Playing() const { return rendered_ < endSample_; }
  // Output samples rendered so far (the card's simulated time).
  unsigned long long SamplesRendered() const { return rendered_; }

 private:
  void FillInput();

  platform::WaveImage image_;  // data == nullptr: nothing plays
  bool loop_ = false;
  uint32_t position_ = 0;  // next frame of the image
  Resampler resampler_;
  bool resampling_ = false;    // the image's rate differs from the output rate
  size_t silenceFed_ = 0;      // zero input frames fed after the sound ended
  std::vector<double> input_;  // resampler input, [inPos_, input_.size()) pending
  size_t inPos_ = 0;
  std::vector<double> output_;  // resampled, [outPos_, output_.size()) not yet rendered
  size_t outPos_ = 0;
  std::vector<double> scratch_;
  unsigned long long rendered_ = 0;
  unsigned long long endSample_ = 0;  // output sample at which the sound has ended
};

}  // namespace bench
