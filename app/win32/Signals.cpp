// Windows: Ctrl+C and Ctrl+Break at the console, the console closed, the
// user logging off and the system shutting down reach the console handler,
// which the platform runs on a thread of its own; a raised SIGINT, SIGTERM or
// SIGBREAK arrives as a C signal. Either posts WM_CLOSE to the queue, as a signal's watcher does
// on Linux. For the last three the process ends as soon as the handler
// returns: it waits until the close sequence has run (the calibration saved,
// the mixer given back), which the watcher's end tells it.

#include <csignal>

#include "app/MainUnit.h"
#include "app/Signals.h"
#include "app/win32/ConsoleEvents.h"
#include "platform/MessageQueue.h"

#include <windows.h>

namespace appsignals {
namespace {

platform::MessageQueue* gQueue = nullptr;
std::atomic<int>* gReceived = nullptr;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};
void (*gPrevious[3])(int);
// Set while no watcher runs: the close sequence has run (or none began).
HANDLE gClosed = nullptr;
// The watcher's globals change under it only; the handler's thread reads them.
CRITICAL_SECTION gLock;

void Close(int signo) {
  EnterCriticalSection(&gLock);
  int none = 0;
  if (gReceived != nullptr) gReceived->compare_exchange_strong(none, signo);
  if (gQueue != nullptr) gQueue->Post(WM_CLOSE, 0, 0);
  LeaveCriticalSection(&gLock);
}

extern "C" void OnSignal(int signo) {
  std::signal(signo, OnSignal);  // the runtime resets the handler before it calls it
  Close(signo);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  return win32console::HandleConsoleEvent(event) ? TRUE : FALSE;
}

void Setup() {
  static const bool made = [] {
    InitializeCriticalSection(&gLock);
    gClosed = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // manual reset, set
    return true;
  }();
  (void)made;
}

}  // namespace

Watcher::Watcher(platform::MessageQueue& queue) : queue_(queue) {
  Setup();
  EnterCriticalSection(&gLock);
  gQueue = &queue_;
  gReceived = &received_;
  ResetEvent(gClosed);
  LeaveCriticalSection(&gLock);
  for (int i = 0; i < 3; ++i) gPrevious[i] = std::signal(kSignals[i], OnSignal);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
  ok_ = true;
}

Watcher::~Watcher() {
  if (!ok_) return;
  SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  for (int i = 0; i < 3; ++i) std::signal(kSignals[i], gPrevious[i]);
  EnterCriticalSection(&gLock);
  gQueue = nullptr;
  gReceived = nullptr;
  SetEvent(gClosed);
  LeaveCriticalSection(&gLock);
}

void Watcher::Run() {}

}  // namespace appsignals

namespace win32console {

bool HandleConsoleEvent(unsigned long event) {
  appsignals::Setup();
  switch (event) {
    case CTRL_C_EVENT:
      appsignals::Close(SIGINT);
      return true;  // the program goes on to its close sequence
    case CTRL_BREAK_EVENT:
      appsignals::Close(SIGBREAK);
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      appsignals::Close(SIGTERM);
      // The platform ends the process when this returns (or when its time
      // for the handler is up): not before the close sequence.
      WaitForSingleObject(appsignals::gClosed, INFINITE);
      return true;
    default:
      return false;
  }
}

}  // namespace win32console
