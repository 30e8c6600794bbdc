#pragma once
// A writer of 16-bit PCM WAV files for builds without libsndfile (the Windows
// program): the 44-byte header first, with the largest lengths (those of a
// stream, "to the end of the file") until Finish writes the real ones, so a
// file cut off by a crash is still read to its end. The file is written as
// every file the programs write (platform/SafeFile.h): beside an existing one
// of that name, which it replaces only when it is finished or closed.

#include <cstdint>
#include <string>

#include "platform/SafeFile.h"

namespace wav {

class Writer {
 public:
  Writer() = default;
  ~Writer();  // puts an unfinished file in its place as it is
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Creates or replaces `path`. False with the system's reason.
  bool Create(const std::string& path, int rate, int channels, std::string& error);
  // Appends `frames` interleaved frames. False with a reason when the disk
  // refuses them or the file would pass the format's 4 GiB.
  bool Write(const int16_t* samples, int64_t frames, std::string& error);
  // Writes the lengths, closes the file and puts it in its place.
  bool Finish(std::string& error);
  // Drops the file being written: whatever was there before stays.
  void Discard();
  int64_t frames() const { return frames_; }

 private:
  platform::safefile::Replacement file_;
  bool open_ = false;
  int channels_ = 0;
  int64_t frames_ = 0;
};

}  // namespace wav
