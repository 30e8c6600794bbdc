#include "platform/Module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace {

// The folder of the running program, without the final slash.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  const std::string program(path, static_cast<size_t>(n));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

}  // namespace

void* ModuleEntry(const std::string& fileName, const char* entry, std::string& error) {
  const std::string folder = ProgramFolder();
  // Beside the program in the build tree; installed, in the module folder.
  for (const std::string& path :
       {folder + "/" + fileName, folder + "/" + ZINTRA_MODULES_FROM_PROGRAM + "/" + fileName}) {
    if (access(path.c_str(), F_OK) != 0) {
      error = path + ": not found";
      continue;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      error = why != nullptr ? why : path + ": cannot be loaded";
      return nullptr;
    }
    void* address = dlsym(module, entry);
    if (address == nullptr) {
      error = path + ": no " + entry;
      return nullptr;
    }
    return address;
  }
  return nullptr;
}

}  // namespace platform
