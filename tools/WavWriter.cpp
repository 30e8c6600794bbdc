/*
 * Turns interleaved 16-bit samples into a little-endian PCM WAV file through a platform
 * replacement file. Create writes the header, Write appends blocks and counts their frames, and
 * Finish derives both lengths from that count, patches them in and commits. The open flag ties
 * them together: once it is cleared, Write and Finish refuse and the destructor commits nothing.
 */
#include "tools/WavWriter.h"

#include <cstring>
#include <vector>

#include "platform/Files.h"

namespace wav {

namespace {

constexpr int64_t kHeaderBytes = 44;
// The RIFF length counts the file less 8 bytes in 32 bits.
constexpr int64_t kMostDataBytes = 0xFFFFFFFFLL - (kHeaderBytes - 8);

// Shifting out the low byte first gives WAV's little-endian order whatever the host's: 0x1234
// becomes 34 12.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

Writer::~Writer() {
  std::string ignored;
  if (open_) file_.Commit(ignored);
}

void Writer::Discard() {
  file_.Discard();
  open_ = false;
}

bool Writer::Create(const std::string& path, int rate, int channels, std::string& error) {
  std::string unused;
  if (!file_.Begin(platform::files::PathOf(path), {}, unused)) {
    error = file_.reason();
    return false;
  }
  open_ = true;
  channels_ = channels;
  frames_ = 0;
  const auto align = static_cast<uint32_t>(2 * channels);
  uint8_t h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 0xFFFFFFFFu);  // "as long as the file", until Finish
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<uint32_t>(channels));
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate) * align);
  Put16(h + 32, align);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  // 36 less than the RIFF placeholder, the same gap Finish keeps between the real lengths.
  Put32(h + 40, 0xFFFFFFFFu - (kHeaderBytes - 8));
  std::string ignored;
  if (!file_.Write(h, sizeof h, ignored)) {
    error = file_.reason();
    open_ = false;
    return false;
  }
  return true;
}

bool Writer::Write(const int16_t* samples, int64_t frames, std::string& error) {
  if (!open_ || frames <= 0) return open_;
  // Checked before anything is written, so the writer stays open and Finish can still complete the
  // frames already accepted. In stereo the limit is 1073741814 frames.
  if ((frames_ + frames) * 2 * channels_ > kMostDataBytes) {
    error = "the WAV file would pass its format's 4 GiB";
    return false;
  }
  const auto values = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  std::vector<uint8_t> bytes(2 * values);
  for (size_t i = 0; i < values; ++i)
    Put16(bytes.data() + 2 * i, static_cast<uint16_t>(samples[i]));
  std::string ignored;
  if (!file_.Write(bytes.data(), bytes.size(), ignored)) {
    error = file_.reason();
    open_ = false;
    return false;
  }
  frames_ += frames;
  return true;
}

bool Writer::Finish(std::string& error) {
  if (!open_) return false;
  // Cleared first so that the destructor does not commit a second time, even when a step below
  // fails.
  open_ = false;
  // 100 stereo frames give 400 data bytes and a RIFF length of 436.
  const auto data = static_cast<uint32_t>(frames_ * 2 * channels_);
  uint8_t riff[4], size[4];
  Put32(riff, data + static_cast<uint32_t>(kHeaderBytes - 8));
  Put32(size, data);
  std::string ignored;
  if (!file_.WriteAt(4, riff, 4, ignored) || !file_.WriteAt(40, size, 4, ignored) ||
      !file_.Commit(ignored)) {
    error = file_.reason();
    return false;
  }
  return true;
}

}  // namespace wav
