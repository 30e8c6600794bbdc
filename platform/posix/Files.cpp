/*
 * Wraps POSIX calls in functions that take paths or raw descriptors and keep no state of their
 * own. Descriptors come from the functions that open, pass through those that write, cut, lock and
 * sync, and end in Close. Failures mostly come back as false or a negative number, with errno as
 * the reason. Checks that use stat judge a link's target, while those that use lstat judge the
 * link itself.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::files {

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int Create(const std::filesystem::path& path, bool exclusive, bool readable) {
  const int access = readable ? O_RDWR : O_WRONLY;
  // An exclusive open fails with EEXIST when the name is taken; otherwise an existing file loses
  // its content here, before anything is written.
  const int how = exclusive ? O_EXCL : O_TRUNC;
  return ::open(path.c_str(), access | O_CREAT | how | O_CLOEXEC, 0666);
}

int CreateNew(const std::filesystem::path& path, bool ownerOnly) {
  // The process umask narrows the mode: 0666 under a umask of 022 gives 0644, while 0600 stays as
  // it is.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                ownerOnly ? 0600 : 0666);
}

int OpenInPlace(const std::filesystem::path& path, bool append, bool followLink) {
  // Without O_CREAT and O_TRUNC a missing file is an error and old bytes stay until they are
  // overwritten. With O_NOFOLLOW a link as the last part of the path fails with ELOOP.
  return ::open(path.c_str(),
                O_WRONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW) | (append ? O_APPEND : 0));
}

int OpenForAppend(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool IsSpecialFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                                            S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool IsSystemLink(const std::filesystem::path& path) {
  struct stat link {
  }, folder{};
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  // The link and its folder must both belong to user 0, and neither group nor others may write to
  // the folder. A root-owned folder of mode 1777 fails, since 01777 & 0022 is not 0.
  return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid == 0 &&
         ::stat(parent.c_str(), &folder) == 0 && folder.st_uid == 0 &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    // No progress and no error would loop forever, so it is reported as a full disk.
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    // A short write goes on where it stopped: after 4 of 10 bytes, 6 are left and the offset is 4
    // higher.
    p += done;
    n -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return true;
}

long ReadAt(int fd, std::uint64_t offset, void* data, std::size_t n) {
  for (;;) {
    const ssize_t got = ::pread(fd, data, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // One read only: the count may be less than n, 0 means the end of the file and -1 leaves the
    // reason in errno.
    return static_cast<long>(got);
  }
}

bool RegularSize(int fd, std::uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    // fstat succeeded and set no reason, so one is given here; size stays untouched on failure.
    errno = EINVAL;
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool CutBack(int fd, std::uint64_t size) {
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  // ftruncate leaves the position alone. Cut from 100 to 60 bytes with the position still at 100,
  // the next write would leave 40 zero bytes before it.
  return result == 0 && ::lseek(fd, static_cast<off_t>(size), SEEK_SET) >= 0;
}

bool Lock(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool Unlock(int fd) {
  return ::flock(fd, LOCK_UN) == 0;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

bool Sync(int fd) {
  return ::fsync(fd) == 0;
}

bool Close(int fd) {
  return ::close(fd) == 0;
}

bool CopyPermissions(int fd, const std::filesystem::path& model, bool ownerOnly) {
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0) return false;
  // For the owner only, 0644 becomes 0600; otherwise all permission bits carry over, and fchmod
  // does not apply the umask.
  return ::fchmod(fd, st.st_mode & (ownerOnly ? 0700 : 07777)) == 0;
}

bool SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems take no sync of a folder (EINVAL): their renames need none.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  // close may change errno, and the caller needs the one from fsync.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool IsRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Remove(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0;
}

long ProcessId() {
  return static_cast<long>(::getpid());
}

bool ProcessMayRun(long pid) {
  // Signal 0 only asks whether the process exists. EPERM means that it does but belongs to another
  // user, so ESRCH alone counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

unsigned long long ProcessStartTime(long pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  // The command's name in parentheses may hold anything: the fields follow its last ')'.
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  // From the state (field 3) to the start time (field 22).
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  // The loop took 19 words, fields 3 to 21, so the next is field 22. A shorter line leaves the
  // stream failed and gives 0, the value for an unknown start.
  unsigned long long start = 0;
  return fields >> start ? start : 0;
}

bool IsLink(const std::filesystem::path& path, long& owner) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  owner = static_cast<long>(st.st_uid);
  return true;
}

bool OwnerOf(const std::filesystem::path& path, long& owner) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  owner = static_cast<long>(st.st_uid);
  return true;
}

long UserId() {
  return static_cast<long>(::geteuid());
}

bool IsOwnRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace platform::files
