#pragma once
// The sweep window lives in a module of its own (zintra-sweep.so), loaded the
// first time the window opens: the chart libraries it needs (Qt Charts, Svg,
// OpenGL) then cost a run that never opens it neither memory nor start-up
// time. The module finds everything else it calls in the program.

#include <string>

class QWidget;

namespace sweepctl {
class Controller;
}

namespace sweepwindow {

// How the window is made (owned by `parent`) and brought up to date.
struct TSweepWindowFactory {
  QWidget* (*make)(sweepctl::Controller& sweeps, QWidget* parent);
  void (*refresh)(QWidget* window);
};

// The function the module exports: it returns the module's factory.
inline constexpr const char* kSweepModuleEntry = "zintra_sweep_window_factory";

// The factory handed over with UseSweepWindowFactory, else the module's
// (loaded once, beside the program or where it is installed); null with the
// reason when the module cannot be loaded.
const TSweepWindowFactory* SweepWindowFactory(std::string& error);

// For programs that link the window themselves (the tests): the module is
// not loaded then. Null goes back to the module.
void UseSweepWindowFactory(const TSweepWindowFactory* factory);

}  // namespace sweepwindow
