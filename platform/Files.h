#pragma once
// Plain files written byte for byte, through one seam: the POSIX build
// (posix/Files.cpp) and the Windows build (windows/Files.cpp) differ in how a
// file is created (binary mode, not inherited by child processes), synced, and
// given the permissions of the file it replaces. Failures return false or -1
// with errno set, so callers can name the reason.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace platform::files {

// Our file names are UTF-8 text, whatever the platform names files with
// (Windows: UTF-16, which a plain std::string would reach through the ANSI
// code page, losing what it has no place for).
inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// std::fopen for a path of any letters (`mode` as fopen's).
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// Opens `path` for writing in binary mode, creating it. exclusive: fails with
// EEXIST when it exists already; otherwise an existing file is truncated.
// readable: opened for reading too. Returns a descriptor, or -1.
int Create(const std::filesystem::path& path, bool exclusive, bool readable = false);
// Makes a new file at `path` for writing; fails with EEXIST when anything is
// there already, a link included (it is not followed). ownerOnly: readable and
// writable by its owner alone (POSIX: mode 0600; on Windows the folder decides).
int CreateNew(const std::filesystem::path& path, bool ownerOnly);
// Opens what is at `path` for writing as it is: nothing is created or
// truncated, and a link is not followed (POSIX: fails with ELOOP) unless
// `followLink`. append: every write goes to the end.
int OpenInPlace(const std::filesystem::path& path, bool append, bool followLink = false);
// Opens `path` for reading and appending, creating it when it is not there;
// a link is not followed.
int OpenForAppend(const std::filesystem::path& path);
// What `path` leads to is a device, a pipe or a socket: something written to
// as it is, never replaced.
bool IsSpecialFile(const std::filesystem::path& path);
// `path` is a link in a folder that only the system's administrator may
// change, made by the administrator (/dev/stdout): no other user put it there.
bool IsSystemLink(const std::filesystem::path& path);
// Writes all `n` bytes, going on after interrupted or short writes.
bool WriteAll(int fd, const void* data, std::size_t n);
// Writes all `n` bytes at `offset`, leaving the file's position where it was.
bool WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t n);
// Reads up to `n` bytes at `offset` into `data`; the count read (0 at the
// end), or -1.
long ReadAt(int fd, std::uint64_t offset, void* data, std::size_t n);
// The open file is a regular one; `size` is its length in bytes.
bool RegularSize(int fd, std::uint64_t& size);
// Cuts the file back to `size` bytes; the next write goes there.
bool CutBack(int fd, std::uint64_t size);
// Holds (waiting for it) and lets go of the one lock of the open file that
// writers of this program take before they look at its beginning.
bool Lock(int fd);
bool Unlock(int fd);
// The file's data reaches the disk before this returns true.
bool Sync(int fd);
bool Close(int fd);
// Gives the open file the permission bits of the file at `model`; ownerOnly:
// only its owner's bits (what the model grants others is dropped).
bool CopyPermissions(int fd, const std::filesystem::path& model, bool ownerOnly = false);
// Makes a rename in `folder` last (POSIX: syncs the folder); where that cannot be
// done or is not needed, true.
bool SyncFolder(const std::filesystem::path& folder);
// `path` names a regular file itself (a link to one does not count).
bool IsRegularFile(const std::filesystem::path& path);
bool Remove(const std::filesystem::path& path);
// This process's number, for names of temporary files.
long ProcessId();
// Whether the process `pid` may still run (true also when that cannot be told).
bool ProcessMayRun(long pid);
// When the process `pid` started, in the system's own units (POSIX: clock
// ticks since boot), so that a number used again by a later process is not
// taken for the one that had it; 0 where that cannot be told.
unsigned long long ProcessStartTime(long pid);
// `path` is a symbolic link; `owner` is its owner's user number.
bool IsLink(const std::filesystem::path& path, long& owner);
// Something is at `path` itself (a link is not followed); `owner` is its owner's
// user number (this process's user where files have none).
bool OwnerOf(const std::filesystem::path& path, long& owner);
// This process's effective user number (0 where there are none).
long UserId();
// `path` is a regular file itself and belongs to this process's user.
bool IsOwnRegularFile(const std::filesystem::path& path);

}  // namespace platform::files
