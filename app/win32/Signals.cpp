// Windows: Ctrl+C, Ctrl+Break and a raised SIGTERM arrive as C signals. The C
// runtime runs a console's handler on a thread of its own, not inside an
// interrupted thread, so the handler may post to the queue itself; no pipe or
// watcher thread is needed.

#include <csignal>

#include "app/MainUnit.h"
#include "app/Signals.h"
#include "platform/MessageQueue.h"

namespace appsignals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};

platform::MessageQueue* gQueue = nullptr;
std::atomic<int>* gReceived = nullptr;
void (*gPrevious[3])(int);

extern "C" void OnSignal(int signo) {
  std::signal(signo, OnSignal);  // the runtime resets the handler before it calls it
  int none = 0;
  if (gReceived != nullptr) gReceived->compare_exchange_strong(none, signo);
  if (gQueue != nullptr) gQueue->Post(WM_CLOSE, 0, 0);
}

}  // namespace

Watcher::Watcher(platform::MessageQueue& queue) : queue_(queue) {
  gQueue = &queue_;
  gReceived = &received_;
  for (int i = 0; i < 3; ++i) gPrevious[i] = std::signal(kSignals[i], OnSignal);
  ok_ = true;
}

Watcher::~Watcher() {
  if (!ok_) return;
  for (int i = 0; i < 3; ++i) std::signal(kSignals[i], gPrevious[i]);
  gQueue = nullptr;
  gReceived = nullptr;
}

void Watcher::Run() {}

}  // namespace appsignals
