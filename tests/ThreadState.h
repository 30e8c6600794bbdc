#pragma once
// What the kernel says about a thread of this process, so that a test can
// wait for a state (a thread asleep in a wait that has no end, a thread that
// has ended) instead of sleeping and hoping the thread got there. Linux reads
// /proc/self/task; elsewhere nothing is known (Known() is false).

#include <chrono>
#include <string>
#include <thread>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#endif

namespace threadstate {

#ifdef __linux__

inline constexpr bool Known() {
  return true;
}

// The calling thread's id, as /proc/self/task names it.
inline long CurrentThread() {
  return static_cast<long>(::syscall(SYS_gettid));
}

inline bool Gone(long thread) {
  std::error_code ec;
  return !std::filesystem::exists("/proc/self/task/" + std::to_string(thread), ec);
}

// The thread sleeps in a futex wait that has no timeout (a condition
// variable's wait without one): it stays asleep until something wakes it,
// however long that takes.
inline bool AsleepWithoutTimeout(long thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  // "number arg1 ... arg6 sp pc", or "running"; a futex's timeout is arg4.
  long number = -1;
  std::string arg[5];
  if (!(in >> number >> arg[1] >> arg[2] >> arg[3] >> arg[4])) return false;
  return number == SYS_futex && arg[4] == "0x0";
}

#else

inline constexpr bool Known() {
  return false;
}
inline long CurrentThread() {
  return 0;
}
inline bool Gone(long) {
  return false;
}
inline bool AsleepWithoutTimeout(long) {
  return false;
}

#endif

// Polls `condition` until it holds (true) or `timeout` passes (false).
template <class F>
bool WaitFor(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace threadstate
