/*
 * Turns a termination signal into one byte on a pipe and, on a watcher thread, into a close
 * message. The pipe and the saved handlers are shared by the whole process, so one watcher may
 * live at a time. The constructor opens the pipe before it installs the handlers and starts the
 * thread that use it.
 */
#include "app/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/MainUnit.h"
#include "platform/MessageQueue.h"

namespace appsignals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int gPipe[2] = {-1, -1};
struct sigaction gPrevious[3];
struct sigaction gPreviousPipe;

extern "C" void OnSignal(int signo) {
  // The interrupted code may be about to read errno, which write can change.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // Nothing to do when the pipe is full: a close is already on its way.
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

Watcher::Watcher(platform::MessageQueue& queue) : queue_(queue) {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &gPreviousPipe);
  ok_ = true;
  thread_ = std::thread([this] { Run(); });
}

Watcher::~Watcher() {
  if (!ok_) return;
  // The handlers go back before the pipe closes, or a late signal would write to a closed
  // descriptor.
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
  sigaction(SIGPIPE, &gPreviousPipe, nullptr);
  const unsigned char stop = 0;  // wakes the thread; not a signal number
  while (::write(gPipe[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void Watcher::Run() {
  for (;;) {
    pollfd fd{gPipe[0], POLLIN, 0};
    if (::poll(&fd, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    unsigned char byte = 0;
    const ssize_t n = ::read(gPipe[0], &byte, 1);
    if (n <= 0) continue;
    if (byte == 0) return;
    int none = 0;
    // Only the first signal is kept: SIGINT (2) and then SIGTERM (15) leaves 2, though both post a
    // close.
    received_.compare_exchange_strong(none, byte);
    queue_.Post(WM_CLOSE, 0, 0);
  }
}

}  // namespace appsignals
