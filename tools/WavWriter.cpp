/*
 * Writes a header with provisional lengths, appends the samples behind it and at the end goes back
 * to fill in the lengths. Create comes first, then Write as often as needed, then Finish. frames_
 * carries the count from Write to Finish, which works out both lengths from it.
 */
#include "tools/WavWriter.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace wav {

namespace {

// 12 bytes of RIFF and WAVE, 8 + 16 of 'fmt ' and 8 ahead of the samples.
constexpr int64_t kHeaderBytes = 44;
// The RIFF length counts the file less 8 bytes in 32 bits.
constexpr int64_t kMostDataBytes = 0xFFFFFFFFLL - (kHeaderBytes - 8);

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// Relies on errno being set to 0 before the failing call; otherwise an older error could show.
std::string Reason() {
  return errno != 0 ? std::strerror(errno) : "write error";
}

}  // namespace

Writer::~Writer() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Writer::Create(const std::string& path, int rate, int channels, std::string& error) {
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = Reason();
    return false;
  }
  channels_ = channels;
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
  Put32(h + 40, 0xFFFFFFFFu - (kHeaderBytes - 8));
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
    error = Reason();
    return false;
  }
  return true;
}

bool Writer::Write(const int16_t* samples, int64_t frames, std::string& error) {
  if (file_ == nullptr || frames <= 0) return file_ != nullptr;
  // Checked before anything is written, so a refused block leaves the file as it was. Stereo stops
  // at 1073741814 frames.
  if ((frames_ + frames) * 2 * channels_ > kMostDataBytes) {
    error = "the WAV file would pass its format's 4 GiB";
    return false;
  }
  const auto values = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  std::vector<uint8_t> bytes(2 * values);
  for (size_t i = 0; i < values; ++i)
    Put16(bytes.data() + 2 * i, static_cast<uint16_t>(samples[i]));
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    error = Reason();
    return false;
  }
  frames_ += frames;
  return true;
}

bool Writer::Finish(std::string& error) {
  if (file_ == nullptr) return false;
  // 1000 stereo frames give 4000 here and 4036 for RIFF. The size is even, so no padding byte
  // follows.
  const auto data = static_cast<uint32_t>(frames_ * 2 * channels_);
  uint8_t riff[4], size[4];
  Put32(riff, data + static_cast<uint32_t>(kHeaderBytes - 8));
  Put32(size, data);
  errno = 0;
  // The flush pushes out buffered samples too, so a full disk shows up here.
  const bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(riff, 1, 4, file_) == 4 &&
                  std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4 &&
                  std::fflush(file_) == 0;
  if (!ok) error = Reason();
  // Closes even after a failure and clears file_, so the destructor does not close it again.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (ok && !closed) error = Reason();
  return ok && closed;
}

}  // namespace wav
