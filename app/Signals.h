#pragma once
// Ending the program by SIGINT, SIGTERM or SIGHUP (Windows: SIGBREAK) through the window's close
// sequence, so the mixer is given back and the calibration saved.
//
// The handler only writes the signal's number to a pipe (all it may safely
// do); a watcher thread reads it and posts WM_CLOSE to the window's queue,
// where the main loop picks it up like any other message. SIGPIPE is ignored,
// so that a closed standard output shows as a write error instead of killing
// the program before the close sequence.

#include <atomic>
#include <thread>

namespace platform {
class MessageQueue;
}

namespace appsignals {

class Watcher {
 public:
  // Installs the handlers; messages go to `queue`, which must outlive the watcher.
  explicit Watcher(platform::MessageQueue& queue);
  // Restores the previous handlers and ends the thread.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  bool ok() const { return ok_; }
  // The first signal that arrived, 0 if none.
  int Received() const { return received_.load(); }

 private:
  void Run();

  platform::MessageQueue& queue_;
  bool ok_ = false;
  std::atomic<int> received_{0};
  std::thread thread_;
};

}  // namespace appsignals
