/*
 * Parses the header of a RIFF/WAVE file and delivers its 16-bit PCM samples frame by frame. Open
 * walks the chunks to fill info_ and dataOffset_, then places the file at the first sample;
 * ReadFrames16 and SeekFrame go on from there and keep framesLeft_ in step with the file's
 * position. Files in other known encodings can be opened and described, but ReadFrames16 gives no
 * frames for them. An error kept in readError_ stops further reads until the next Open. The two
 * free functions open the file themselves and need no Reader.
 */
#include "tools/WavReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "platform/Files.h"

namespace wav {

namespace {

constexpr int kTagPcm = 0x0001;
constexpr int kTagFloat = 0x0003;
constexpr int kTagExtensible = 0xFFFE;
// Tags of compressed or companded data that other readers decode: such a file
// is a WAV file all the same, whose samples are just not 16-bit PCM.
constexpr int kOtherKnownTags[] = {0x0002, 0x0006, 0x0007, 0x0011, 0x0031,
                                   0x0040, 0x0055, 0x0097, 0x0101, 0x0102};
// The sub-format GUID of EXTENSIBLE is a tag followed by these 14 bytes.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Together with the sample sizes accepted below, this bounds a PCM or float frame to 1024 * 8 =
// 8192 bytes.
constexpr int kMostChannels = 1024;
constexpr int64_t kLargeChunk = 0xFFFF0000;
// The letters in the order U32 reads them, with the fourth byte zero: the marker is masked to its
// low 24 bits before it is compared.
constexpr uint32_t kTagTrailer = 'T' | 'A' << 8 | 'G' << 16;

// Takes a 64-bit offset because plain fseek takes a long, which has 32 bits on Windows and could
// not reach beyond 2 GiB.
int Seek(std::FILE* f, int64_t offset) {
#if defined(_WIN32)
  return _fseeki64(f, offset, SEEK_SET);
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// Leaves the position at the end of the file, so callers must seek before they read. Returns -1
// where the file cannot be positioned, such as a pipe.
int64_t Length(std::FILE* f) {
#if defined(_WIN32)
  if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
  return _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return ftello(f);
#endif
}

// Built byte by byte, so neither the machine's byte order nor the alignment of `p` matters. The
// widening comes before the shift, as a byte of 0x80 or more shifted by 24 would overflow an int.
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Tells a plausible chunk name from stray bytes. The space counts as printable, as in "fmt ".
bool Printable(uint32_t marker) {
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = static_cast<unsigned char>(marker >> shift);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Packs the letters in the order of U32, so the two can be compared directly. The array size of 5
// admits only literals of four characters.
constexpr uint32_t Marker(const char (&text)[5]) {
  return uint32_t{static_cast<uint8_t>(text[0])} | uint32_t{static_cast<uint8_t>(text[1])} << 8 |
         uint32_t{static_cast<uint8_t>(text[2])} << 16 |
         uint32_t{static_cast<uint8_t>(text[3])} << 24;
}

std::string Hex4(int tag) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(kDigits[(tag >> shift) & 0xF]);
  return text;
}

uint32_t U32Big(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The chunks from `at` to `end` fit; `top`: the samples' chunk may run past
// the end (a recording cut off).
bool ChunksFit(std::FILE* f, int64_t at, int64_t end, bool bigEndian, bool top, int depth) {
  // Fewer than 8 bytes left cannot hold a chunk header and are accepted as a tail. Each pass moves
  // on by at least 8, so the walk ends.
  while (at + 8 <= end) {
    uint8_t head[12];
    if (Seek(f, at) != 0 || std::fread(head, 1, 8, f) != 8) return false;
    const int64_t size = bigEndian ? U32Big(head + 4) : U32(head + 4);
    // An odd size is followed by a padding byte: size 5 at offset 12 gives 12 + 8 + 5 + 1 = 26. 64
    // bits keep a size near 4 GiB from wrapping around.
    const int64_t next = at + 8 + size + (size & 1);
    const bool isList = std::memcmp(head, "LIST", 4) == 0;
    const bool samples = std::memcmp(head, "data", 4) == 0 || std::memcmp(head, "SSND", 4) == 0;
    // The extra byte lets the last chunk go without its padding: in the example above the file may
    // end at 25.
    if (next > end + 1 && !(top && samples)) return false;
    // A LIST holds a four-byte type and then chunks of its own, hence the start at + 12. Lists are
    // entered two levels deep, which bounds the recursion; inside them a samples chunk gets no
    // leeway.
    if (isList && depth < 2 && size >= 4) {
      if (!ChunksFit(f, at + 12, std::min(end, at + 8 + size), bigEndian, false, depth + 1)) {
        return false;
      }
    }
    at = next;
  }
  return true;
}

}  // namespace

// Looks at the first 12 bytes only; a file that passes can still be refused by Reader::Open.
// Unopenable or shorter files give false.
bool LooksLikeWave(const std::string& path) {
  std::FILE* f = platform::files::OpenFile(platform::files::PathOf(path), "rb");
  if (f == nullptr) return false;
  uint8_t head[12];
  const bool wave = std::fread(head, 1, sizeof head, f) == sizeof head &&
                    U32(head) == Marker("RIFF") && U32(head + 8) == Marker("WAVE");
  std::fclose(f);
  return wave;
}

// Judges only containers it recognises: a shorter file or one with another beginning gives true
// and is left to the reader. `error` is set only with false.
bool DeclaredSizesFit(const std::string& path, std::string& error) {
  std::FILE* f = platform::files::OpenFile(platform::files::PathOf(path), "rb");
  if (f == nullptr) return true;  // the reader says why it cannot be opened
  uint8_t head[12];
  const int64_t length = Length(f);
  bool fits = true;
  if (length >= 12 && Seek(f, 0) == 0 && std::fread(head, 1, sizeof head, f) == sizeof head) {
    const bool little = std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0 ||
                        std::memcmp(head, "RIFF", 4) == 0;
    const bool big = std::memcmp(head, "RIFX", 4) == 0 || std::memcmp(head, "FORM", 4) == 0;
    if (little || big) fits = ChunksFit(f, 12, length, big, true, 0);
  }
  std::fclose(f);
  if (!fits) error = "the sizes its chunks declare do not fit in the file";
  return fits;
}

Reader::~Reader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Reader::Open(const std::string& path, std::string& error) {
  if (file_ != nullptr) std::fclose(file_);
  info_ = Info{};
  readError_.clear();
  // Cleared so that an old errno is not reported as the reason when the open fails without setting
  // one.
  errno = 0;
  file_ = platform::files::OpenFile(platform::files::PathOf(path), "rb");
  if (file_ == nullptr) {
    error = errno != 0 ? std::strerror(errno) : "cannot be opened";
    return false;
  }
  if (!ParseHeader(error)) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  framesLeft_ = info_.frames;
  // Parsing leaves the position wherever the last chunk was looked for; reading must start at the
  // samples.
  if (Seek(file_, dataOffset_) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

// Walks the chunks first and judges the format afterwards. The first 'fmt ' chunk counts and must
// precede 'data'; if there are several 'data' chunks the last one counts. Damage behind the
// samples mostly just ends the walk, so what was found before it is still used.
bool Reader::ParseHeader(std::string& error) {
  const int64_t fileLength = Length(file_);
  if (fileLength < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Reads `n` bytes at `at`; false past the end of the file.
  const auto readAt = [this](int64_t at, uint8_t* out, size_t n) {
    return Seek(file_, at) == 0 && std::fread(out, 1, n, file_) == n;
  };

  uint8_t riff[12];
  if (!readAt(0, riff, sizeof riff) || U32(riff) != Marker("RIFF") ||
      U32(riff + 8) != Marker("WAVE")) {
    error = kNotWave;
    return false;
  }
  // The declared size leaves out the first 8 bytes. It serves only to recognise an unfinished
  // recording below; the walk itself goes by the file's length.
  int64_t riffSize = U32(riff + 4);
  if (fileLength < riffSize + 8) riffSize = fileLength - 8;

  bool haveFmt = false, haveData = false;
  int tag = 0, channels = 0, bytesPerSample = 0, subTag = 0;
  uint32_t rate = 0;
  int64_t dataLength = 0;
  int64_t at = 12;
  uint32_t previousSize = 0;
  for (;;) {
    at += previousSize & 1;  // chunks are padded to an even length
    uint8_t head[8];
    if (!readAt(at, head, sizeof head)) break;
    const uint32_t marker = U32(head);
    uint32_t size = U32(head + 4);
    if (marker == 0) break;
    int64_t next = at + 8 + int64_t{size};
    bool done = false;
    if (marker == Marker("RIFF") || marker == Marker("RIFX")) {
      error = "a second RIFF header inside the file";
      return false;
    } else if (marker == Marker("fmt ")) {
      if (!haveFmt) {
        haveFmt = true;
        if (size < 16) {
          error = "its 'fmt ' chunk is too short (" + std::to_string(size) + " bytes)";
          return false;
        }
        // 40 bytes are all the extensible form needs, so a huge declared size does not lead to a
        // huge buffer.
        std::vector<uint8_t> fmt(std::min<uint32_t>(size, 40));
        if (!readAt(at + 8, fmt.data(), fmt.size())) {
          error = "its 'fmt ' chunk is cut off";
          return false;
        }
        tag = U16(fmt.data());
        channels = U16(fmt.data() + 2);
        rate = U32(fmt.data() + 4);
        // Rounds bits up to whole bytes: 12 bits give (12 + 7) / 8 = 2, so such samples are read
        // as 16-bit; 20 bits give 3.
        bytesPerSample = (U16(fmt.data() + 14) + 7) / 8;
        subTag = tag;
        if (tag == kTagExtensible) {
          if (fmt.size() < 40) {
            error = "its extensible 'fmt ' chunk is too short (" + std::to_string(size) + " bytes)";
            return false;
          }
          // The sub-format GUID fills bytes 24 to 39: the tag in the first two, this tail from 26
          // on. Hence the demand for 40 bytes above.
          if (!std::equal(std::begin(kGuidTail), std::end(kGuidTail), fmt.data() + 26)) {
            error = "its extensible format has a sub-format of its own, not read here";
            return false;
          }
          subTag = U16(fmt.data() + 24);
        }
      }
    } else if (marker == Marker("data")) {
      if (!haveFmt) {
        error = "its 'data' chunk comes before the 'fmt ' chunk";
        return false;
      }
      haveData = true;
      dataOffset_ = at + 8;
      dataLength = size;
      // A recorder that stopped before it wrote the lengths.
      if (size == 0 && riffSize == 8 && fileLength > 44) dataLength = fileLength - dataOffset_;
      // A recording cut off counts only the bytes present, so the frame count does not promise
      // more than the file holds.
      dataLength = std::min(dataLength, fileLength - dataOffset_);
      next = dataOffset_ + dataLength + (size & 1);
      // `next` already includes the padding; a zero size keeps it from being added again and lets
      // an overlong 'data' size pass the length test below.
      size = 0;
    } else if (Printable(marker)) {
      // Any other chunk (LIST, fact, cue, bext, ...) is skipped, except one
      // whose length only a damaged file has.
      // An ID3 trailer at the end of the file ends the chunks.
      done = size >= kLargeChunk || ((marker & 0xFFFFFF) == kTagTrailer && at + 128 == fileLength);
    } else if (size >= kLargeChunk) {
      done = true;
    } else if (((at + 8) & 3) != 0) {
      // Five bytes shift the position by one modulo 4. From 37 the tries are at 42, 47 and 52; at
      // a multiple of 4 an unreadable marker ends the walk.
      next = at + 5;  // out of step: look for the next marker a byte further on
      size = 0;
    } else {
      done = true;
    }
    if (done || size >= fileLength) break;
    at = next;
    previousSize = size;
    if (at >= fileLength - 4) break;
  }

  if (!haveData) {
    error = haveFmt ? "it has no 'data' chunk" : "it has no 'fmt ' chunk";
    return false;
  }
  // Must come before the frame count, which divides by the number of channels.
  if (channels < 1 || channels > kMostChannels) {
    error = "it has " + std::to_string(channels) + " channels";
    return false;
  }

  info_.rate = static_cast<int>(rate);
  info_.channels = channels;
  info_.formatTag = subTag;
  if (subTag == kTagPcm && bytesPerSample >= 1 && bytesPerSample <= 4) {
    // Indexed by bytes per sample less one, so the order must stay 1, 2, 3, 4 bytes.
    constexpr Encoding kPcm[] = {Encoding::kPcmU8, Encoding::kPcm16, Encoding::kPcm24,
                                 Encoding::kPcm32};
    info_.encoding = kPcm[bytesPerSample - 1];
  } else if (subTag == kTagFloat && (bytesPerSample == 4 || bytesPerSample == 8)) {
    info_.encoding = bytesPerSample == 4 ? Encoding::kFloat32 : Encoding::kFloat64;
  } else if (subTag != kTagPcm && subTag != kTagFloat &&
             std::find(std::begin(kOtherKnownTags), std::end(kOtherKnownTags), subTag) !=
                 std::end(kOtherKnownTags)) {
    info_.encoding = Encoding::kOther;
  } else {
    error = "its sample format (tag " + Hex4(subTag) + ", " + std::to_string(8 * bytesPerSample) +
            "-bit) is not read here";
    return false;
  }
  if (info_.encoding != Encoding::kOther) {
    const int64_t frameBytes = int64_t{bytesPerSample} * channels;
    // An incomplete last frame is dropped: 10003 bytes of 16-bit stereo give 2500 frames.
    info_.frames = dataLength / frameBytes;
  }
  return true;
}

// Returns the frames delivered; `samples` needs room for frames * channels values. Zero with an
// empty readError_ means that the data is used up, nothing was asked for or the encoding is not
// 16-bit PCM.
int64_t Reader::ReadFrames16(int16_t* samples, int64_t frames) {
  if (file_ == nullptr || info_.encoding != Encoding::kPcm16 || !readError_.empty()) return 0;
  const int64_t wanted = std::clamp<int64_t>(frames, 0, framesLeft_);
  const auto values = static_cast<size_t>(wanted) * static_cast<size_t>(info_.channels);
  bytes_.resize(2 * values);
  errno = 0;
  const size_t got = std::fread(bytes_.data(), 1, bytes_.size(), file_);
  if (got < bytes_.size()) {
    readError_ = std::ferror(file_) != 0 && errno != 0 ? std::strerror(errno)
                 : std::ferror(file_) != 0             ? "read error"
                                                       : "the file ends before its data does";
  }
  // Only whole frames are handed over: 10 bytes of stereo make 2 frames, or 4 values.
  const size_t whole = got / (2 * static_cast<size_t>(info_.channels));
  const size_t count = whole * static_cast<size_t>(info_.channels);
  if constexpr (std::endian::native == std::endian::little) {
    if (count > 0) std::memcpy(samples, bytes_.data(), 2 * count);
  } else {
    for (size_t i = 0; i < count; ++i)
      samples[i] = static_cast<int16_t>(U16(bytes_.data() + 2 * i));
  }
  framesLeft_ -= static_cast<int64_t>(whole);
  return static_cast<int64_t>(whole);
}

// The position just behind the last frame is allowed; the next read then gives 0. Offsets assume
// two bytes per sample: frame 100 of a stereo file lies 400 bytes after dataOffset_.
bool Reader::SeekFrame(int64_t frame) {
  if (file_ == nullptr || frame < 0 || frame > info_.frames) {
    readError_ = "no such frame";
    return false;
  }
  const int64_t frameBytes = 2 * static_cast<int64_t>(info_.channels);
  errno = 0;
  if (Seek(file_, dataOffset_ + frame * frameBytes) != 0) {
    readError_ = errno != 0 ? std::strerror(errno) : "cannot be positioned";
    return false;
  }
  framesLeft_ = info_.frames - frame;
  return true;
}

// Asks the open handle, not the path, so the answer holds for the file being read even if its name
// now leads elsewhere.
bool Reader::Regular() const {
  if (file_ == nullptr) return false;
#if defined(_WIN32)
  struct _stat64 st {};
  return _fstat64(_fileno(file_), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st {};
  return fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// Device and inode together name a file on POSIX systems, so two paths to the same file can be
// recognised. On false both outputs are left as they were.
bool Reader::Identity(uint64_t& device, uint64_t& inode) const {
#if defined(_WIN32)
  (void)device;
  (void)inode;
  return false;
#else
  struct stat st {};
  if (file_ == nullptr || fstat(fileno(file_), &st) != 0) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
#endif
}

}  // namespace wav
