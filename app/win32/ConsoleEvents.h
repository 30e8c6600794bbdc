#pragma once
// The console's events (CTRL_C_EVENT ... CTRL_SHUTDOWN_EVENT), as the
// platform's console handler hands them to the running meter: each posts the
// close to the window's queue; for the console closed, a log-off and a
// shutdown it returns only once the close sequence has run (the watcher of
// app/Signals.h is gone). True when the event was handled. The handler the
// watcher installs calls it; the tests call it as the platform would.

namespace win32console {

bool HandleConsoleEvent(unsigned long event);

}  // namespace win32console
