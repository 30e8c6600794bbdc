/*
 * Finds the factory that makes the sweep window: one handed over wins, then one loaded before, and
 * only then are the two module paths tried. A missing file moves the search on, while a file that
 * exists but fails to load ends it.
 */
#include "app/qt/SweepWindowLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace sweepwindow {
namespace {

const TSweepWindowFactory* gGiven = nullptr;
const TSweepWindowFactory* gLoaded = nullptr;

// The folder of the running program, without the final slash.
std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  const std::string program(path, static_cast<size_t>(n));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

}  // namespace

const TSweepWindowFactory* SweepWindowFactory(std::string& error) {
  if (gGiven != nullptr) return gGiven;
  if (gLoaded != nullptr) return gLoaded;
  const std::string folder = ProgramFolder();
  // Beside the program in the build tree; installed, in the library folder.
  for (const std::string& path :
       {folder + "/zintra-sweep.so", folder + "/" + ZINTRA_SWEEP_MODULE_FROM_PROGRAM}) {
    if (access(path.c_str(), F_OK) != 0) {
      // This text remains even if the next path loads, so `error` counts only when null is
      // returned.
      error = path + ": not found";
      continue;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      error = why != nullptr ? why : path + ": cannot be loaded";
      return nullptr;
    }
    void* entry = dlsym(module, kSweepModuleEntry);
    if (entry == nullptr) {
      error = path + ": no " + kSweepModuleEntry;
      return nullptr;
    }
    // The module stays open, because the factory and its functions live inside it.
    gLoaded = reinterpret_cast<const TSweepWindowFactory* (*)()>(entry)();
    return gLoaded;
  }
  return nullptr;
}

void UseSweepWindowFactory(const TSweepWindowFactory* factory) {
  gGiven = factory;
}

}  // namespace sweepwindow
