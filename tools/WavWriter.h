#pragma once
// A writer of 16-bit PCM WAV files for builds without libsndfile (the Windows
// program): the 44-byte header first, with the largest lengths (those of a
// stream, "to the end of the file") until Finish writes the real ones, so a
// file cut off by a crash is still read to its end.

#include <cstdint>
#include <cstdio>
#include <string>

namespace wav {

class Writer {
 public:
  Writer() = default;
  ~Writer();  // closes an unfinished file as it is
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Creates or replaces `path`. False with the system's reason.
  bool Create(const std::string& path, int rate, int channels, std::string& error);
  // Appends `frames` interleaved frames. False with a reason when the disk
  // refuses them or the file would pass the format's 4 GiB.
  bool Write(const int16_t* samples, int64_t frames, std::string& error);
  // Writes the lengths and closes the file.
  bool Finish(std::string& error);
  int64_t frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  int channels_ = 0;
  int64_t frames_ = 0;
};

}  // namespace wav
