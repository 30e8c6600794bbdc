/*
 * Opens ALSA PCMs and supplies the set-up and waiting helpers that stream threads share. OpenPcm
 * chooses between the global configuration and one carried in the source, and hands the result
 * over as an owning handle. RequestPeriods narrows a hardware parameter set step by step, with
 * SetupStep turning a refusal into a message. WaitPcmOrWake sleeps on the PCM's descriptors
 * together with a WakeEvent, so another thread can cut the wait short, while WallClockPacer
 * computes how long a stream without its own clock must hold back.
 */
#include "platform/alsa/PcmSource.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace alsa {

PcmSource PcmSource::Named(std::string pcmName) {
  PcmSource s;
  s.name = std::move(pcmName);
  return s;
}

PcmSource PcmSource::FromConfig(std::string pcmName, std::string configText, bool paceToWallClock) {
  PcmSource s;
  s.name = std::move(pcmName);
  s.config = std::move(configText);
  s.paceToWallClock = paceToWallClock;
  return s;
}

namespace {

// On success the caller owns `*top` and must delete it; on failure it is already deleted or was
// never created.
int LoadConfig(const std::string& text, snd_config_t** top) {
  int err = snd_config_top(top);
  if (err < 0) return err;
  snd_input_t* in = nullptr;
  err = snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size()));
  if (err < 0) {
    snd_config_delete(*top);
    return err;
  }
  err = snd_config_load(*top, in);
  snd_input_close(in);
  if (err < 0) snd_config_delete(*top);
  return err;
}

}  // namespace

int OpenPcm(const PcmSource& source, snd_pcm_stream_t stream, PcmHandle& pcm,
            const char** failedCall) {
  // Closes a PCM the handle still holds before opening again; a device that admits one user would
  // otherwise report itself busy.
  pcm.reset();
  snd_pcm_t* opened = nullptr;
  int err = 0;
  // `failedCall` is set ahead of each call, so it holds a name after a success too and means
  // something only with a negative result.
  if (source.config.empty()) {
    *failedCall = "snd_pcm_open";
    err = snd_pcm_open(&opened, source.name.c_str(), stream, SND_PCM_NONBLOCK);
  } else {
    snd_config_t* top = nullptr;
    err = LoadConfig(source.config, &top);
    if (err < 0) {
      *failedCall = "snd_config_load";
      return err;
    }
    *failedCall = "snd_pcm_open_lconf";
    err = snd_pcm_open_lconf(&opened, source.name.c_str(), stream, SND_PCM_NONBLOCK, top);
    // The tree is needed only during the open, so it goes whether or not that succeeded.
    snd_config_delete(top);
  }
  if (err >= 0) pcm.reset(opened);
  return err;
}

uint32_t ProbePcm(const PcmSource& source, snd_pcm_stream_t stream) {
  PcmHandle pcm;
  const char* call = nullptr;
  const int err = OpenPcm(source, stream, pcm, &call);
  // The condition groups as (busy or opened) ? 1 : 0. A PCM that did open is closed again when
  // `pcm` leaves scope.
  return err == -EBUSY || err >= 0 ? 1 : 0;
}

bool SetupStep(int err, const char* call, std::string_view what, std::string& error) {
  // Success leaves `error` untouched, so steps can be chained and the first refusal keeps its
  // message.
  if (err >= 0) return true;
  error.assign(what);
  error += " (" + AlsaReason(call, err) + ")";
  return false;
}

bool RequestPeriods(snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, snd_pcm_uframes_t& period,
                    std::string& error) {
  // The order matters, as each request narrows what the next can choose from: whole periods, then
  // their size, then their number. If 1024 and 4 are both granted, the buffer holds 4096 frames.
  if (!SetupStep(snd_pcm_hw_params_set_periods_integer(pcm, hw),
                 "snd_pcm_hw_params_set_periods_integer", "cannot use whole periods", error)) {
    return false;
  }
  period = kPeriodFrames;
  int dir = 0;
  if (!SetupStep(snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir),
                 "snd_pcm_hw_params_set_period_size_near", "refuses the period size", error)) {
    return false;
  }
  unsigned periods = kPeriodsPerBuffer;
  dir = 0;
  return SetupStep(snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, &dir),
                   "snd_pcm_hw_params_set_periods_near", "refuses the buffer size", error);
}

std::string AlsaReason(const char* call, int err) {
  return std::string(call) + ": " + snd_strerror(err);
}

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) close(fd_);
}

void WakeEvent::Signal() {
  uint64_t one = 1;
  // A full counter is still a pending wakeup, so a failed write loses nothing.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void WakeEvent::Drain() {
  // One read resets the counter to zero, so several signals before it collapse into one wakeup.
  // Wait does not read, and the event stays ready until Drain is called.
  uint64_t value = 0;
  [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
}

bool WakeEvent::Wait(std::chrono::nanoseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  timespec ts{};
  timespec* tsp = nullptr;
  // 1500000000 ns splits into 1 s and 500000000 ns. A negative timeout leaves the pointer null,
  // which makes ppoll wait without limit.
  if (timeout.count() >= 0) {
    ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
    tsp = &ts;
  }
  int r = ppoll(&p, 1, tsp, nullptr);
  return r > 0 && (p.revents & POLLIN) != 0;
}

void WallClockPacer::Start(unsigned rate) {
  start_ = std::chrono::steady_clock::now();
  // A rate of zero becomes 1 because UntilDue divides by it.
  rate_ = rate == 0 ? 1 : rate;
}

std::chrono::nanoseconds WallClockPacer::UntilDue(uint64_t frames) const {
  // Due times count from Start, not from the previous period, so rounding does not add up: 1024
  // frames at 44100 are due 23219954 ns after it.
  auto due =
      start_ + std::chrono::nanoseconds(static_cast<int64_t>(frames * 1000000000ull / rate_));
  auto now = std::chrono::steady_clock::now();
  if (due <= now) return std::chrono::nanoseconds(0);
  return due - now;
}

bool WaitPcmOrWake(snd_pcm_t* pcm, WakeEvent& wake, int timeoutMs) {
  int count = snd_pcm_poll_descriptors_count(pcm);
  if (count < 0) count = 0;
  // Stream threads call this once per period; a handful of descriptors at most.
  pollfd fds[8];
  // Slot 0 belongs to the wake event, which leaves seven of the eight for the PCM.
  if (count > 7) count = 7;
  fds[0] = pollfd{wake.Fd(), POLLIN, 0};
  int got = count > 0 ? snd_pcm_poll_descriptors(pcm, fds + 1, static_cast<unsigned>(count)) : 0;
  if (got < 0) got = 0;
  int r = poll(fds, static_cast<nfds_t>(got + 1), timeoutMs);
  if (r <= 0) return false;
  // The wake event wins when both are ready. False covers a ready PCM, a timeout and a failed poll
  // alike.
  if (fds[0].revents & POLLIN) return true;
  // The PCM's own view of the events (plugins translate them); the caller
  // reads or writes next and learns any error from that call.
  unsigned short revents = 0;
  snd_pcm_poll_descriptors_revents(pcm, fds + 1, static_cast<unsigned>(got), &revents);
  return false;
}

}  // namespace alsa
