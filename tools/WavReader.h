#pragma once
// A reader of RIFF/WAVE files for builds without libsndfile (the Windows
// program). It understands the header the way libsndfile does, so that a file
// gives the same rate, channels, sample format and number of frames on every
// platform: the chunks in any order with 'fmt ' before 'data', odd chunks
// padded to even, unknown chunks skipped, WAVE_FORMAT_EXTENSIBLE, a data chunk
// longer than the file cut to what is there, and a file left unfinished by its
// recorder (data length 0) read to its end. Samples are read as 16-bit PCM,
// the one format the meter's analysis takes.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wav {

// Open's reason for a file that does not start as a WAV file does.
inline constexpr const char* kNotWave = "not a WAV file (no RIFF/WAVE header)";

// The file at `path` begins as a WAV file does (RIFF, then WAVE).
bool LooksLikeWave(const std::string& path);

// For the files that other readers open: the chunks that a chunked container
// (RIFX, RF64, BW64, AIFF's FORM) declares, at its top level and inside its
// LIST chunks, fit in the file (only the last top-level chunk may run past its
// end, as the samples of a recording cut off do). A file of another kind
// passes. False with the reason when a size is absurd: a reader that trusts
// it may go round for ever.
bool DeclaredSizesFit(const std::string& path, std::string& error);

enum class Encoding {
  kPcmU8,
  kPcm16,
  kPcm24,
  kPcm32,
  kFloat32,
  kFloat64,
  kOther,  // a format tag of its own (A-law, ADPCM, ...): its samples are not read here
};

struct Info {
  int rate = 0;
  int channels = 0;
  Encoding encoding = Encoding::kOther;
  int formatTag = 0;   // the fmt chunk's tag; for EXTENSIBLE, the one in its sub-format
  int64_t frames = 0;  // whole frames in the data (0 for kOther)
};

class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens `path` and reads its header. False with a one-line reason: the
  // system's text when the file cannot be opened, otherwise what is wrong.
  bool Open(const std::string& path, std::string& error);
  const Info& info() const { return info_; }

  // Reads up to `frames` frames of kPcm16 data, interleaved, into `samples`.
  // Returns the frames read: fewer at the end of the data, or when reading
  // fails (failed() is then true and error() says why).
  int64_t ReadFrames16(int16_t* samples, int64_t frames);
  bool failed() const { return !readError_.empty(); }
  const std::string& error() const { return readError_; }

  // Makes frame `frame` of the data (0..frames) the next one read. False with
  // the system's reason in error() when the file cannot be positioned.
  bool SeekFrame(int64_t frame);

  // The open file's identity (device and inode) on POSIX systems; false where
  // there is none to give (Windows).
  bool Identity(uint64_t& device, uint64_t& inode) const;
  // The open file is a regular file (one that can be positioned anywhere).
  bool Regular() const;

 private:
  bool ParseHeader(std::string& error);

  std::FILE* file_ = nullptr;
  Info info_;
  int64_t dataOffset_ = 0;
  int64_t framesLeft_ = 0;
  std::string readError_;
  std::vector<uint8_t> bytes_;  // the raw samples of the last read
};

}  // namespace wav
