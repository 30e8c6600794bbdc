/*
 * Plays one sound at a time on an ALSA device. PlaySound ends the current sound, turns the image
 * into 16-bit stereo frames, opens and configures the PCM and hands both to a Session. The
 * session's thread then repeats three steps, filling a period, applying the volume and writing it,
 * until the frames run out, a stop arrives or the device fails. callMutex_ puts starts and stops
 * in order, while stateMutex_ covers the short accesses to session_, error_ and last_; where both
 * are held, callMutex_ is taken first.
 */
#include "platform/alsa/AlsaSoundPlayer.h"

#include <soxr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/WaveImage.h"
#include "platform/alsa/AlsaWaveIn.h"

namespace alsa {

using namespace platform;
using namespace std::chrono_literals;

// One sound from start to end: it owns the PCM, the frames and the playback thread. StartSession
// checks ResamplerReady and WakeValid before Launch, because the constructor reports neither
// failure itself. After Launch, pos_, flushed_, framesWritten_ and the two period buffers belong
// to the thread and need no lock.
class AlsaSoundPlayer::Session {
 public:
  Session(PcmHandle pcm, AlsaWaveOut& output, std::vector<int16_t> frames, unsigned imageRate,
          unsigned deviceRate, snd_pcm_uframes_t period, snd_pcm_uframes_t bufferFrames, bool loop,
          bool pace)
      : pcmHandle_(std::move(pcm)),
        pcm_(pcmHandle_.get()),
        output_(output),
        source_(std::move(frames)),
        sourceFrames_(source_.size() / 2),
        deviceRate_(deviceRate),
        period_(period),
        bufferFrames_(bufferFrames),
        loop_(loop),
        pace_(pace),
        mixed_(period * 2),
        out_(period * 2) {
    output_.HoldOpen(true);
    // soxr takes the 16-bit frames directly and returns floats of full scale 1.0, the same scale
    // Produce uses without a resampler. On an error resampler_ stays null, which ResamplerReady
    // tells apart from equal rates.
    if (imageRate != deviceRate) {
      soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
      soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
      soxr_error_t e = nullptr;
      resampler_ = soxr_create(imageRate, deviceRate, 2, &e, &io, &q, nullptr);
      if (e != nullptr) resampler_ = nullptr;
    }
  }

  ~Session() {
    // The thread must be joined first, since it uses the resampler and the PCM. The handle is
    // reset by hand because as a member it would close only after this body, and so after
    // HoldOpen(false).
    Stop();
    if (resampler_ != nullptr) soxr_delete(resampler_);
    pcmHandle_.reset();
    output_.HoldOpen(false);
  }

  bool ResamplerReady(unsigned imageRate) const {
    return imageRate == deviceRate_ || resampler_ != nullptr;
  }
  bool WakeValid() const { return wake_.Valid(); }

  void Launch() {
    thread_ = std::thread([this] { Run(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Stop() {
    // The flag is set before the signal, so a thread woken from a wait finds it at its next check.
    // A session that was never launched has no joinable thread, and Join then does nothing.
    stop_.store(true, std::memory_order_relaxed);
    wake_.Signal();
    Join();
  }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // The ALSA error that ended the sound early, or 0.
  int Failure() const { return failure_.load(std::memory_order_relaxed); }

  PlaybackCounters Counters() const {
    PlaybackCounters c;
    c.framesWritten = written_.load(std::memory_order_relaxed);
    c.underrunsRecovered = underruns_.load(std::memory_order_relaxed);
    c.deviceRate = deviceRate_;
    return c;
  }

 private:
  bool Stopping() const { return stop_.load(std::memory_order_relaxed); }

  // Fills mixed_ with up to one period of the sound at the device rate,
  // as float samples of full scale 1.0. Returns the frames produced; 0 at the end.
  size_t Produce() {
    size_t produced = 0;
    if (resampler_ == nullptr) {
      // A sound of 1000 frames with a period of 480 gives 480, 480, 40 and then 0. Looped, the
      // third period takes the last 40 frames and 440 from the start. The test for sourceFrames_ >
      // 0 keeps an empty looped sound from spinning here for ever.
      while (produced < period_ && (pos_ < sourceFrames_ || (loop_ && sourceFrames_ > 0))) {
        if (pos_ == sourceFrames_) pos_ = 0;
        size_t k = std::min(period_ - produced, sourceFrames_ - pos_);
        const int16_t* s = source_.data() + pos_ * 2;
        float* d = mixed_.data() + produced * 2;
        for (size_t i = 0; i < k * 2; ++i) d[i] = static_cast<float>(s[i]) * (1.0f / 32768.0f);
        pos_ += k;
        produced += k;
      }
      return produced;
    }
    while (produced < period_ && !flushed_) {
      // A loop rewinds before the end is noticed, so soxr sees one endless stream and is not
      // flushed at the seam.
      if (pos_ == sourceFrames_ && loop_ && sourceFrames_ > 0) pos_ = 0;
      size_t idone = 0, odone = 0;
      const bool atEnd = pos_ == sourceFrames_;
      // A null input tells soxr that the sound is over, and it then gives out the frames it still
      // holds back. A call may take input without producing output, so only an empty result after
      // the end sets flushed_.
      soxr_process(resampler_, atEnd ? nullptr : source_.data() + pos_ * 2,
                   atEnd ? 0 : sourceFrames_ - pos_, &idone, mixed_.data() + produced * 2,
                   period_ - produced, &odone);
      pos_ += idone;
      produced += odone;
      if (atEnd && odone == 0) flushed_ = true;
    }
    return produced;
  }

  // The output volume pair, per channel, read once per period.
  void ApplyVolume(size_t frames) {
    // The low 16 bits are the left gain and the high 16 bits the right. For 0x8000FFFF the left
    // channel keeps its level and the right gets 32768/65535, about half: a sample of 1000 comes
    // out as 1000 and 500.
    const uint32_t pair = output_.Volume();
    const float gain[2] = {static_cast<float>(pair & 0xFFFF) / 65535.0f,
                           static_cast<float>(pair >> 16) / 65535.0f};
    for (size_t i = 0; i < frames * 2; ++i) {
      float v = std::nearbyint(mixed_[i] * gain[i & 1] * 32768.0f);
      // Resampling can overshoot full scale, and +1.0 itself would become 32768, one more than 16
      // bits hold.
      v = std::clamp(v, -32768.0f, 32767.0f);
      out_[i] = static_cast<int16_t>(v);
    }
  }

  // Returns false when asked to stop.
  bool Write(size_t frames) {
    size_t offset = 0;
    while (offset < frames) {
      if (Stopping()) return false;
      if (pace_) {
        // With pacing, a period is held back until the wall clock reaches the frames already
        // written. The wait can end early on a stop, so the loop goes round to test Stopping
        // again.
        auto wait = pacer_.UntilDue(framesWritten_);
        if (wait.count() > 0) {
          wake_.Wait(wait);
          continue;
        }
      }
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, out_.data() + offset * 2, frames - offset);
      if (n == -EAGAIN) {
        WaitPcmOrWake(pcm_, wake_, 200);
        continue;
      }
      if (n < 0) {
        // After a recovery the write is tried again from the same offset, so no frame of this
        // period is skipped. Only -EPIPE counts as an underrun; other mended errors are retried
        // uncounted.
        if (RecoverStream(pcm_, static_cast<int>(n)) == 0) {
          if (n == -EPIPE) underruns_.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        // The device is gone; give up on this sound rather than spin, and
        // leave the reason for LastError.
        failure_.store(static_cast<int>(n), std::memory_order_relaxed);
        return false;
      }
      // A write may take fewer frames than offered; the loop sends the rest.
      offset += static_cast<size_t>(n);
      framesWritten_ += static_cast<uint64_t>(n);
      written_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
    return true;
  }

  // Waits until the device has played what it holds (or a stop).
  void AwaitDrain() {
    // The time limit is the length of a full buffer plus one second, so a device that stops
    // advancing cannot hold the thread. With 4800 frames at 48000 per second it is 1100 ms.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(1000 + bufferFrames_ * 1000 / std::max(1u, deviceRate_));
    while (!Stopping() && std::chrono::steady_clock::now() < deadline) {
      snd_pcm_state_t state = snd_pcm_state(pcm_);
      // Once the last frame has played the PCM usually underruns and leaves RUNNING. If it keeps
      // running, free space as large as the whole buffer shows that nothing is queued.
      if (state != SND_PCM_STATE_RUNNING) break;
      snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
      if (avail < 0 || static_cast<snd_pcm_uframes_t>(avail) >= bufferFrames_) break;
      wake_.Wait(5ms);
    }
  }

  void Run() {
    if (pace_) pacer_.Start(deviceRate_);
    bool complete = true;
    for (;;) {
      size_t frames = Produce();
      if (frames == 0) break;
      ApplyVolume(frames);
      if (!Write(frames)) {
        complete = false;
        break;
      }
    }
    if (complete) AwaitDrain();
    // Drop discards whatever is still queued. That cuts a stopped sound short at once, and it is
    // why a complete one goes through AwaitDrain first.
    snd_pcm_drop(pcm_);
    // Pairs with the acquire load in Finished.
    finished_.store(true, std::memory_order_release);
  }

  PcmHandle pcmHandle_;
  // Borrowed from pcmHandle_, which must be declared first because the constructor reads it to set
  // this.
  snd_pcm_t* pcm_;
  AlsaWaveOut& output_;
  std::vector<int16_t> source_;  // the sound, 16-bit stereo at the image's rate
  size_t sourceFrames_;
  unsigned deviceRate_;
  snd_pcm_uframes_t period_;
  snd_pcm_uframes_t bufferFrames_;
  bool loop_;
  bool pace_;
  soxr_t resampler_ = nullptr;
  std::vector<float> mixed_;
  std::vector<int16_t> out_;
  size_t pos_ = 0;
  bool flushed_ = false;
  // The thread's own count for the pacer; written_ carries the same number to readers on other
  // threads.
  uint64_t framesWritten_ = 0;
  WallClockPacer pacer_;
  WakeEvent wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> failure_{0};
  std::atomic<uint64_t> written_{0}, underruns_{0};
  std::thread thread_;
};

AlsaSoundPlayer::AlsaSoundPlayer(PcmSource source, AlsaWaveOut& output)
    : source_(std::move(source)), output_(output) {}

AlsaSoundPlayer::~AlsaSoundPlayer() {
  std::lock_guard lock(callMutex_);
  StopCurrent();
}

// The session is moved out under stateMutex_ but stopped outside it, so Playing, LastError and
// Counters do not block while the thread is joined. The counters are read after the join, when
// they are final, and the PCM is closed before this returns, ahead of the next open.
void AlsaSoundPlayer::StopCurrent() {
  std::unique_ptr<Session> s;
  {
    std::lock_guard lock(stateMutex_);
    s = std::move(session_);
  }
  if (!s) return;
  s->Stop();
  PlaybackCounters c = s->Counters();
  s.reset();
  std::lock_guard lock(stateMutex_);
  last_ = c;
}

namespace {

// The image's frames as 16-bit stereo in `frames`; false with the reason
// when it cannot be played.
bool LoadSound(const void* image, uint32_t flags, WaveImage& wave, std::vector<int16_t>& frames,
               std::string& error) {
  if (!(flags & SND_MEMORY)) {
    error = "only sounds in memory can be played";
    return false;
  }
  if (!ParseWaveImage(image, wave, error)) return false;
  try {
    // Two samples per frame even for a mono image, since the result is stereo.
    frames.reserve(static_cast<size_t>(wave.frames) * 2);
    ToStereo16(wave, frames);
  } catch (const std::bad_alloc&) {
    error = "out of memory for the sound";
    return false;
  }
  return true;
}

// The hardware set-up of a playback PCM: 16-bit stereo, interleaved, the
// image's rate when the device takes it (else the nearest it has: the sound is
// then resampled), whole periods. Never lets alsa-lib convert the rate.
bool ConfigurePlayback(snd_pcm_t* pcm, unsigned imageRate, unsigned& rate,
                       snd_pcm_uframes_t& period, snd_pcm_uframes_t& bufferFrames,
                       std::string& error) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (!SetupStep(snd_pcm_hw_params_any(pcm, hw), "snd_pcm_hw_params_any",
                 "has no usable configuration", error) ||
      !SetupStep(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                 "snd_pcm_hw_params_set_access", "cannot take interleaved frames", error) ||
      !SetupStep(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE),
                 "snd_pcm_hw_params_set_format", "cannot play 16-bit samples", error) ||
      !SetupStep(snd_pcm_hw_params_set_channels(pcm, hw, 2), "snd_pcm_hw_params_set_channels",
                 "cannot play 2 channels", error) ||
      !SetupStep(snd_pcm_hw_params_set_rate_resample(pcm, hw, 0),
                 "snd_pcm_hw_params_set_rate_resample", "refuses the resampling choice", error)) {
    return false;
  }
  rate = imageRate;
  int dir = 0;
  // An image at 44100 on a device that has only 48000 fails the test, rate becomes 48000, and the
  // session then resamples from 44100 to 48000.
  const int err = snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) == 0
                      ? snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)
                      : snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir);
  if (!SetupStep(err, "snd_pcm_hw_params_set_rate", "cannot play at any rate near the sound's",
                 error) ||
      !RequestPeriods(pcm, hw, period, error) ||
      !SetupStep(snd_pcm_hw_params(pcm, hw), "snd_pcm_hw_params", "refuses the configuration",
                 error)) {
    return false;
  }
  snd_pcm_hw_params_get_rate(hw, &rate, &dir);
  snd_pcm_hw_params_get_period_size(hw, &period, &dir);
  bufferFrames = 0;
  snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
  // A period of zero would make Produce return 0 at once and end the sound before it began.
  if (period == 0) period = kPeriodFrames;
  return true;
}

}  // namespace

bool AlsaSoundPlayer::PlaySound(const void* image, uint32_t flags) {
  std::lock_guard serial(callMutex_);
  StopCurrent();
  // A null image only stops the current sound, and that counts as success.
  if (image == nullptr) return true;

  WaveImage wave;
  std::vector<int16_t> frames;
  PcmHandle pcm;
  Stream stream;
  std::string why;
  // The image is loaded first: its rate is needed for the set-up, and a bad image is refused
  // without opening the device.
  if (!LoadSound(image, flags, wave, frames, why) || !OpenStream(wave.rate, pcm, stream, why) ||
      !StartSession(std::move(pcm), std::move(frames), wave.rate, stream, (flags & SND_LOOP) != 0,
                    why)) {
    std::lock_guard lock(stateMutex_);
    error_ = std::move(why);
    return false;
  }
  const bool async = (flags & (SND_ASYNC | SND_LOOP)) != 0;
  if (!async) {
    // The plain pointer stays valid after stateMutex_ is released, because session_ is replaced
    // only under callMutex_, held here until the sound ends. Another PlaySound therefore waits for
    // this sound rather than cutting it off.
    Session* s = nullptr;
    {
      std::lock_guard lock(stateMutex_);
      s = session_.get();
    }
    s->Join();
    StopCurrent();
  }
  return true;
}

bool AlsaSoundPlayer::OpenStream(unsigned imageRate, PcmHandle& pcm, Stream& stream,
                                 std::string& error) {
  const std::string where = "the ALSA playback device \"" + source_.name + "\"";
  const char* call = nullptr;
  if (int err = OpenPcm(source_, SND_PCM_STREAM_PLAYBACK, pcm, &call); err < 0) {
    error = "cannot open " + where + " (" + AlsaReason(call, err) + ")";
    return false;
  }
  if (!ConfigurePlayback(pcm.get(), imageRate, stream.rate, stream.period, stream.bufferFrames,
                         error)) {
    // The set-up reasons are written without a subject, such as "cannot play 2 channels", so the
    // device name goes in front.
    error = where + " " + error;
    return false;
  }
  return true;
}

bool AlsaSoundPlayer::StartSession(PcmHandle pcm, std::vector<int16_t> frames, unsigned imageRate,
                                   const Stream& stream, bool loop, std::string& error) {
  std::unique_ptr<Session> session;
  try {
    session = std::make_unique<Session>(std::move(pcm), output_, std::move(frames), imageRate,
                                        stream.rate, stream.period, stream.bufferFrames, loop,
                                        source_.paceToWallClock);
  } catch (const std::bad_alloc&) {
    error = "out of memory for the sound";
    return false;
  }
  // Each early return destroys the session, which closes the PCM and ends the hold on the output.
  if (!session->ResamplerReady(imageRate)) {
    error = "cannot resample the sound from " + std::to_string(imageRate) + " to " +
            std::to_string(stream.rate) + " frames per second";
    return false;
  }
  if (!session->WakeValid()) {
    error = "cannot create the playback thread's wakeup";
    return false;
  }
  try {
    session->Launch();
  } catch (const std::system_error& e) {
    error = std::string("cannot start the playback thread (") + e.what() + ")";
    return false;
  }
  // The session is published only once its thread runs, so readers never find one that failed to
  // start.
  std::lock_guard lock(stateMutex_);
  error_.clear();
  session_ = std::move(session);
  return true;
}

bool AlsaSoundPlayer::Playing() const {
  std::lock_guard lock(stateMutex_);
  // A background sound that ended by itself keeps its session until the next PlaySound or the
  // destructor, so its failure and counters can still be read.
  return session_ && !session_->Finished();
}

std::string AlsaSoundPlayer::LastError() const {
  std::lock_guard lock(stateMutex_);
  // Only a failed write sets Failure, hence the fixed call name. After a failed PlaySound there is
  // no session and error_ gives the reason.
  if (session_ && session_->Failure() != 0) {
    return "playback on the ALSA device \"" + source_.name + "\" stopped (" +
           AlsaReason("snd_pcm_writei", session_->Failure()) + ")";
  }
  return error_;
}

PlaybackCounters AlsaSoundPlayer::Counters() const {
  std::lock_guard lock(stateMutex_);
  return session_ ? session_->Counters() : last_;
}

}  // namespace alsa
