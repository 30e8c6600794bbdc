#pragma once
// A directory of the test's own under the temporary folder: made at construction, entered as
// the working directory on request, and on destruction left (the previous
// working directory comes back) and removed with everything in it, also when
// a test took its owner's permissions away.

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/TempDir.h"

class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& prefix) { path_ = MakeTempDir(prefix + "-"); }
  ~ScopedTempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!previous_.empty()) fs::current_path(previous_, ec);
    if (path_.empty()) return;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }

  // Makes it the working directory until destruction.
  void Enter() {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }

 private:
  std::filesystem::path path_, previous_;
};
