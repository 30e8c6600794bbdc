#pragma once
// Shared pieces of the ALSA tests: a scratch folder, configuration texts for
// the file plugin, in-memory WAV images laid out as the tone generator
// builds them, and raw sample files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/alsa/PcmSource.h"

namespace alsa_test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// Capture from `infile` (raw frames) through the file plugin over null. With
// `slaveRate` the device behind it runs at that rate only (a plug layer, so
// alsa-lib could convert unless resampling is refused).
alsa::PcmSource CaptureSource(const std::string& infile, bool pace, unsigned slaveRate = 0);
// Playback into `outfile` (raw S16_LE stereo) through the file plugin over null.
alsa::PcmSource PlaybackSource(const std::string& outfile, bool pace, unsigned slaveRate = 0,
                               bool truncate = true);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
std::vector<int16_t> ReadSamples(const std::string& path);

// Stereo 16-bit frames whose samples never repeat within 2^31 frames:
// frame i holds (i & 0xFFFF, (i >> 16) ^ 0x2A5A) — a test can tell exactly
// which input frame every captured frame is.
std::vector<uint8_t> CountingFrames(uint32_t first, uint32_t frames);

// A WAV image as the tone generator lays it out: 44-byte header, dataBytes of
// samples from `sample(byteIndex)`, then 32 bytes of slack filled with `slack`.
std::vector<uint8_t> WavImage(unsigned channels, unsigned bits, unsigned rate, uint32_t dataBytes,
                              uint8_t (*sample)(uint32_t), uint8_t slack);

// Waits for `count` messages on the queue (fewer on timeout).
std::vector<platform::Message> WaitMessages(platform::MessageQueue& queue, size_t count,
                                            std::chrono::milliseconds timeout);

// Polls `condition` until it holds or `timeout` passes.
template <class F>
bool Eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace alsa_test
