/*
 * Picks the factory that makes the sweep window: one handed over comes first, then the one kept
 * from an earlier load, then the module itself.
 */
#include "app/qt/SweepWindowLoader.h"

#include "platform/Module.h"

namespace sweepwindow {
namespace {

const TSweepWindowFactory* gGiven = nullptr;
const TSweepWindowFactory* gLoaded = nullptr;

}  // namespace

const TSweepWindowFactory* SweepWindowFactory(std::string& error) {
  if (gGiven != nullptr) return gGiven;
  if (gLoaded != nullptr) return gLoaded;
  void* entry = platform::ModuleEntry("zintra-sweep.so", kSweepModuleEntry, error);
  // A failed load is not remembered, so the next call tries again.
  if (entry == nullptr) return nullptr;
  gLoaded = reinterpret_cast<const TSweepWindowFactory* (*)()>(entry)();
  return gLoaded;
}

void UseSweepWindowFactory(const TSweepWindowFactory* factory) {
  gGiven = factory;
}

}  // namespace sweepwindow
