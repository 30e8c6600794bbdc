// The entry point of the sweep window module (see SweepWindowLoader.h).

#include "app/qt/SweepWindow.h"
#include "app/qt/SweepWindowLoader.h"

extern "C" __attribute__((visibility("default"))) const sweepwindow::TSweepWindowFactory*
zintra_sweep_window_factory() {
  return &sweepwindow::LinkedSweepWindowFactory();
}
