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
    // Every link on the way must be the user's: any one of them decides where the write lands.
    if (owner != files::UserId()) {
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
  error = "cannot write " + platform::files::Utf8Of(target_) + ": " + reason;
  Discard();
  return false;
}

bool Replacement::Begin(const fs::path& path, const Options& options, std::string& error) {
  Discard();
  target_.clear();
  fs::path target;
  if (!ResolveTarget(path, target, error)) return false;
  target_ = target;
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
    error = std::string(options.cannotCreate) + " " + platform::files::Utf8Of(target_) + ": " +
            std::strerror(errno);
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

bool Replacement::Commit(std::string& error) {
  if (fd_ < 0) return Fail("nothing begun", error);
  if (!files::Sync(fd_)) return Fail(std::strerror(errno), error);
  const int fd = fd_;
  fd_ = -1;
  if (!files::Close(fd)) return Fail(std::strerror(errno), error);
  // The library's rename replaces an existing file on every platform.
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) return Fail(ec.message(), error);
  temporary_.clear();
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

}  // namespace platform::safefile
