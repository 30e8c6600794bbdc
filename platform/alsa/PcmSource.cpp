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

int OpenPcm(const PcmSource& source, snd_pcm_stream_t stream, snd_pcm_t** pcm,
            const char** failedCall) {
  *failedCall = "snd_pcm_open";
  if (source.config.empty())
    return snd_pcm_open(pcm, source.name.c_str(), stream, SND_PCM_NONBLOCK);
  snd_config_t* top = nullptr;
  int err = LoadConfig(source.config, &top);
  if (err < 0) {
    *failedCall = "snd_config_load";
    return err;
  }
  *failedCall = "snd_pcm_open_lconf";
  err = snd_pcm_open_lconf(pcm, source.name.c_str(), stream, SND_PCM_NONBLOCK, top);
  snd_config_delete(top);
  return err;
}

uint32_t ProbePcm(const PcmSource& source, snd_pcm_stream_t stream) {
  snd_pcm_t* pcm = nullptr;
  const char* call = nullptr;
  int err = OpenPcm(source, stream, &pcm, &call);
  if (err == -EBUSY) return 1;
  if (err < 0) return 0;
  snd_pcm_close(pcm);
  return 1;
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
  uint64_t value = 0;
  [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
}

bool WakeEvent::Wait(std::chrono::nanoseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  timespec ts{};
  timespec* tsp = nullptr;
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
  rate_ = rate == 0 ? 1 : rate;
}

std::chrono::nanoseconds WallClockPacer::UntilDue(uint64_t frames) const {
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
  if (count > 7) count = 7;
  fds[0] = pollfd{wake.Fd(), POLLIN, 0};
  int got = count > 0 ? snd_pcm_poll_descriptors(pcm, fds + 1, static_cast<unsigned>(count)) : 0;
  if (got < 0) got = 0;
  int r = poll(fds, static_cast<nfds_t>(got + 1), timeoutMs);
  if (r <= 0) return false;
  if (fds[0].revents & POLLIN) return true;
  // The PCM's own view of the events (plugins translate them); the caller
  // reads or writes next and learns any error from that call.
  unsigned short revents = 0;
  snd_pcm_poll_descriptors_revents(pcm, fds + 1, static_cast<unsigned>(got), &revents);
  return false;
}

}  // namespace alsa
