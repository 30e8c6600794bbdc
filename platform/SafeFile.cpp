#include "platform/SafeFile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/Files.h"
#include "platform/TextParts.h"

namespace platform::safefile {
namespace {

namespace fs = std::filesystem;

// Links followed before giving up, as the system does.
constexpr int kMaxLinks = 40;

// /proc/self/fd or /proc/<pid>/fd.
bool IsDescriptorFolder(const fs::path& folder) {
  const std::string text = folder.generic_string();
  return text.rfind("/proc/", 0) == 0 && folder.filename() == "fd";
}

// What is written to as it is, never replaced: a device, a pipe, a socket, or
// an open descriptor's link (which is followed when it is opened).
bool InPlace(const fs::path& target, bool& followLink) {
  long owner = 0;
  followLink = files::IsLink(target, owner) && IsDescriptorFolder(target.parent_path());
  return followLink || files::IsSpecialFile(target);
}

std::string ForeignText(long owner) {
  return "belongs to another user (uid " + std::to_string(owner) + "); not written through it";
}

std::string CannotFollow(const fs::path& link, const std::string& reason) {
  return platform::files::Utf8Of(link) + " is a link that cannot be followed: " + reason;
}

}  // namespace

bool ResolveTarget(const fs::path& path, fs::path& target, std::string& error) {
  fs::path current = path;
  fs::path firstLink;
  for (int hops = 0;; ++hops) {
    long owner = 0;
    if (!files::IsLink(current, owner)) break;
    if (firstLink.empty()) firstLink = current;
    // Every link on the way must be the user's (or the system's, where no one
    // else may put one): any one of them decides where the write lands.
    if (owner != files::UserId() && !files::IsSystemLink(current)) {
      error = platform::files::Utf8Of(current) + " is a link that " + ForeignText(owner);
      return false;
    }
    if (hops == kMaxLinks) {
      error = CannotFollow(
          firstLink, std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
      return false;
    }
    std::error_code ec;
    const fs::path to = fs::read_symlink(current, ec);
    if (ec) {
      error = CannotFollow(current, ec.message());
      return false;
    }
    // A descriptor's link (/proc/self/fd/1, where /dev/stdout leads) is this
    // process's own open file, a pipe or a file the shell opened: what is
    // written goes to it, not to a file that replaces it.
    if (IsDescriptorFolder(current.parent_path())) {
      target = current;
      return true;
    }
    current = to.is_absolute() ? to : current.parent_path() / to;
  }
  if (firstLink.empty()) {
    target = path;
    return true;
  }
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(current, ec);
  if (ec) {
    error = CannotFollow(firstLink, ec.message());
    return false;
  }
  // What the links lead to may not be there yet: it is made. What is there
  // must be the user's own.
  if (long owner = 0; files::OwnerOf(resolved, owner) && owner != files::UserId()) {
    error = platform::files::Utf8Of(firstLink) + " is a link to " +
            platform::files::Utf8Of(resolved) + ", which " + ForeignText(owner);
    return false;
  }
  target = resolved;
  return true;
}

void RemoveStaleTemporaries(const fs::path& path) {
  const std::string prefix = platform::files::Utf8Of(path.filename()) + ".tmp";
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::files::Utf8Of(it->path().filename());
    if (name.size() <= prefix.size() ||
        !text::EqualsNoCase(std::string_view(name).substr(0, prefix.size()), prefix)) {
      continue;
    }
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) continue;
    if (rest.find_first_not_of("0123456789-") != std::string::npos) continue;
    if (rest.find('-', dash + 1) != std::string::npos || dash > 9) continue;
    const long pid = std::stol(rest.substr(0, dash));
    if (pid <= 0 || pid == files::ProcessId()) continue;
    if (files::ProcessMayRun(pid)) continue;  // its writer may still be at work
    if (!files::IsOwnRegularFile(it->path())) continue;
    files::Remove(it->path());
  }
}

Replacement::~Replacement() {
  Discard();
}

void Replacement::Discard() {
  if (fd_ >= 0) files::Close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) files::Remove(temporary_);
  temporary_.clear();
}

bool Replacement::Fail(const std::string& reason, std::string& error) {
  reason_ = reason;
  error = "cannot write " + platform::files::Utf8Of(target_) + ": " + reason;
  Discard();
  return false;
}

bool Replacement::Begin(const fs::path& path, const Options& options, std::string& error) {
  Discard();
  target_.clear();
  reason_.clear();
  fs::path target;
  if (!ResolveTarget(path, target, error)) {
    reason_ = error;
    return false;
  }
  target_ = target;
  if (bool follow = false; InPlace(target_, follow)) {
    // A device or a pipe has no old content to keep: it takes the bytes as they come.
    fd_ = files::OpenInPlace(target_, /*append=*/false, follow);
    if (fd_ < 0) {
      reason_ = std::strerror(errno);
      error = "cannot write " + platform::files::Utf8Of(target_) + ": " + reason_;
      return false;
    }
    return true;
  }
  RemoveStaleTemporaries(target_);

  std::error_code ec;
  const bool replacing = fs::exists(target_, ec);

  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    fs::path temporary = target_;
    temporary +=
        ".tmp" + std::to_string(files::ProcessId()) + "-" + std::to_string(random() % 1000000);
    fd_ = files::CreateNew(temporary, options.ownerOnly);
    if (fd_ >= 0) temporary_ = temporary;
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    reason_ = std::strerror(errno);
    error =
        std::string(options.cannotCreate) + " " + platform::files::Utf8Of(target_) + ": " + reason_;
    return false;
  }
  if (replacing && !files::CopyPermissions(fd_, target_, options.ownerOnly)) {
    return Fail(std::strerror(errno), error);
  }
  return true;
}

bool Replacement::Write(const void* data, std::size_t n, std::string& error) {
  if (fd_ < 0) return Fail("nothing begun", error);
  if (!files::WriteAll(fd_, data, n)) return Fail(std::strerror(errno), error);
  return true;
}

bool Replacement::WriteAt(std::uint64_t offset, const void* data, std::size_t n,
                          std::string& error) {
  if (fd_ < 0) return Fail("nothing begun", error);
  if (!files::WriteAllAt(fd_, offset, data, n)) return Fail(std::strerror(errno), error);
  return true;
}

bool Replacement::Commit(std::string& error) {
  return Commit(error, nullptr);
}

bool Replacement::Commit(std::string& error, int* keep) {
  if (fd_ < 0) return Fail("nothing begun", error);
  if (temporary_.empty()) {  // a device or a pipe, written as it is
    const int fd = fd_;
    fd_ = -1;
    if (keep != nullptr) {
      *keep = fd;
      return true;
    }
    if (!files::Close(fd)) return Fail(std::strerror(errno), error);
    return true;
  }
  if (!files::Sync(fd_)) return Fail(std::strerror(errno), error);
  // Closed before the rename: Windows renames no file that is open.
  const int fd = fd_;
  fd_ = -1;
  if (!files::Close(fd)) return Fail(std::strerror(errno), error);
  // The library's rename replaces an existing file on every platform.
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) return Fail(ec.message(), error);
  temporary_.clear();
  if (keep != nullptr) {
    // Opened again in its place to go on at its end (a link put there since is not followed).
    *keep = files::OpenInPlace(target_, /*append=*/true);
    if (*keep < 0) return Fail(std::strerror(errno), error);
  }
  // The new content is in place; a folder that cannot be synced only makes the
  // rename less certain to outlive a power cut, so it is no failure.
  files::SyncFolder(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
  return true;
}

bool Replace(const fs::path& path, std::string_view content, const Options& options,
             std::string& error) {
  Replacement replacement;
  return replacement.Begin(path, options, error) &&
         replacement.Write(content.data(), content.size(), error) && replacement.Commit(error);
}

bool RemoveFile(const fs::path& path, std::string& error) {
  fs::path target;
  if (!ResolveTarget(path, target, error)) return false;
  long owner = 0;
  if (!files::OwnerOf(target, owner)) return true;  // nothing there
  if (owner != files::UserId()) {
    error = platform::files::Utf8Of(target) + " " + ForeignText(owner);
    return false;
  }
  if (!files::Remove(target)) {
    error = "cannot remove " + platform::files::Utf8Of(target) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool IsOwnFolder(const fs::path& folder, std::string& error) {
  fs::path target;
  if (!ResolveTarget(folder, target, error)) return false;
  long owner = 0;
  std::error_code ec;
  if (!files::OwnerOf(target, owner) || !fs::is_directory(fs::symlink_status(target, ec))) {
    error = platform::files::Utf8Of(target) + " is no folder";
    return false;
  }
  if (owner != files::UserId()) {
    error = "the folder " + platform::files::Utf8Of(target) + " " + ForeignText(owner);
    return false;
  }
  return true;
}

Appender::~Appender() {
  std::string ignored;
  Close(ignored);
}

Appender::Opened Appender::Open(const fs::path& path, std::string_view header, bool replace,
                                std::string& error) {
  Close(error);
  error.clear();
  fs::path target;
  if (!ResolveTarget(path, target, error)) return Opened::kFailed;
  std::string first(header);
  if (!first.empty()) first += '\n';
  if (bool follow = false; InPlace(target, follow)) {
    // A pipe or a terminal takes the header and the rows as they come (looking
    // into it first would wait for a writer).
    fd_ = files::OpenInPlace(target, /*append=*/true, follow);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return Opened::kFailed;
    }
    regular_ = false;
    if (!Append(first, error)) {
      std::string ignored;
      Close(ignored);
      return Opened::kFailed;
    }
    return Opened::kOpened;
  }
  if (replace) {
    Replacement replacement;
    std::string ignored;
    if (!replacement.Begin(target, {}, ignored) ||
        !replacement.Write(first.data(), first.size(), ignored) ||
        !replacement.Commit(ignored, &fd_)) {
      error = replacement.reason();
      return Opened::kFailed;
    }
    regular_ = true;
    return Opened::kOpened;
  }
  return OpenExisting(target, header, error);
}

Appender::Opened Appender::OpenExisting(const fs::path& target, std::string_view header,
                                        std::string& error) {
  fd_ = files::OpenForAppend(target);
  std::uint64_t size = 0;
  if (fd_ < 0 || !files::RegularSize(fd_, size) || !files::Lock(fd_)) {
    error = std::strerror(errno);
    std::string ignored;
    Close(ignored);
    return Opened::kFailed;
  }
  regular_ = true;
  // Under the lock: a writer that started at the same time has written the
  // header by now, or waits for this one to.
  Opened opened = Opened::kOpened;
  if (!files::RegularSize(fd_, size)) {
    error = std::strerror(errno);
    opened = Opened::kFailed;
  } else if (size == 0) {
    if (!header.empty() && !Append(std::string(header) + '\n', error)) opened = Opened::kFailed;
  } else {
    if (!header.empty()) {
      // The header, then the end of its line (LF, CR LF, a lone CR) or of the file.
      std::string start(header.size() + 2, '\0');
      const long got = files::ReadAt(fd_, 0, start.data(), start.size());
      const auto n = static_cast<std::size_t>(got < 0 ? 0 : got);
      const std::string_view rest =
          n >= header.size() ? std::string_view(start).substr(header.size(), n - header.size())
                             : std::string_view();
      const bool same =
          n >= header.size() && std::string_view(start).substr(0, header.size()) == header;
      const bool lineEnds = rest.empty() || rest[0] == '\n' ||
                            (rest[0] == '\r' && (rest.size() == 1 || rest[1] == '\n'));
      if (got < 0) {
        error = std::strerror(errno);
        opened = Opened::kFailed;
      } else if (!same || !lineEnds) {
        opened = Opened::kOtherContent;
      }
    }
    char last = '\n';
    if (opened == Opened::kOpened && files::ReadAt(fd_, size - 1, &last, 1) == 1 && last != '\n' &&
        !Append("\n", error)) {
      opened = Opened::kFailed;
    }
  }
  files::Unlock(fd_);
  if (opened != Opened::kOpened) {
    std::string ignored;
    Close(ignored);
  }
  return opened;
}

bool Appender::Append(std::string_view text, std::string& error) {
  if (fd_ < 0) {
    error = std::strerror(EBADF);
    return false;
  }
  std::uint64_t size = 0;
  const bool known = regular_ && files::RegularSize(fd_, size);
  if (files::WriteAll(fd_, text.data(), text.size())) return true;
  const int reason = errno;
  // What went in of this piece goes again: the file ends with the last whole one.
  if (known) files::CutBack(fd_, size);
  error = std::strerror(reason);
  return false;
}

bool Appender::Close(std::string& error) {
  if (fd_ < 0) return true;
  const bool ok = files::Close(fd_);
  fd_ = -1;
  if (!ok) error = std::strerror(errno);
  return ok;
}

}  // namespace platform::safefile
