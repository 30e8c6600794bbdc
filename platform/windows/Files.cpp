#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/locking.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace platform::files {

std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(path.c_str(), wideMode.c_str());
}

int Create(const std::filesystem::path& path, bool exclusive, bool readable) {
  // Binary: text mode would put a CR before every LF byte of a WAV file.
  const int access = readable ? _O_RDWR : _O_WRONLY;
  const int how = exclusive ? _O_EXCL : _O_TRUNC;
  return ::_wopen(path.c_str(), access | _O_CREAT | how | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

// A file's privacy on Windows comes from the folder it is in.
int CreateNew(const std::filesystem::path& path, bool ownerOnly) {
  (void)ownerOnly;
  return Create(path, /*exclusive=*/true);
}

// Links are rare on Windows and need a privilege to make; the file is opened as it is.
int OpenInPlace(const std::filesystem::path& path, bool append, bool followLink) {
  (void)followLink;
  return ::_wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : 0));
}

int OpenForAppend(const std::filesystem::path& path) {
  return ::_wopen(path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

// A device the system maps to a name ("NUL", "CON"): the runtime tells it from
// a file by the open handle.
bool IsSpecialFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  const int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return false;
  struct _stat64 st {};
  const bool device = ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFCHR;
  ::_close(fd);
  return device;
}

// Links carry no owner here (IsLink gives this user's): none is the system's.
bool IsSystemLink(const std::filesystem::path& path) {
  (void)path;
  return false;
}

bool WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t n) {
  const long long was = ::_telli64(fd);
  if (was < 0 || ::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return false;
  const bool ok = WriteAll(fd, data, n);
  const int saved = errno;
  ::_lseeki64(fd, was, SEEK_SET);
  errno = saved;
  return ok;
}

long ReadAt(int fd, std::uint64_t offset, void* data, std::size_t n) {
  if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  const unsigned chunk = n > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(n);
  return static_cast<long>(::_read(fd, data, chunk));
}

bool RegularSize(int fd, std::uint64_t& size) {
  struct _stat64 st {};
  if (::_fstat64(fd, &st) != 0) return false;
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    errno = EINVAL;
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool CutBack(int fd, std::uint64_t size) {
  return ::_chsize_s(fd, static_cast<long long>(size)) == 0 &&
         ::_lseeki64(fd, static_cast<long long>(size), SEEK_SET) >= 0;
}

// The lock is the file's first byte; the runtime tries again for a while when another holds it.
bool Lock(int fd) {
  if (::_lseeki64(fd, 0, SEEK_SET) < 0) return false;
  while (::_locking(fd, _LK_LOCK, 1) != 0) {
    if (errno != EDEADLOCK) return false;
  }
  return true;
}

bool Unlock(int fd) {
  return ::_lseeki64(fd, 0, SEEK_SET) >= 0 && ::_locking(fd, _LK_UNLCK, 1) == 0;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const unsigned chunk = n > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(n);
    const int done = ::_write(fd, p, chunk);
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
  return ::_commit(fd) == 0;
}

bool Close(int fd) {
  return ::_close(fd) == 0;
}

// Windows knows one permission of its own: read-only. A replaced file is
// writable (it is replaced), so there is nothing to carry over.
bool CopyPermissions(int fd, const std::filesystem::path& model, bool ownerOnly) {
  (void)fd;
  (void)ownerOnly;
  std::error_code ec;
  if (!std::filesystem::exists(model, ec)) {
    errno = ENOENT;
    return false;
  }
  return true;
}

// A folder cannot be opened for a sync here; the file system journals the rename.
bool SyncFolder(const std::filesystem::path& folder) {
  (void)folder;
  return true;
}

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

bool Remove(const std::filesystem::path& path) {
  return ::_wunlink(path.c_str()) == 0;
}

long ProcessId() {
  return static_cast<long>(::_getpid());
}

// Telling whether another process runs needs the process calls of the
// platform: a temporary file of another writer is left alone.
bool ProcessMayRun(long pid) {
  (void)pid;
  return true;
}

// Not told here either: a mixer state is never taken for a running owner's.
unsigned long long ProcessStartTime(long pid) {
  (void)pid;
  return 0;
}

// Links belong to whoever may make them there; they have no owner number.
bool IsLink(const std::filesystem::path& path, long& owner) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return false;
  owner = UserId();
  return true;
}

bool OwnerOf(const std::filesystem::path& path, long& owner) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
  owner = UserId();
  return true;
}

long UserId() {
  return 0;
}

bool IsOwnRegularFile(const std::filesystem::path& path) {
  return IsRegularFile(path);
}

}  // namespace platform::files
