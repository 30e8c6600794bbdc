#include "platform/alsa/AlsaWaveIn.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/WaveHeaderRules.h"

namespace alsa {

using namespace platform;
using namespace std::chrono_literals;

namespace {

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

}  // namespace

int RecoverStream(snd_pcm_t* pcm, int err) {
  int r = snd_pcm_recover(pcm, err, 1);
  if (r < 0) return r;
  if (snd_pcm_stream(pcm) == SND_PCM_STREAM_CAPTURE &&
      snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING) {
    r = snd_pcm_start(pcm);
    if (r < 0) return r;
  }
  return 0;
}

class AlsaWaveIn::Stream {
 public:
  Stream(PcmHandle pcm, MessageQueue* owner, unsigned rate, unsigned blockAlign,
         snd_pcm_uframes_t period, bool pace, ResultTexts& texts, std::string name,
         std::shared_ptr<std::atomic<bool>> stalled)
      : pcmHandle_(std::move(pcm)),
        pcm_(pcmHandle_.get()),
        owner_(owner),
        rate_(rate),
        blockAlign_(blockAlign),
        period_(period),
        pace_(pace),
        texts_(texts),
        name_(std::move(name)),
        scratch_(period * blockAlign),
        stalled_(std::move(stalled)) {}

  // The thread goes first; the PCM, the first member, is closed last.
  ~Stream() {
    if (thread_.joinable()) Quit();
    StopWatch();
  }

  void Launch() {
    thread_ = std::thread([this] { Run(); });
    watch_ = std::thread([this] { Watch(); });
  }
  bool WakeValid() const { return wake_.Valid(); }

  HWAVEIN Handle() { return this; }
  snd_pcm_uframes_t Period() const { return period_; }

  MMRESULT Prepare(WaveHeader* h, uint32_t size) {
    std::lock_guard lock(m_);
    return PrepareWaveHeader(h, size);
  }

  MMRESULT Unprepare(WaveHeader* h, uint32_t size) {
    std::lock_guard lock(m_);
    return UnprepareWaveHeader(h, size);
  }

  MMRESULT Add(WaveHeader* h, uint32_t size) {
    std::lock_guard lock(m_);
    if (MMRESULT refused = QueueWaveHeader(h, size, blockAlign_)) return refused;
    h->lpNext = nullptr;
    if (tail_ != nullptr) {
      tail_->lpNext = h;
    } else {
      head_ = h;
    }
    tail_ = h;
    return MMSYSERR_NOERROR;
  }

  MMRESULT StartCommand() { return Command(Cmd::kStart); }
  MMRESULT ResetCommand() { return Command(Cmd::kReset); }
  // False when the capture thread is stuck inside alsa-lib: it cannot be
  // joined, and the stream must be kept (never destroyed) while it may wake.
  bool Quit() {
    Command(Cmd::kQuit);
    StopWatch();
    if (stuck_.load()) {
      thread_.detach();
      return false;
    }
    thread_.join();
    return true;
  }

  CaptureCounters Counters() const {
    CaptureCounters c;
    c.framesCaptured = captured_.load(std::memory_order_relaxed);
    c.framesLost = lost_.load(std::memory_order_relaxed);
    c.overrunsRecovered = overruns_.load(std::memory_order_relaxed);
    c.suspendsRecovered = suspends_.load(std::memory_order_relaxed);
    c.streamFailures = failures_.load(std::memory_order_relaxed);
    return c;
  }

 private:
  enum class Cmd { kStart, kReset, kQuit };

  // Owner side: hands the thread a command and waits until it is done. A
  // thread stuck inside alsa-lib does not take it: the owner then does what a
  // reset does itself (the buffers handed back) and lets the stream go.
  MMRESULT Command(Cmd c) {
    std::lock_guard serial(commandMutex_);
    std::unique_lock lock(m_);
    command_ = c;
    uint64_t mine = ++requested_;
    wake_.Signal();
    while (completed_ < mine) {
      if (stuck_.load()) {
        running_ = false;
        HandBackAll();
        return c == Cmd::kStart ? stuckCode_ : MMSYSERR_NOERROR;
      }
      done_.wait_for(lock, kStuckAfter / 8);
    }
    return commandResult_;
  }

  // Watch thread: a capture thread inside one alsa-lib call for kStuckAfter
  // (a sound server that died can leave its plugin waiting for ever) records
  // no more; the owner is told as for a device that went away.
  void Watch() {
    std::unique_lock lock(watchMutex_);
    while (!watchQuit_) {
      watchWake_.wait_for(lock, kStuckAfter / 8);
      const int64_t since = busySince_.load();
      if (watchQuit_ || since == 0 || stuck_.load()) continue;
      const auto busy = std::chrono::steady_clock::now().time_since_epoch() -
                        std::chrono::steady_clock::duration(since);
      if (busy < kStuckAfter) continue;
      const MMRESULT code = texts_.Record(
          Failure::kStopped, "recording on the ALSA device " + Quoted(name_) + " stopped (" +
                                 busyCall_.load() + " has not returned for " +
                                 std::to_string(kStuckAfter.count() / 1000) + " s)");
      bool post = false;
      {
        std::lock_guard queue(m_);
        stuckCode_ = code;
        stuck_ = true;
        post = running_;
        running_ = false;
      }
      if (post) {
        owner_->Post(MM_WIM_FAULT, reinterpret_cast<uintptr_t>(Handle()),
                     static_cast<intptr_t>(code));
      }
    }
  }
  void StopWatch() {
    {
      std::lock_guard lock(watchMutex_);
      watchQuit_ = true;
    }
    watchWake_.notify_all();
    if (watch_.joinable()) watch_.join();
  }
  // Capture thread: around each call that may block inside alsa-lib.
  void Busy(const char* call) {
    busyCall_ = call;
    busySince_ = std::chrono::steady_clock::now().time_since_epoch().count();
  }
  // False when the stream was let go while the thread was stuck: nothing it
  // refers to may be there any more, and it ends at once.
  bool Idle() {
    busySince_ = 0;
    return !stuck_.load();
  }

  // Capture thread, with m_ held.
  MMRESULT Execute(Cmd c) {
    switch (c) {
      case Cmd::kStart:
        return StartStream();
      case Cmd::kReset:
      case Cmd::kQuit:
        if (running_) snd_pcm_drop(pcm_);
        running_ = false;
        gapPending_ = false;
        gapFrames_ = 0;
        failuresInARow_ = 0;
        HandBackAll();
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_ERROR;
  }

  MMRESULT StartStream() {
    if (running_) return MMSYSERR_NOERROR;
    int err = 0;
    const char* call = "snd_pcm_prepare";
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) err = snd_pcm_prepare(pcm_);
    if (err >= 0) {
      call = "snd_pcm_start";
      err = snd_pcm_start(pcm_);
    }
    if (err < 0) {
      return texts_.Record(Failure::kStart, "cannot start recording on the ALSA device " +
                                                Quoted(name_) + " (" + AlsaReason(call, err) + ")");
    }
    // A device that stalled counts as started again only once it records:
    // otherwise every retry would start it, and it would stall once more.
    if (stalled_->load() && !pace_ && snd_pcm_wait(pcm_, kStalledProbeMs) <= 0) {
      snd_pcm_drop(pcm_);
      return texts_.Record(Failure::kStart, "cannot start recording on the ALSA device " +
                                                Quoted(name_) + " (it records nothing)");
    }
    running_ = true;
    framesRead_ = 0;
    lastFrames_ = std::chrono::steady_clock::now();
    if (pace_) pacer_.Start(rate_);
    return MMSYSERR_NOERROR;
  }

  // Capture thread: a running stream that has recorded nothing for
  // kStalledAfter (a card or a sound server that stalled) records no more;
  // the owner is told as for a device that went away.
  void CheckStalled() {
    if (std::chrono::steady_clock::now() - lastFrames_ < kStalledAfter) return;
    const MMRESULT code =
        texts_.Record(Failure::kStopped, "recording on the ALSA device " + Quoted(name_) +
                                             " stopped (nothing recorded for " +
                                             std::to_string(kStalledAfter.count() / 1000) + " s)");
    {
      std::lock_guard lock(m_);
      if (!running_) return;
      running_ = false;
    }
    stalled_->store(true);
    owner_->Post(MM_WIM_FAULT, reinterpret_cast<uintptr_t>(Handle()), static_cast<intptr_t>(code));
  }

  void Complete(WaveHeader* h, uint32_t bytes, bool gap = false, uint64_t framesLost = 0) {
    CompleteWaveHeader(h, bytes);
    if (gap) {
      h->dwFlags |= WHDR_GAP;
      h->reserved = static_cast<uintptr_t>(framesLost);
    }
    h->lpNext = nullptr;
    owner_->Post(MM_WIM_DATA, reinterpret_cast<uintptr_t>(Handle()), reinterpret_cast<intptr_t>(h));
  }

  WaveHeader* PopHead() {
    WaveHeader* h = head_;
    head_ = h->lpNext;
    if (head_ == nullptr) tail_ = nullptr;
    return h;
  }

  void HandBackAll() {
    uint32_t fill = headFill_;
    headFill_ = 0;
    while (head_ != nullptr) {
      Complete(PopHead(), fill);
      fill = 0;
    }
  }

  // Copies captured bytes into the queued buffers, in order, each filled to
  // its last whole frame before it is handed over.
  void Deliver(const char* data, size_t bytes) {
    while (bytes > 0) {
      if (head_ == nullptr) {
        lost_.fetch_add(bytes / blockAlign_, std::memory_order_relaxed);
        gapPending_ = true;
        gapFrames_ += bytes / blockAlign_;
        return;
      }
      uint32_t usable = head_->dwBufferLength - head_->dwBufferLength % blockAlign_;
      size_t k = usable - headFill_;
      if (k > bytes) k = bytes;
      std::memcpy(head_->lpData + headFill_, data, k);
      headFill_ += static_cast<uint32_t>(k);
      data += k;
      bytes -= k;
      if (headFill_ == usable) {
        headFill_ = 0;
        // Sound was lost since the last buffer (none was queued, or the
        // stream overran): this buffer does not follow on without a gap.
        Complete(PopHead(), usable, gapPending_, gapFrames_);
        gapPending_ = false;
        gapFrames_ = 0;
      }
    }
  }

  // Sound was lost: the buffer being filled, or the next one, has a gap.
  void MarkGap() { gapPending_ = true; }

  // Overruns and suspends are mended by recovery; anything else (the card
  // went away, the stream was stopped under us) is retried at a slow pace, so
  // the stream runs again as soon as the device allows it.
  void HandleReadError(int err) {
    if (err == -EPIPE || err == -ESTRPIPE || err == -EINTR) {
      if (RecoverStream(pcm_, err) == 0) {
        if (err == -EPIPE) overruns_.fetch_add(1, std::memory_order_relaxed);
        if (err == -ESTRPIPE) suspends_.fetch_add(1, std::memory_order_relaxed);
        if (err != -EINTR) MarkGap();
        return;
      }
    }
    failures_.fetch_add(1, std::memory_order_relaxed);
    MarkGap();
    // A device that is gone (a USB card pulled out, a sound server that quit)
    // or a stream that keeps failing records no more: the owner is told, and
    // the stream waits for its reset.
    if (err == -ENODEV || err == -ENXIO || ++failuresInARow_ >= kFailuresBeforeFault) {
      const MMRESULT code = texts_.Record(
          Failure::kStopped, "recording on the ALSA device " + Quoted(name_) + " stopped (" +
                                 AlsaReason("snd_pcm_readi", err) + ")");
      {
        std::lock_guard lock(m_);
        if (!running_) return;
        running_ = false;
      }
      owner_->Post(MM_WIM_FAULT, reinterpret_cast<uintptr_t>(Handle()),
                   static_cast<intptr_t>(code));
      return;
    }
    texts_.Record(Failure::kStart, "recording on the ALSA device " + Quoted(name_) + " failed (" +
                                       AlsaReason("snd_pcm_readi", err) + ")");
    if (wake_.Wait(100ms)) return;
    {
      std::lock_guard lock(m_);
      if (!running_) return;
    }
    // Outside the lock (every ALSA call is this thread's): the owner must
    // still get in if the device does not answer.
    Busy("snd_pcm_prepare");
    if (snd_pcm_prepare(pcm_) >= 0) snd_pcm_start(pcm_);
    Idle();
  }

  void Run() {
    for (;;) {
      if (stuck_.load()) return;  // let go; see Idle
      wake_.Drain();
      bool running;
      {
        std::lock_guard lock(m_);
        if (completed_ != requested_) {
          Cmd c = command_;
          commandResult_ = Execute(c);
          completed_ = requested_;
          done_.notify_all();
          if (c == Cmd::kQuit) return;
        }
        running = running_;
      }
      if (!running) {
        wake_.Wait(std::chrono::nanoseconds(-1));
        continue;
      }
      if (pace_) {
        auto wait = pacer_.UntilDue(framesRead_ + period_);
        if (wait.count() > 0) {
          wake_.Wait(wait);
          continue;
        }
      } else {
        Busy("snd_pcm_poll_descriptors_revents");
        const bool woken = WaitPcmOrWake(pcm_, wake_, 200);
        if (!Idle()) return;
        if (woken) continue;
      }
      // Frames a plugin reports without filling them (the file plugin past the
      // end of its input) read as silence, not as the previous period again.
      std::memset(scratch_.data(), 0, scratch_.size());
      Busy("snd_pcm_readi");
      snd_pcm_sframes_t n = snd_pcm_readi(pcm_, scratch_.data(), period_);
      if (!Idle()) return;
      if (n == -EAGAIN) {
        if (!pace_) CheckStalled();
        continue;
      }
      if (n < 0) {
        HandleReadError(static_cast<int>(n));
        continue;
      }
      // A file behind the PCM that has run dry has not stalled.
      lastFrames_ = std::chrono::steady_clock::now();
      if (n == 0) {
        // A file behind the PCM has run dry; nothing will come for a while.
        wake_.Wait(2ms);
        continue;
      }
      stalled_->store(false);
      failuresInARow_ = 0;
      framesRead_ += static_cast<uint64_t>(n);
      captured_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
      std::lock_guard lock(m_);
      if (running_) Deliver(scratch_.data(), static_cast<size_t>(n) * blockAlign_);
    }
  }

  PcmHandle pcmHandle_;
  snd_pcm_t* pcm_;
  MessageQueue* owner_;
  unsigned rate_;
  unsigned blockAlign_;
  snd_pcm_uframes_t period_;
  bool pace_;
  ResultTexts& texts_;
  std::string name_;
  std::vector<char> scratch_;
  WakeEvent wake_;
  WallClockPacer pacer_;
  uint64_t framesRead_ = 0;  // capture thread only
  // Read errors that recovery did not mend, one after the other; this many
  // (about two seconds of retries) and the stream is given up as stopped.
  static constexpr int kFailuresBeforeFault = 20;
  // Nothing recorded for this long counts as stopped; a device that stalled
  // must record within kStalledProbeMs of a start to count as started.
  static constexpr std::chrono::milliseconds kStalledAfter{2000};
  static constexpr int kStalledProbeMs = 300;
  std::chrono::steady_clock::time_point lastFrames_;  // capture thread only
  std::shared_ptr<std::atomic<bool>> stalled_;        // shared by the device's streams
  int failuresInARow_ = 0;                            // capture thread only
  // Sound lost since the last buffer was completed (capture thread, under m_
  // where the queue is touched): the next buffer completed carries WHDR_GAP.
  bool gapPending_ = false;
  uint64_t gapFrames_ = 0;

  std::mutex commandMutex_;
  std::mutex m_;  // guards the queue, the header flags and the command state
  std::condition_variable done_;
  Cmd command_ = Cmd::kReset;
  uint64_t requested_ = 0, completed_ = 0;
  MMRESULT commandResult_ = MMSYSERR_NOERROR;
  bool running_ = false;
  WaveHeader* head_ = nullptr;  // queued buffers, linked through lpNext
  WaveHeader* tail_ = nullptr;
  uint32_t headFill_ = 0;

  std::atomic<uint64_t> captured_{0}, lost_{0}, overruns_{0}, suspends_{0}, failures_{0};

  // The watch on calls that do not return.
  static constexpr std::chrono::milliseconds kStuckAfter{4000};
  std::atomic<int64_t> busySince_{0};  // steady clock ticks; 0: not inside a call
  std::atomic<const char*> busyCall_{""};
  std::atomic<bool> stuck_{false};
  MMRESULT stuckCode_ = MMSYSERR_ERROR;  // under m_
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchQuit_ = false;
  std::thread watch_;
  std::thread thread_;
};

void AlsaWaveIn::Keep(std::unique_ptr<Stream> s) {
  // Streams whose capture thread never came back from alsa-lib: kept (and
  // reachable) for as long as the program runs, since the thread may still
  // wake and look at its stream before it ends.
  static std::mutex mutex;
  static auto* streams = new std::vector<std::unique_ptr<Stream>>;
  std::lock_guard lock(mutex);
  streams->push_back(std::move(s));
}

AlsaWaveIn::AlsaWaveIn(PcmSource source) : source_(std::move(source)) {}

AlsaWaveIn::~AlsaWaveIn() {
  std::unique_ptr<Stream> s;
  {
    std::lock_guard lock(mutex_);
    s = std::move(stream_);
  }
  if (s && !s->Quit()) Keep(std::move(s));
}

uint32_t AlsaWaveIn::GetNumDevs() {
  {
    std::lock_guard lock(mutex_);
    if (stream_) return 1;
  }
  return ProbePcm(source_, SND_PCM_STREAM_CAPTURE);
}

AlsaWaveIn::Stream* AlsaWaveIn::Find(HWAVEIN handle) const {
  std::lock_guard lock(mutex_);
  if (handle == nullptr || !stream_ || stream_->Handle() != handle) return nullptr;
  return stream_.get();
}

namespace {

MMRESULT CheckOpenArguments(const HWAVEIN* handle, uint32_t deviceId, const WaveFormatEx* format,
                            WindowHandle callback, uint32_t flags) {
  if (handle == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  if (deviceId != 0 && deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_WINDOW || callback == nullptr) return MMSYSERR_INVALFLAG;
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
      (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
      format->nSamplesPerSec == 0 ||
      format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8) {
    return WAVERR_BADFORMAT;
  }
  return MMSYSERR_NOERROR;
}

// The hardware set-up of a capture PCM for `format`: interleaved frames, its
// sample format and channels, exactly its rate (alsa-lib converting only when
// `alsaResample`), whole periods. `period` becomes the frames per period
// granted. False with what the device refused in `error`; `failure` tells a
// refused rate from any other refusal.
bool ConfigureHardware(snd_pcm_t* pcm, const WaveFormatEx& format, bool alsaResample,
                       snd_pcm_uframes_t& period, Failure& failure, std::string& error) {
  failure = Failure::kSetup;
  const unsigned rate = format.nSamplesPerSec;
  const snd_pcm_format_t sampleFormat =
      format.wBitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_U8;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (!SetupStep(snd_pcm_hw_params_any(pcm, hw), "snd_pcm_hw_params_any",
                 "has no usable configuration", error) ||
      !SetupStep(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
                 "snd_pcm_hw_params_set_access", "cannot deliver interleaved frames", error) ||
      !SetupStep(
          snd_pcm_hw_params_set_format(pcm, hw, sampleFormat), "snd_pcm_hw_params_set_format",
          std::string("cannot record ") + snd_pcm_format_name(sampleFormat) + " samples", error) ||
      !SetupStep(snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels),
                 "snd_pcm_hw_params_set_channels",
                 "cannot record " + std::to_string(format.nChannels) + " channels", error) ||
      !SetupStep(snd_pcm_hw_params_set_rate_resample(pcm, hw, alsaResample ? 1 : 0),
                 "snd_pcm_hw_params_set_rate_resample", "refuses the resampling choice", error)) {
    return false;
  }
  // What the device offers at all (with or without alsa-lib converting, as chosen above).
  unsigned rateMin = 0, rateMax = 0;
  int rateDir = 0;
  snd_pcm_hw_params_get_rate_min(hw, &rateMin, &rateDir);
  snd_pcm_hw_params_get_rate_max(hw, &rateMax, &rateDir);
  const std::string offered = rateMin == rateMax
                                  ? std::to_string(rateMin)
                                  : std::to_string(rateMin) + " to " + std::to_string(rateMax);
  const std::string rateText = "cannot record at " + std::to_string(rate) +
                               " frames per second (the card offers " + offered + ")";
  if (!SetupStep(snd_pcm_hw_params_set_rate(pcm, hw, rate, 0), "snd_pcm_hw_params_set_rate",
                 rateText, error)) {
    failure = Failure::kRate;
    return false;
  }
  if (!RequestPeriods(pcm, hw, period, error) ||
      !SetupStep(snd_pcm_hw_params(pcm, hw), "snd_pcm_hw_params", "refuses the configuration",
                 error)) {
    return false;
  }
  // A plug layer may still run the card at another rate; the meter's line
  // spacing would then be wrong.
  unsigned num = 0, den = 0;
  if (snd_pcm_hw_params_get_rate_numden(hw, &num, &den) >= 0 && den != 0 &&
      (num % den != 0 || num / den != rate)) {
    failure = Failure::kRate;
    return SetupStep(
        -EINVAL, "snd_pcm_hw_params_get_rate_numden",
        rateText + " (it runs at " + std::to_string(static_cast<double>(num) / den) + ")", error);
  }
  int dir = 0;
  snd_pcm_hw_params_get_period_size(hw, &period, &dir);
  if (period == 0) period = kPeriodFrames;
  return true;
}

// The stream wakes once a period is there. The default stop threshold stays:
// an overrun must be reported, not hidden.
bool ConfigureSoftware(snd_pcm_t* pcm, snd_pcm_uframes_t period, std::string& error) {
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  int err = 0;
  if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(pcm, sw, period)) < 0 ||
      (err = snd_pcm_sw_params(pcm, sw)) < 0) {
    return SetupStep(err, "snd_pcm_sw_params", "refuses the software parameters", error);
  }
  return true;
}

}  // namespace

MMRESULT AlsaWaveIn::Open(HWAVEIN* handle, uint32_t deviceId, const WaveFormatEx* format,
                          WindowHandle callback, uintptr_t /*instance*/, uint32_t flags) {
  if (MMRESULT bad = CheckOpenArguments(handle, deviceId, format, callback, flags)) return bad;
  {
    std::lock_guard lock(mutex_);
    if (stream_) return MMSYSERR_ALLOCATED;
  }
  const std::string where = "the ALSA capture device " + Quoted(source_.name);
  PcmHandle pcm;
  const char* call = nullptr;
  if (int err = OpenPcm(source_, SND_PCM_STREAM_CAPTURE, pcm, &call); err < 0) {
    return texts_.Record(Failure::kOpen,
                         "cannot open " + where + " (" + AlsaReason(call, err) + ")");
  }
  snd_pcm_uframes_t period = kPeriodFrames;
  Failure failure = Failure::kSetup;
  std::string why;
  if (!ConfigureHardware(pcm.get(), *format, source_.alsaResample, period, failure, why) ||
      !ConfigureSoftware(pcm.get(), period, why)) {
    return texts_.Record(failure, where + " " + why);
  }
  return Launch(std::move(pcm), *format, callback, period, handle);
}

MMRESULT AlsaWaveIn::Launch(PcmHandle pcm, const WaveFormatEx& format, WindowHandle callback,
                            snd_pcm_uframes_t period, HWAVEIN* handle) {
  std::unique_ptr<Stream> stream;
  try {
    stream = std::make_unique<Stream>(std::move(pcm), callback, format.nSamplesPerSec,
                                      format.nBlockAlign, period, source_.paceToWallClock, texts_,
                                      source_.name, stalled_);
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  }
  if (!stream->WakeValid()) {
    return texts_.Record(Failure::kThread, "cannot create the wakeup of the capture thread (" +
                                               std::string(std::strerror(errno)) + ")");
  }
  try {
    stream->Launch();
  } catch (const std::system_error& e) {
    return texts_.Record(Failure::kThread,
                         std::string("cannot start the capture thread (") + e.what() + ")");
  }
  *handle = stream->Handle();
  std::lock_guard lock(mutex_);
  stream_ = std::move(stream);
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveIn::PrepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) {
  Stream* s = Find(handle);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  return s->Prepare(header, size);
}

MMRESULT AlsaWaveIn::UnprepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) {
  Stream* s = Find(handle);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  return s->Unprepare(header, size);
}

MMRESULT AlsaWaveIn::AddBuffer(HWAVEIN handle, WaveHeader* header, uint32_t size) {
  Stream* s = Find(handle);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  return s->Add(header, size);
}

MMRESULT AlsaWaveIn::Start(HWAVEIN handle) {
  Stream* s = Find(handle);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  return s->StartCommand();
}

MMRESULT AlsaWaveIn::Reset(HWAVEIN handle) {
  Stream* s = Find(handle);
  if (s == nullptr) return MMSYSERR_INVALHANDLE;
  return s->ResetCommand();
}

MMRESULT AlsaWaveIn::Close(HWAVEIN handle) {
  std::unique_ptr<Stream> s;
  {
    std::lock_guard lock(mutex_);
    if (handle == nullptr || !stream_ || stream_->Handle() != handle) return MMSYSERR_INVALHANDLE;
    s = std::move(stream_);
  }
  const bool ended = s->Quit();
  CaptureCounters c = s->Counters();
  if (!ended) Keep(std::move(s));
  std::lock_guard lock(mutex_);
  last_ = c;
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveIn::GetErrorText(MMRESULT code, char* text, uint32_t size) {
  return texts_.Copy(code, text, size);
}

CaptureCounters AlsaWaveIn::Counters() const {
  std::lock_guard lock(mutex_);
  return stream_ ? stream_->Counters() : last_;
}

unsigned AlsaWaveIn::PeriodFrames() const {
  std::lock_guard lock(mutex_);
  return stream_ ? static_cast<unsigned>(stream_->Period()) : 0;
}

}  // namespace alsa
