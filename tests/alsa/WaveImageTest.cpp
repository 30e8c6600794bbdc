// Reading the sound player's WAV images: only what the RIFF chunk covers,
// whole frames only, and a clear refusal of what cannot be played.

#include <gtest/gtest.h>

#include "platform/WaveImage.h"
#include "tests/alsa/AlsaTestSupport.h"

namespace {

using alsa_test::WavImage;

// Multiplying by the odd step 7 makes the byte sequence repeat only after 256 positions (3, 10,
// 17, ...), so data read from a shifted offset shows as a wrong value.
uint8_t Ramp(uint32_t i) {
  return static_cast<uint8_t>(i * 7 + 3);
}

TEST(WaveImageTest, ReadsEveryToneGeneratorFormatAndDropsAFinalPartialFrame) {
  struct Case {
    unsigned channels, bits, rate;
    uint32_t dataBytes;
  };
  // Some sizes don't divide evenly on purpose: 1323 bytes of 2-byte frames give 661 frames with
  // one byte over, 1322 bytes of 4-byte frames give 330 with two over, and 961 bytes of 2-byte
  // frames give 480 with one over.
  const Case cases[] = {
      {1, 16, 96000, 192000}, {2, 16, 96000, 384000}, {1, 16, 44100, 1323}, {2, 16, 44100, 1322},
      {1, 8, 96000, 960},     {2, 8, 96000, 961},     {1, 8, 44100, 441},   {2, 8, 44100, 882},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << "ch " << c.bits << "bit " << c.rate);
    auto image = WavImage(c.channels, c.bits, c.rate, c.dataBytes, Ramp, 0xEE);
    platform::WaveImage w;
    std::string error;
    ASSERT_TRUE(platform::ParseWaveImage(image.data(), w, error)) << error;
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_EQ(w.bitsPerSample, c.bits);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.frames, c.dataBytes / (c.channels * c.bits / 8));  // whole frames only
    // The result points into the image and copies nothing, so the image must outlive it. The
    // samples start at 44: 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
    EXPECT_EQ(w.data, image.data() + 44);
  }
}

TEST(WaveImageTest, ConvertsToSixteenBitStereo) {
  // Eight-bit WAV samples are unsigned around 128, so 0 becomes (0 - 128) * 256 = -32768, 128
  // becomes 0 and 255 becomes 127 * 256. Each mono sample must appear twice, once per channel.
  auto mono8 = WavImage(
      1, 8, 44100, 3, [](uint32_t i) { return uint8_t(i == 0   ? 0
                                                      : i == 1 ? 128
                                                               : 255); }, 0);
  auto stereo16 = WavImage(
      2, 16, 44100, 4,
      [](uint32_t i) {
        // Little-endian pairs: 00 80 is -32768 on the left and FF 7F is 32767 on the right, the
        // two ends of the range.
        return uint8_t(i == 1 ? 0x80 : i == 2 ? 0xFF : i == 3 ? 0x7F : 0);
      },
      0);
  platform::WaveImage w;
  std::string error;
  std::vector<int16_t> out;
  ASSERT_TRUE(platform::ParseWaveImage(mono8.data(), w, error));
  platform::ToStereo16(w, out);
  EXPECT_EQ(out, (std::vector<int16_t>{-32768, -32768, 0, 0, 127 * 256, 127 * 256}));
  out.clear();
  ASSERT_TRUE(platform::ParseWaveImage(stereo16.data(), w, error));
  platform::ToStereo16(w, out);
  EXPECT_EQ(out, (std::vector<int16_t>{-32768, 32767}));
}

// Chunks before the format, an odd-sized chunk with its pad byte, and a data
// chunk that claims more than the file holds (only the file is read).
TEST(WaveImageTest, WalksChunksAndStaysInsideTheFile) {
  auto base = WavImage(1, 16, 44100, 8, Ramp, 0);
  // The chunk declares 3 bytes but takes up 4 with its pad byte; a walk that ignores the pad lands
  // one byte early and misses the format chunk.
  const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  std::vector<uint8_t> image;
  image.reserve(base.size() + sizeof list + 32);
  for (size_t i = 0; i < 12; ++i) image.push_back(base[i]);
  for (uint8_t b : list) image.push_back(b);
  for (size_t i = 12; i < 44 + 8; ++i) image.push_back(base[i]);
  image[4] = static_cast<uint8_t>(image.size() - 8);  // RIFF size covers what is there
  // The image is 64 bytes here, so this is byte 52, the low byte of the data size, which sits just
  // before the last 8 sample bytes. Those 8 bytes are the 4 frames expected below.
  image[image.size() - 8 - 4] = 200;                  // data chunk claims 200 bytes
  image.resize(image.size() + 32, 0xEE);
  platform::WaveImage w;
  std::string error;
  ASSERT_TRUE(platform::ParseWaveImage(image.data(), w, error)) << error;
  EXPECT_EQ(w.frames, 4u);
  EXPECT_EQ(w.data[0], Ramp(0));
}

TEST(WaveImageTest, RefusesWhatIsNotPlayablePcm) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Each case changes one byte of a valid 16-bit mono header, the low byte where the field is a
  // number. A block alignment of 7 contradicts the 2 bytes of such a frame, and the 'x' at 12
  // spoils the name of the format chunk, so none is found.
  const Case cases[] = {
      {"not RIFF", 0, 'X'},         {"not WAVE", 8, 'X'}, {"not PCM", 20, 3},
      {"three channels", 22, 3},    {"24-bit", 34, 24},   {"block alignment", 32, 7},
      {"no format chunk", 12, 'x'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = WavImage(1, 16, 44100, 100, Ramp, 0);
    image[c.offset] = c.value;
    platform::WaveImage w;
    std::string error;
    EXPECT_FALSE(platform::ParseWaveImage(image.data(), w, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
