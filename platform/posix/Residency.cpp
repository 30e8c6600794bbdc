#include "platform/Residency.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#if defined(__linux__) && !defined(MADV_PAGEOUT)
#define MADV_PAGEOUT 21  // Linux 5.4 and later
#endif

namespace platform::residency {

int64_t ReleaseStartupPages() {
#if defined(MADV_PAGEOUT)
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return 0;
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return -1;
  int64_t offered = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    uintptr_t start = 0, end = 0;
    char perms[5] = {};
    unsigned long long offset = 0, inode = 0;
    char device[32] = {};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %llx %31s %llu", &start, &end, perms,
                    &offset, device, &inode) != 6) {
      continue;
    }
    // Private, not writable, backed by a file: what the file can give again.
    if (inode == 0 || perms[1] != '-' || perms[3] != 'p' || end <= start) continue;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT) != 0) {
      if (errno == EINVAL && offered == 0) {  // a kernel without it
        std::fclose(maps);
        return -1;
      }
      continue;  // a mapping that went away or cannot be reclaimed
    }
    offered += static_cast<int64_t>(end - start);
  }
  std::fclose(maps);
  return offered;
#else
  return -1;
#endif
}

}  // namespace platform::residency
