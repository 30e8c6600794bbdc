#pragma once
// The Qt window over TMainForm's control model. The program's entry point
// (app/linux/main.cpp) is its only caller; nothing of Qt leaks through this header.

#include <filesystem>
#include <functional>
#include <optional>

#include "app/qt/BenchControls.h"

class TMainForm;

namespace sweepctl {
class Controller;
}

namespace qtwindow {

// Creates the QApplication and the window for `form`, runs the event loop
// until the window closes (FormClose runs then), and returns the exit status.
// `argc`/`argv` are handed to QApplication. `onAfterMessage`, if set, is
// called on the GUI thread after each delivered device message (the script
// runner uses it); it returns false to close the window.
// `openReadout` opens the precision readout beside the window at start.
// `sweeps`, if set, are the run's impedance sweeps (the context menu and
// Ctrl+I open the sweep window); `openSweep` opens it at start. With `bench`,
// the window has the bench panel (in its context menu, and shown at start);
// without it, `startBench` (if set) is called when the user asks for the bench
// in place of a sound card that cannot be used, and the window closes.
// `positionsFile`, if set, keeps the windows' places between runs
// (WindowPositions.h); a scripted run leaves it empty.
int Run(int& argc, char** argv, TMainForm& form, bool (*onAfterMessage)(void* user), void* user,
        bool openReadout = false, sweepctl::Controller* sweeps = nullptr, bool openSweep = false,
        std::optional<TBenchControls> bench = std::nullopt, std::function<void()> startBench = {},
        std::filesystem::path positionsFile = {});

}  // namespace qtwindow
