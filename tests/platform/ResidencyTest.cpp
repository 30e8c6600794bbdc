#include "platform/Residency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kBytes = 2 << 20;

// Resident kB of the mapping that starts at `at`, from /proc/self/smaps.
long ResidentKb(const void* at) {
  char start[32];
  std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(at));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    if (line.rfind(start, 0) == 0) inside = true;
    if (inside && line.rfind("Rss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return -1;
}

uint64_t Sum(const unsigned char* p, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s = s * 31 + p[i];
  return s;
}

// A read-only private mapping of a file, touched all through, stands for the
// libraries' code; written memory stands for the program's own state.
TEST(Residency, StartupPagesGoAndComeBackWhileWrittenMemoryStays) {
  char path[] = "/tmp/zintra-residency-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> bytes(kBytes);
  for (size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  ASSERT_EQ(write(fd, bytes.data(), kBytes), static_cast<ssize_t>(kBytes));
  ASSERT_EQ(fsync(fd), 0);
  void* mapped = mmap(nullptr, kBytes, PROT_READ, MAP_PRIVATE, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  close(fd);
  unlink(path);
  const auto* file = static_cast<const unsigned char*>(mapped);
  const uint64_t want = Sum(bytes.data(), kBytes);
  ASSERT_EQ(Sum(file, kBytes), want);
  ASSERT_GE(ResidentKb(mapped), static_cast<long>(kBytes / 1024));

  std::vector<unsigned char> state(kBytes, 0x5a);
  const uint64_t stateSum = Sum(state.data(), kBytes);

  const int64_t offered = platform::residency::ReleaseStartupPages();
  if (offered < 0) GTEST_SKIP() << "this kernel cannot reclaim pages on request";
  EXPECT_GE(offered, static_cast<int64_t>(kBytes));
  EXPECT_LT(ResidentKb(mapped), static_cast<long>(kBytes / 1024 / 4));

  // What is touched again reads as before; written memory is all there.
  EXPECT_EQ(Sum(file, kBytes), want);
  EXPECT_EQ(Sum(state.data(), kBytes), stateSum);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* first = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(state.data()) &
                                                 ~(static_cast<uintptr_t>(page) - 1));
  const size_t span = state.data() + kBytes - first;
  std::vector<unsigned char> resident((span + page - 1) / page);
  ASSERT_EQ(mincore(first, span, resident.data()), 0);
  for (unsigned char r : resident) EXPECT_TRUE(r & 1);

  // Once per process: the program settles once.
  EXPECT_EQ(platform::residency::ReleaseStartupPages(), 0);
  munmap(mapped, kBytes);
}

}  // namespace
