#pragma once
// Helpers for the bench tests: WAV images built the way the tone generator
// builds them, a minimal capture ring driven like the meter's, and phasors.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/MessageQueue.h"
#include "platform/WaveIn.h"

namespace benchtest {

struct ImageSpec {
  int hz = 980;
  uint32_t rate = 96000;
  uint16_t channels = 1;
  uint16_t bits = 16;
  int milliseconds = 1000;
  double amplitude = 1.0;  // share of full scale
};

inline void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x & 0xFF);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16(v, at, static_cast<uint16_t>(x & 0xFFFF));
  Put16(v, at + 2, static_cast<uint16_t>(x >> 16));
}

// A sine as the tone generator synthesises it: cycle c ends at frame
// trunc(c * P), the phase restarts with every cycle at a step of 2 pi / N1.
// The image is followed by 32 bytes of slack that are not part of the file.
inline std::vector<uint8_t> MakeToneImage(const ImageSpec& s, uint8_t slackByte = 0xA5) {
  const uint32_t bytesPerSample = s.bits / 8;
  const uint32_t frames =
      static_cast<uint32_t>(static_cast<uint64_t>(s.rate) * s.milliseconds / 1000);
  const uint32_t dataBytes = frames * bytesPerSample * s.channels;
  std::vector<uint8_t> img(44 + dataBytes + 32, slackByte);
  std::memcpy(img.data(), "RIFF", 4);
  Put32(img, 4, dataBytes + 36);
  std::memcpy(img.data() + 8, "WAVEfmt ", 8);
  Put32(img, 16, 16);
  Put16(img, 20, 1);
  Put16(img, 22, s.channels);
  Put32(img, 24, s.rate);
  Put32(img, 28, s.rate * s.channels * bytesPerSample);
  Put16(img, 32, static_cast<uint16_t>(s.channels * bytesPerSample));
  Put16(img, 34, s.bits);
  std::memcpy(img.data() + 36, "data", 4);
  Put32(img, 40, dataBytes);
  const double period = static_cast<double>(s.rate) / s.hz;
  const int n1 = static_cast<int>(period);
  const double w = 2.0 * std::numbers::pi / n1;
  int cycle = 1, j = 0, length = n1;
  for (uint32_t f = 0; f < frames; ++f) {
    const double x = std::sin(j * w) * s.amplitude;
    for (uint16_t c = 0; c < s.channels; ++c) {
      const size_t at = 44 + (static_cast<size_t>(f) * s.channels + c) * bytesPerSample;
      if (s.bits == 16) {
        Put16(img, at, static_cast<uint16_t>(static_cast<int16_t>(std::trunc(x * 32767.0))));
      } else {
        img[at] = static_cast<uint8_t>(128 + static_cast<int>(std::trunc(x * 127.0)));
      }
    }
    if (++j == length) {
      j = 0;
      ++cycle;
      length = static_cast<int>(std::trunc(cycle * period) - std::trunc((cycle - 1) * period));
    }
  }
  return img;
}

// A capture ring used the way the meter's capture object uses it: all buffers
// but one queued at start, and while handling buffer k the one delivered
// before it is queued again.
class Ring {
 public:
  Ring(platform::WaveInDevice& device, platform::MessageQueue& queue, int count = 4,
       uint32_t bytes = 65536)
      : device_(device), queue_(queue), data_(count), headers_(count) {
    for (int i = 0; i < count; ++i) {
      data_[i].assign(bytes, 0);
      headers_[i] = platform::WaveHeader{};
      headers_[i].lpData = reinterpret_cast<char*>(data_[i].data());
      headers_[i].dwBufferLength = bytes;
    }
  }

  ~Ring() {
    if (open_) Stop();
  }

  static platform::WaveFormatEx Format() {
    return {platform::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  }

  void Start() {
    const platform::WaveFormatEx format = Format();
    ASSERT_EQ(device_.Open(&handle_, platform::WAVE_MAPPER, &format, &queue_, 0,
                           platform::CALLBACK_WINDOW),
              platform::MMSYSERR_NOERROR);
    open_ = true;
    for (auto& h : headers_) {
      ASSERT_EQ(device_.PrepareHeader(handle_, &h, platform::kWaveHeaderSize), 0u);
    }
    ASSERT_EQ(device_.Start(handle_), 0u);
    for (size_t i = 0; i + 1 < headers_.size(); ++i) Queue();
  }

  void Queue() {
    ASSERT_EQ(device_.AddBuffer(handle_, &headers_[next_], platform::kWaveHeaderSize), 0u);
    next_ = (next_ + 1) % headers_.size();
  }

  // Takes the next data message (waiting up to `ms`), checks it is the next
  // header of the ring, and returns its frames as left/right samples.
  bool Take(std::vector<int16_t>* left, std::vector<int16_t>* right, int ms = 5000) {
    platform::Message m;
    if (!queue_.WaitGet(m, std::chrono::milliseconds(ms))) return false;
    EXPECT_EQ(m.message, platform::MM_WIM_DATA);
    auto* h = reinterpret_cast<platform::WaveHeader*>(m.lParam);
    EXPECT_EQ(h, &headers_[delivered_ % headers_.size()]) << "buffers out of ring order";
    EXPECT_TRUE(h->dwFlags & platform::WHDR_DONE);
    EXPECT_EQ(h->dwBytesRecorded, h->dwBufferLength);
    ++delivered_;
    const auto* p = reinterpret_cast<const uint8_t*>(h->lpData);
    const size_t frames = h->dwBufferLength / 4;
    left->resize(frames);
    right->resize(frames);
    for (size_t i = 0; i < frames; ++i) {
      (*left)[i] = static_cast<int16_t>(p[4 * i] | (p[4 * i + 1] << 8));
      (*right)[i] = static_cast<int16_t>(p[4 * i + 2] | (p[4 * i + 3] << 8));
    }
    return true;
  }

  // Take, then hand a buffer back as the meter does after handling it.
  bool Next(std::vector<int16_t>* left, std::vector<int16_t>* right) {
    if (!Take(left, right)) return false;
    Queue();
    return true;
  }

  void Stop() {
    EXPECT_EQ(device_.Reset(handle_), 0u);
    for (auto& h : headers_)
      EXPECT_EQ(device_.UnprepareHeader(handle_, &h, platform::kWaveHeaderSize), 0u);
    EXPECT_EQ(device_.Close(handle_), 0u);
    open_ = false;
    platform::Message m;
    while (queue_.TryGet(m)) {
    }
  }

  platform::HWAVEIN Handle() const { return handle_; }
  platform::WaveHeader& Header(int i) { return headers_[i]; }

 private:
  platform::WaveInDevice& device_;
  platform::MessageQueue& queue_;
  std::vector<std::vector<uint8_t>> data_;
  std::vector<platform::WaveHeader> headers_;
  platform::HWAVEIN handle_ = nullptr;
  size_t next_ = 0;
  size_t delivered_ = 0;
  bool open_ = false;
};

// The phasor of `x` at `hz` (sample rate 44100) over its whole length.
template <typename T>
std::complex<double> Phasor(const std::vector<T>& x, double hz) {
  std::complex<double> sum = 0.0;
  const double w = -2.0 * std::numbers::pi * hz / 44100.0;
  for (size_t i = 0; i < x.size(); ++i) sum += static_cast<double>(x[i]) * std::polar(1.0, w * i);
  return sum;
}

template <typename T>
int Peak(const std::vector<T>& x, size_t from = 0, size_t to = SIZE_MAX) {
  int p = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::abs(int{x[i]}));
  return p;
}

}  // namespace benchtest
