#pragma once
// Replacing a whole file so that no one ever sees half of it: the new content
// goes to a temporary file beside the old one ("<name>.tmp<pid>-<n>", made
// with O_EXCL so no one else has it), is flushed to the disk and renamed over
// the old file in one step. Every file the programs replace goes through here,
// under one set of rules:
//  - a symbolic link is followed when it belongs to the user running the
//    program and leads to a file of theirs (or to nothing yet): the file it
//    leads to is replaced and the link stays. A link of anyone else's, or one
//    leading to someone else's file, is refused with the reason: in a shared
//    folder it would have us replace a file of their choosing.
//  - the replaced file keeps its permission bits; an owner-only file is made
//    readable by its owner alone and keeps only its owner's bits.
//  - temporary files of writers that died before their rename (whose process
//    is gone) are removed by the next writer, and by a reader that asks.
//  - on any failure the old file is left as it was and the temporary goes;
//    the one-line reason names the file and says what the system said.
//
// Replace() takes the whole content at once; Replacement takes it in pieces,
// for writers that produce a file as they go. ResolveTarget() is the link rule
// alone, for writers that open a file in place (appending, say).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::safefile {

struct Options {
  // The file is its owner's alone: made with mode 0600, and a replaced file
  // keeps only its owner's permission bits.
  bool ownerOnly = false;
  // The words before the file's name when the temporary cannot be made.
  const char* cannotCreate = "cannot create a file beside";
};

// Where a write to `path` lands: `path` itself when it is no link, else the
// file its links lead to under the rule above, as an absolute path. False with the reason when a
// link or the file it leads to belongs to someone else, or it cannot be followed.
bool ResolveTarget(const std::filesystem::path& path, std::filesystem::path& target,
                   std::string& error);

// Removes the temporary files "<name>.tmp<pid>-<n>" beside `path` (the name
// compared without regard to case) that are regular files of this user and
// whose writer no longer runs. Anything else of a similar name stays.
void RemoveStaleTemporaries(const std::filesystem::path& path);

// One new content for one file. Begin() makes the temporary, Write() adds to
// it, Commit() puts it in the file's place. Until Commit() returns true the
// old file is untouched; a failure, Discard() or destruction removes the
// temporary. After a failure the object may Begin() again.
class Replacement {
 public:
  Replacement() = default;
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  bool Begin(const std::filesystem::path& path, const Options& options, std::string& error);
  bool Write(const void* data, std::size_t n, std::string& error);
  bool Commit(std::string& error);
  void Discard();

  // The file that Commit() replaces (links followed); empty before Begin().
  const std::filesystem::path& target() const { return target_; }

 private:
  bool Fail(const std::string& reason, std::string& error);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

// The file at `path` (links followed) replaced by `content`.
bool Replace(const std::filesystem::path& path, std::string_view content, const Options& options,
             std::string& error);

}  // namespace platform::safefile
