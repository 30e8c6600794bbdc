#pragma once
// Plain files written byte for byte, through one seam: the POSIX build
// (posix/Files.cpp) and the Windows build (windows/Files.cpp) differ in how a
// file is created (binary mode, not inherited by child processes), synced, and
// given the permissions of the file it replaces. Failures return false or -1
// with errno set, so callers can name the reason.

#include <cstddef>
#include <filesystem>

namespace platform::files {

// Opens `path` for writing in binary mode, creating it. exclusive: fails with
// EEXIST when it exists already; otherwise an existing file is truncated.
// readable: opened for reading too. Returns a descriptor, or -1.
int Create(const std::filesystem::path& path, bool exclusive, bool readable = false);
// Creates or truncates `path` for writing, readable by its owner only, and
// never through a symbolic link (POSIX: O_NOFOLLOW, mode 0600).
int CreatePrivate(const std::filesystem::path& path);
// Writes all `n` bytes, going on after interrupted or short writes.
bool WriteAll(int fd, const void* data, std::size_t n);
// The file's data reaches the disk before this returns true.
bool Sync(int fd);
bool Close(int fd);
// Gives the open file the permission bits of the file at `model`.
bool CopyPermissions(int fd, const std::filesystem::path& model);
// `path` names a regular file itself (a link to one does not count).
bool IsRegularFile(const std::filesystem::path& path);
bool Remove(const std::filesystem::path& path);
// This process's number, for names of temporary files.
long ProcessId();
// Whether the process `pid` may still run (true also when that cannot be told).
bool ProcessMayRun(long pid);
// `path` is a symbolic link; `owner` is its owner's user number.
bool IsLink(const std::filesystem::path& path, long& owner);
// This process's effective user number (0 where there are none).
long UserId();
// `path` is a regular file itself and belongs to this process's user.
bool IsOwnRegularFile(const std::filesystem::path& path);

}  // namespace platform::files
