#pragma once
// The window-message queue that stands in for a window handle.
//
// Devices post messages from any thread; the owner's loop takes them on the
// owner's (user-interface) thread and dispatches them. Three loops serve it:
// the Qt event loop (through the wakeup hook), a plain blocking loop for the
// console meter, and a step-by-step loop in the tests (TryGet).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

// Data message of the wave-input device: one filled capture buffer.
inline constexpr uint32_t MM_WIM_DATA = 0x03C0;
// A device that can no longer record tells its owner with this message
// (lParam: an error code whose text the device gives). Not a Windows message:
// the first of the application's own range.
inline constexpr uint32_t MM_WIM_FAULT = 0x8000;

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;  // MM_WIM_DATA: address of the filled buffer's WaveHeader
};

class MessageQueue {
 public:
  // Thread-safe. Calls the wakeup hook (if any) after the message is queued.
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Post that also returns the message's serial number: 0 for the first
  // message ever posted to this queue, then 1, 2, ...
  uint64_t PostCounted(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Messages the owner has taken so far. The message with serial number s has
  // been taken once Taken() > s (the queue is first in, first out). A device
  // that must not run ahead of its owner uses this to know a message was seen.
  uint64_t Taken() const;
  // Runs `fn` with the queue locked if the message with serial number `serial`
  // has not been taken yet, and returns whether it ran. The owner cannot take
  // the message meanwhile, so a device may still change the data it refers to.
  bool IfNotTaken(uint64_t serial, const std::function<void()>& fn);

  // Owner side: takes the oldest message, if there is one.
  bool TryGet(Message& out);
  // Owner side: waits up to `timeout` for a message.
  bool WaitGet(Message& out, std::chrono::milliseconds timeout);
  // Owner side: waits for a message as long as it takes.
  void WaitGet(Message& out);

  std::size_t Pending() const;

  // Called from the posting thread after every Post, e.g. to wake an event loop.
  // Set it before any device can post.
  void SetWakeup(std::function<void()> wakeup);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
  uint64_t posted_ = 0;
  uint64_t taken_ = 0;
  std::function<void()> wakeup_;
};

// What the devices are told to notify: the owner's queue.
using WindowHandle = MessageQueue*;

}  // namespace platform
