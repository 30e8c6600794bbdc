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
//  - a device, a pipe or a socket (/dev/stdout, a named pipe) is written to
//    as it is: there is no file to replace.
//
// Replace() takes the whole content at once; Replacement takes it in pieces,
// for writers that produce a file as they go. Appender is for files that grow
// at their end (logs), under the same link rule. ResolveTarget() is the link
// rule alone; RemoveFile() removes under it.

#include <cstddef>
#include <cstdint>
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

// Removes the file at `path`, or the file its links lead to under the rule
// above (the links stay). Nothing there is no failure; a folder, a foreign
// link or a file of someone else's is not removed, with the reason.
bool RemoveFile(const std::filesystem::path& path, std::string& error);

// `folder` (its links followed under the rule above) is a folder of this
// user's own; false with the reason when it is not, or it is not there.
bool IsOwnFolder(const std::filesystem::path& folder, std::string& error);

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
  // Writes over what was written at `offset` (a header whose sizes are known at the end).
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n, std::string& error);
  bool Commit(std::string& error);
  void Discard();

  // The file that Commit() replaces (links followed); empty before Begin().
  const std::filesystem::path& target() const { return target_; }
  // The open temporary (or device), for a library that writes through a
  // descriptor of its own; -1 when nothing is begun. It stays ours: the
  // library must not close it.
  int descriptor() const { return fd_; }
  // The last failure's reason alone, without the file's name before it.
  const std::string& reason() const { return reason_; }

 private:
  friend class Appender;
  bool Fail(const std::string& reason, std::string& error);
  // Commit() that hands the open file over in `fd` instead of closing it.
  bool Commit(std::string& error, int* keep);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::string reason_;
  int fd_ = -1;
};

// A file that grows at its end (a log), opened in place under the link rule.
// Every Append() goes to the end in one write; one that fails is cut back, so
// the file always ends with the last whole piece, and a later Open() that
// finds the file ending inside a line starts on a new one.
class Appender {
 public:
  enum class Opened { kOpened, kFailed, kOtherContent };

  Appender() = default;
  ~Appender();
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // header: the file's first line (without its line end), written into a new
  // or empty file while holding the file's lock, so two writers that start
  // together write it once; an existing file that does not begin with that
  // line is left alone (kOtherContent). Only as many bytes as the header has
  // are read. Empty: no header. replace: the file is replaced (as Replace()
  // does) by one that holds only the header, which is then appended to.
  // A device or a pipe is written to as it is, header first. kFailed: the
  // reason alone in `error` (the system's words, or the link rule's).
  Opened Open(const std::filesystem::path& path, std::string_view header, bool replace,
              std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  // `text` goes to the end, whole or not at all; false with the system's reason.
  bool Append(std::string_view text, std::string& error);
  bool Close(std::string& error);

 private:
  Opened OpenExisting(const std::filesystem::path& target, std::string_view header,
                      std::string& error);

  int fd_ = -1;
  bool regular_ = false;
};

// The file at `path` (links followed) replaced by `content`.
bool Replace(const std::filesystem::path& path, std::string_view content, const Options& options,
             std::string& error);

}  // namespace platform::safefile
