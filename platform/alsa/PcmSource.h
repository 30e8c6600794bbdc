#pragma once
// Where a PCM comes from and the small pieces every stream thread needs.
//
// A PcmSource names the ALSA PCM to use ("default", "hw:1",
// "plughw:CARD=USB,DEV=0"). It may instead carry a configuration text of its
// own that defines the name (opened with snd_pcm_open_lconf): that is how the
// file plugin runs the whole alsa-lib path without a sound card.

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace alsa {

struct PcmSource {
  std::string name = "default";
  // When not empty: an ALSA configuration that defines `name`; the global
  // configuration is not consulted then.
  std::string config;
  // Deliver or consume frames no faster than the wall clock at the stream's
  // rate. For PCMs without a clock of their own (the null device behind the
  // file plugin runs as fast as it is read); never needed for a sound card.
  bool paceToWallClock = false;
  // Whether alsa-lib may convert the rate (the plug layer of "default" or
  // "plughw:"). Capture honours it; playback never lets alsa-lib convert and
  // resamples itself when the device does not take the sound's rate.
  bool alsaResample = true;

  static PcmSource Named(std::string pcmName);
  static PcmSource FromConfig(std::string pcmName, std::string configText,
                              bool paceToWallClock = false);
};

// The one owner of an open PCM: it is closed when its handle goes.
struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Opens the PCM non-blocking (a busy card fails at once instead of hanging
// the caller). Returns 0 or a negative ALSA error; `failedCall` names the
// call that failed.
int OpenPcm(const PcmSource& source, snd_pcm_stream_t stream, PcmHandle& pcm,
            const char** failedCall);

// Both directions move audio in periods of about 1024 frames, 4 periods to
// the device's buffer.
inline constexpr snd_pcm_uframes_t kPeriodFrames = 1024;
inline constexpr unsigned kPeriodsPerBuffer = 4;

// One step of a PCM set-up: true when `err` (the result of `call`) is not an
// error, else false with "`what` (call: reason)" in `error`.
bool SetupStep(int err, const char* call, std::string_view what, std::string& error);

// Asks for whole periods of about kPeriodFrames frames, kPeriodsPerBuffer of
// them to the buffer (PipeWire's ALSA plugin insists on whole periods).
// `period` is the period size asked for, as alsa-lib adjusted it; the size
// granted is known after snd_pcm_hw_params. False as SetupStep.
bool RequestPeriods(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t& period,
                    std::string& error);

// 1 when the PCM can be opened for the stream (a busy one counts: it exists
// and the open error will say why), else 0.
uint32_t ProbePcm(const PcmSource& source, snd_pcm_stream_t stream);

// "snd_pcm_open: No such file or directory"
std::string AlsaReason(const char* call, int err);

// A wakeup that a stream thread polls beside its PCM descriptors.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Signal();
  void Drain();
  // Waits up to `timeout` (negative: forever) for Signal; true when signalled.
  bool Wait(std::chrono::nanoseconds timeout);

 private:
  int fd_ = -1;
};

// Keeps a stream to the wall clock: frames become due at `rate` per second
// from the first call to Start.
class WallClockPacer {
 public:
  void Start(unsigned rate);
  // Time until `frames` frames since Start are due (zero if they already are).
  std::chrono::nanoseconds UntilDue(uint64_t frames) const;

 private:
  std::chrono::steady_clock::time_point start_{};
  unsigned rate_ = 1;
};

// Waits until the PCM (or the wake event) is ready, up to `timeoutMs`.
// Returns true when the wake event fired.
bool WaitPcmOrWake(snd_pcm_t* pcm, WakeEvent& wake, int timeoutMs);

}  // namespace alsa
