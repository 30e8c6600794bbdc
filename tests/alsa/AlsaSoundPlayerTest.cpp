// The sound player and the output volume through alsa-lib's file plugin: what
// lands in the written file is the image, at the volume pair, per channel.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/alsa/AlsaBackend.h"
#include "tests/alsa/AlsaTestSupport.h"

namespace {

using namespace platform;
using namespace alsa_test;
using namespace std::chrono_literals;

// Wraps at 256: sample 0 is 11 and sample 7 is 270 - 256 = 14. As 37 is odd, 256 samples in a row
// are all different, so a shifted or swapped byte shows up.
uint8_t Ramp(uint32_t i) {
  return static_cast<uint8_t>(i * 37 + 11);
}

// 16-bit image whose frame i holds left(i) and right(i).
template <class L, class R>
std::vector<uint8_t> Stereo16Image(unsigned rate, uint32_t frames, L left, R right) {
  // Four bytes per frame: two channels of two bytes. The zero samples are only placeholders for
  // the loop below.
  auto image = WavImage(
      2, 16, rate, frames * 4, [](uint32_t) { return uint8_t(0); }, 0);
  for (uint32_t i = 0; i < frames; ++i) {
    auto l = static_cast<uint16_t>(left(i)), r = static_cast<uint16_t>(right(i));
    // The samples follow a 44-byte header, low byte first and left before right; frame 10 starts
    // at byte 84.
    uint8_t* f = image.data() + 44 + 4 * i;
    f[0] = uint8_t(l), f[1] = uint8_t(l >> 8), f[2] = uint8_t(r), f[3] = uint8_t(r >> 8);
  }
  return image;
}

class AlsaSoundPlayerTest : public ::testing::Test {
 protected:
  // The volume and the player of a test both name this file. googletest builds a new fixture for
  // each test, so no output is carried over.
  std::string Out() const { return dir_.Path("out.raw"); }
  ScratchDir dir_;
};

// Every format the tone generator builds plays frame for frame: mono on both
// channels, 8-bit samples scaled to 16 bits, at the image's own rate, and a
// final partial frame (whose last byte lies in the slack) is not played.
TEST_F(AlsaSoundPlayerTest, PlaysEveryImageFormatFrameForFrame) {
  struct Case {
    unsigned channels, bits, rate;
    uint32_t dataBytes;
  };
  // Some sizes do not divide evenly: 1323 bytes of 16-bit mono are 661 frames and one byte over,
  // 1766 bytes of 16-bit stereo are 441 frames and two over, and 19201 bytes of 8-bit stereo are
  // 9600 frames and one over.
  const Case cases[] = {
      {1, 16, 96000, 19200}, {2, 16, 96000, 38400}, {1, 16, 44100, 1323}, {2, 16, 44100, 1766},
      {1, 8, 96000, 9600},   {2, 8, 96000, 19201},  {1, 8, 44100, 441},   {2, 8, 44100, 882},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << "ch " << c.bits << "bit " << c.rate << " " << c.dataBytes);
    alsa::AlsaWaveOut volume(PlaybackSource(Out(), false));
    alsa::AlsaSoundPlayer player(PlaybackSource(Out(), false), volume);
    auto image = WavImage(c.channels, c.bits, c.rate, c.dataBytes, Ramp, 0xEE);
    ASSERT_TRUE(player.PlaySound(image.data(), SND_MEMORY)) << player.LastError();
    // Without SND_ASYNC the call returns when the sound has ended, so the file can be read at
    // once.
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.Counters().deviceRate, c.rate);

    const unsigned bytesPerFrame = c.channels * c.bits / 8;
    const uint32_t frames = c.dataBytes / bytesPerFrame;
    auto out = ReadSamples(Out());
    // The output has two 16-bit samples per frame, whatever the image holds.
    ASSERT_EQ(out.size(), frames * 2u);
    auto sample = [&](uint32_t frame, unsigned channel) -> int16_t {
      const uint8_t* p = image.data() + 44 + frame * bytesPerFrame + channel * c.bits / 8;
      // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768 and 255 becomes
      // 32512.
      if (c.bits == 8) return static_cast<int16_t>((p[0] - 128) * 256);
      return static_cast<int16_t>(p[0] | p[1] << 8);
    };
    for (uint32_t i = 0; i < frames; ++i) {
      ASSERT_EQ(out[2 * i], sample(i, 0)) << "frame " << i;
      // For mono the index is 0, so the right side is compared with the same sample as the left.
      ASSERT_EQ(out[2 * i + 1], sample(i, c.channels - 1)) << "frame " << i;
    }
  }
}

// The volume pair scales each channel on its own: a mono tone at left 64 %
// and right 0 % comes out on the left only.
TEST_F(AlsaSoundPlayerTest, AppliesTheVolumePairPerChannel) {
  alsa::AlsaWaveOut volume(PlaybackSource(Out(), false));
  alsa::AlsaSoundPlayer player(PlaybackSource(Out(), false), volume);
  auto image = WavImage(
      1, 16, 96000, 9600, [](uint32_t) { return uint8_t(0); }, 0);
  // 4800 frames hold exactly 49 cycles of 980 Hz. 49 and 4800 share no factor, so the samples pass
  // through the very top of the wave, which the peak check at the end relies on.
  for (uint32_t i = 0; i < 4800; ++i) {
    auto s = static_cast<int16_t>(
        std::lround(32767 * std::sin(2 * std::numbers::pi * 980 * i / 96000.0)));
    image[44 + 2 * i] = uint8_t(s), image[45 + 2 * i] = uint8_t(uint16_t(s) >> 8);
  }
  // The low word is the left channel and the high word the right: 41942 is 0x0000A3D6, and 41942 /
  // 65535 is 0.64.
  ASSERT_EQ(volume.SetVolume(0, 41942), MMSYSERR_NOERROR);  // left 64 %, right 0 %
  ASSERT_TRUE(player.PlaySound(image.data(), SND_MEMORY)) << player.LastError();
  auto out = ReadSamples(Out());
  ASSERT_EQ(out.size(), 9600u);
  int peak = 0;
  for (uint32_t i = 0; i < 4800; ++i) {
    int s = static_cast<int16_t>(image[44 + 2 * i] | image[45 + 2 * i] << 8);
    // The tolerance of one step accepts either way of rounding the scaled sample.
    ASSERT_NEAR(out[2 * i], s * 41942.0 / 65535.0, 1.0) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], 0) << "frame " << i;
    peak = std::max(peak, std::abs(int(out[2 * i])));
  }
  EXPECT_NEAR(peak, 0.64 * 32767, 2);
}

// A looped sound repeats without a seam until it is stopped, and a new volume
// pair is heard from the next period on.
TEST_F(AlsaSoundPlayerTest, LoopsUntilStoppedAndTakesANewVolumeWithinAPeriod) {
  constexpr uint32_t kFrames = 2205;  // 50 ms
  alsa::AlsaWaveOut volume(PlaybackSource(Out(), true));
  alsa::AlsaSoundPlayer player(PlaybackSource(Out(), true), volume);
  // The left channel counts 1 to 2205, so each sample tells its place in the loop and a seam shows
  // as a wrong number. The right channel is its negative and never 0, so a 0 there can only come
  // from the volume.
  auto image = Stereo16Image(
      44100, kFrames, [](uint32_t i) { return int(i) + 1; },
      [](uint32_t i) { return -int(i) - 1; });
  ASSERT_TRUE(player.PlaySound(image.data(), SND_MEMORY | SND_ASYNC | SND_LOOP))
      << player.LastError();
  ASSERT_TRUE(Eventually([&] { return player.Counters().framesWritten > 3 * kFrames; }));
  EXPECT_TRUE(player.Playing());
  // The two readings enclose the volume change, because the player goes on writing while SetVolume
  // runs. They become the bounds for where the right channel may fall silent.
  const uint64_t before = player.Counters().framesWritten;
  ASSERT_EQ(volume.SetVolume(0, 0x0000FFFF), MMSYSERR_NOERROR);  // right silent
  const uint64_t after = player.Counters().framesWritten;
  ASSERT_TRUE(Eventually([&] { return player.Counters().framesWritten > after + 3 * 1024; }));
  ASSERT_TRUE(player.PlaySound(nullptr, 0));
  EXPECT_FALSE(player.Playing());

  auto out = ReadSamples(Out());
  ASSERT_GT(out.size(), 2 * (after + 3 * 1024));
  // One past the last frame stands for "not found yet"; the first 0 on the right replaces it.
  size_t silentFrom = out.size() / 2;
  for (size_t k = 0; k < out.size() / 2; ++k) {
    const int expected = int(k % kFrames) + 1;
    ASSERT_EQ(out[2 * k], expected) << "left, frame " << k;
    if (out[2 * k + 1] == 0 && silentFrom == out.size() / 2) silentFrom = k;
    // Before the change the right channel must mirror the left at full volume, and after it stay
    // at 0. A mix of both, or a return to the old pair, fails.
    if (silentFrom == out.size() / 2) {
      ASSERT_EQ(out[2 * k + 1], -expected) << "right, frame " << k;
    } else {
      ASSERT_EQ(out[2 * k + 1], 0) << "right after the change, frame " << k;
    }
  }
  // Frames written before the call must still have the old pair. The upper bound allows one period
  // of 1024 frames that may already have been scaled: with `after` at 7000, silence must start by
  // frame 8024.
  EXPECT_GE(silentFrom, before);
  EXPECT_LE(silentFrom, after + 1024) << "the new pair took longer than a period";
}

// The player copies the sound when it starts: once PlaySound has returned
// the caller may overwrite and free the image while the sound plays, and
// nothing of it reaches the device (the loop plays the copy round after
// round; the sanitizers watch the freed image). Once a stop has returned,
// the stopped sound gets no more frames while another one plays.
TEST_F(AlsaSoundPlayerTest, NeverReadsTheImageAfterPlaySoundReturns) {
  constexpr uint32_t kFrames = 4410;
  auto source = PlaybackSource(Out(), true, 0, /*truncate=*/false);
  alsa::AlsaWaveOut volume(source);
  alsa::AlsaSoundPlayer player(source, volume);
  auto image = std::make_unique<std::vector<uint8_t>>(Stereo16Image(
      44100, kFrames, [](uint32_t) { return 1111; }, [](uint32_t) { return 1111; }));
  ASSERT_TRUE(player.PlaySound(image->data(), SND_MEMORY | SND_ASYNC | SND_LOOP));
  std::fill(image->begin() + 44, image->end(), uint8_t(0x7A));
  image.reset();
  ASSERT_TRUE(Eventually([&] { return player.Counters().framesWritten > 2 * kFrames + 3000; }));
  ASSERT_TRUE(player.PlaySound(nullptr, 0));
  const size_t sizeAtStop = ReadFile(Out()).size();

  auto other = Stereo16Image(
      44100, kFrames, [](uint32_t) { return -2222; }, [](uint32_t) { return -2222; });
  ASSERT_TRUE(player.PlaySound(other.data(), SND_MEMORY | SND_ASYNC | SND_LOOP));
  ASSERT_TRUE(Eventually([&] { return player.Counters().framesWritten > 3 * 1024; }));
  ASSERT_TRUE(player.PlaySound(nullptr, 0));

  auto out = ReadSamples(Out());
  EXPECT_EQ(out.size() * 2, sizeAtStop) << "the device kept playing after the stop";
  ASSERT_GT(out.size(), 2u * (2 * kFrames + 3000));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 1111) << "sample " << i;
}

// Starting a sound ends the one that plays: the first stream is closed (its
// file complete) before the second opens.
TEST_F(AlsaSoundPlayerTest, StartingASoundEndsTheCurrentOne) {
  // Without truncation the second stream does not overwrite the first file but goes to a file of
  // its own, with ".0001" added to the name. This lets the test check each sound separately.
  auto source = PlaybackSource(Out(), true, 0, /*truncate=*/false);
  alsa::AlsaWaveOut volume(source);
  alsa::AlsaSoundPlayer player(source, volume);
  auto a = Stereo16Image(
      44100, 4410, [](uint32_t) { return 1111; }, [](uint32_t) { return 1111; });
  auto b = Stereo16Image(
      44100, 4410, [](uint32_t) { return -2222; }, [](uint32_t) { return -2222; });
  ASSERT_TRUE(player.PlaySound(a.data(), SND_MEMORY | SND_ASYNC | SND_LOOP));
  ASSERT_TRUE(Eventually([&] { return player.Counters().framesWritten > 2000; }));
  ASSERT_TRUE(player.PlaySound(b.data(), SND_MEMORY | SND_ASYNC | SND_LOOP));
  // Taken as soon as the second PlaySound returns: the first file must be complete by now, and the
  // check below fails if it grew later.
  const size_t firstSize = ReadFile(Out()).size();
  ASSERT_TRUE(Eventually([&] { return player.Counters().framesWritten > 2000; }));
  ASSERT_TRUE(player.PlaySound(nullptr, 0));

  auto first = ReadSamples(Out());
  auto second = ReadSamples(Out() + ".0001");
  EXPECT_EQ(first.size() * 2, firstSize) << "the first sound went on after the second started";
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  for (int16_t s : first) ASSERT_EQ(s, 1111);
  for (int16_t s : second) ASSERT_EQ(s, -2222);
}

// A device that takes 48000 frames per second only: the 96000 image is
// resampled (by libsoxr, not alsa-lib) and still sounds at its own pitch.
TEST_F(AlsaSoundPlayerTest, ResamplesWhenTheDeviceDoesNotTakeTheImageRate) {
  auto source = PlaybackSource(Out(), false, /*slaveRate=*/48000);
  alsa::AlsaWaveOut volume(source);
  alsa::AlsaSoundPlayer player(source, volume);
  constexpr double kHz = 1000, kAmplitude = 16000;
  // 192000 bytes of 16-bit mono are 96000 frames, one second of sound, so about 48000 frames are
  // expected from the device. The check leaves 100 frames for the resampler's ends.
  auto image = WavImage(
      1, 16, 96000, 192000, [](uint32_t) { return uint8_t(0); }, 0);
  for (uint32_t i = 0; i < 96000; ++i) {
    auto s = static_cast<int16_t>(
        std::lround(kAmplitude * std::sin(2 * std::numbers::pi * kHz * i / 96000)));
    image[44 + 2 * i] = uint8_t(s), image[45 + 2 * i] = uint8_t(uint16_t(s) >> 8);
  }
  ASSERT_TRUE(player.PlaySound(image.data(), SND_MEMORY)) << player.LastError();
  EXPECT_EQ(player.Counters().deviceRate, 48000u);
  auto out = ReadSamples(Out());
  ASSERT_NEAR(out.size() / 2.0, 48000, 100);

  // Amplitude at a frequency over the middle half second, left channel.
  auto amplitude = [&](double hz) {
    // Correlates the signal with a cosine and a sine of the wanted frequency. Taking the length of
    // the pair makes the result independent of phase, and 2 / n scales it to the amplitude of the
    // wave.
    double re = 0, im = 0;
    // Skips the first and last quarter second, where the resampler starts and ends. 24000 frames
    // hold 500 whole cycles of 1000 Hz, so the tone does not leak into the 2000 Hz reading.
    const size_t from = 12000, n = 24000;
    for (size_t k = 0; k < n; ++k) {
      double phase = 2 * std::numbers::pi * hz * double(from + k) / 48000;
      re += out[2 * (from + k)] * std::cos(phase);
      im += out[2 * (from + k)] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / n;
  };
  EXPECT_NEAR(amplitude(kHz), kAmplitude, kAmplitude * 0.01);
  // Distortion or a doubled pitch would show at 2000 Hz; at most 16 of the 16000 may be there.
  EXPECT_LT(amplitude(2 * kHz), kAmplitude * 0.001);
  for (size_t k = 0; k < out.size() / 2; ++k) ASSERT_EQ(out[2 * k], out[2 * k + 1]);
}

// Each refusal must return false and leave a reason in LastError: first a sound not given as
// memory, then a damaged header, then a device that cannot be opened.
TEST_F(AlsaSoundPlayerTest, RefusesWhatItCannotPlayAndSaysWhy) {
  alsa::AlsaWaveOut volume(PlaybackSource(Out(), false));
  alsa::AlsaSoundPlayer player(PlaybackSource(Out(), false), volume);
  auto image = WavImage(1, 16, 44100, 100, Ramp, 0);
  EXPECT_FALSE(player.PlaySound(image.data(), SND_ASYNC)) << "only sounds in memory";
  EXPECT_FALSE(player.LastError().empty());
  auto broken = image;
  // Byte 8 is the first letter of the "WAVE" tag in the RIFF header.
  broken[8] = 'X';
  EXPECT_FALSE(player.PlaySound(broken.data(), SND_MEMORY));
  EXPECT_NE(player.LastError().find("RIFF/WAVE"), std::string::npos);
  // Stopping succeeds even when nothing plays.
  EXPECT_TRUE(player.PlaySound(nullptr, 0));

  alsa::PcmSource missing = alsa::PcmSource::Named("hw:97");
  alsa::AlsaWaveOut noVolume(missing);
  alsa::AlsaSoundPlayer nowhere(missing, noVolume);
  EXPECT_EQ(noVolume.GetNumDevs(), 0u);
  // Even an asynchronous start must report a failed open from the call itself, not later from the
  // background.
  EXPECT_FALSE(nowhere.PlaySound(image.data(), SND_MEMORY | SND_ASYNC));
  EXPECT_NE(nowhere.LastError().find("cannot open the ALSA playback device \"hw:97\""),
            std::string::npos)
      << nowhere.LastError();
}

// The backend hands out pointers to its own devices, so it must outlive the Services record. There
// is no mixer here, and users of the record must expect null for it.
TEST_F(AlsaSoundPlayerTest, OutputDeviceStartsAtFullVolumeWithSeparateChannels) {
  alsa::AlsaBackend backend(CaptureSource("/dev/zero", false), PlaybackSource(Out(), false));
  Services s = backend.Services();
  EXPECT_EQ(s.waveIn, &backend.WaveIn());
  EXPECT_EQ(s.waveOut, &backend.WaveOut());
  EXPECT_EQ(s.player, &backend.Player());
  EXPECT_EQ(s.mixer, nullptr);

  WaveOutDevice& out = *s.waveOut;
  EXPECT_EQ(out.GetNumDevs(), 1u);
  EXPECT_EQ(s.waveIn->GetNumDevs(), 1u);
  uint32_t v = 0;
  ASSERT_EQ(out.GetVolume(0, &v), MMSYSERR_NOERROR);
  // Both words are 0xFFFF, full volume on the left and on the right.
  EXPECT_EQ(v, 0xFFFFFFFFu);
  ASSERT_EQ(out.SetVolume(0, 41942), MMSYSERR_NOERROR);
  ASSERT_EQ(out.GetVolume(0, &v), MMSYSERR_NOERROR);
  // The pair comes back exactly as set, without rounding.
  EXPECT_EQ(v, 41942u);
  // With one device, 0 is the only valid number.
  EXPECT_EQ(out.SetVolume(1, 0), MMSYSERR_BADDEVICEID);
  WaveOutCaps caps{};
  ASSERT_EQ(out.GetDevCaps(0, &caps), MMSYSERR_NOERROR);
  EXPECT_TRUE(caps.dwSupport & WAVECAPS_LRVOLUME);
}

}  // namespace
