/*
 * One mutex guards the deque, both counters and the wakeup hook. Posting appends at the back and
 * numbers the message from posted_; taking pops the front and advances taken_, so the queue length
 * is posted_ minus taken_.
 */
#include "platform/MessageQueue.h"

#include <utility>

namespace platform {

void MessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PostCounted(message, wParam, lParam);
}

uint64_t MessageQueue::PostCounted(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::function<void()> wakeup;
  uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(Message{message, wParam, lParam});
    serial = posted_++;
    // Copied under the lock but called after it is released, so a hook may use the queue itself
    // without deadlock.
    wakeup = wakeup_;
  }
  ready_.notify_one();
  if (wakeup) wakeup();
  return serial;
}

uint64_t MessageQueue::Taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

bool MessageQueue::IfNotTaken(uint64_t serial, const std::function<void()>& fn) {
  std::lock_guard lock(mutex_);
  // With taken_ = 3 and posted_ = 5, serials 3 and 4 are still waiting; 2 is gone and 5 was not
  // posted yet.
  if (taken_ > serial || serial >= posted_) return false;
  // The mutex is held here and is not recursive, so `fn` must not call this queue.
  fn();
  return true;
}

bool MessageQueue::TryGet(Message& out) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  ++taken_;
  return true;
}

bool MessageQueue::WaitGet(Message& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
  out = queue_.front();
  queue_.pop_front();
  ++taken_;
  return true;
}

void MessageQueue::WaitGet(Message& out) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty(); });
  out = queue_.front();
  queue_.pop_front();
  ++taken_;
}

std::size_t MessageQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void MessageQueue::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard lock(mutex_);
  wakeup_ = std::move(wakeup);
}

}  // namespace platform
