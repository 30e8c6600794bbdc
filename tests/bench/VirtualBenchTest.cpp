#include "bench/VirtualBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

#include "tests/bench/BenchTestSupport.h"

namespace {

using bench::BenchConfig;
using bench::Dut;
using bench::Leads;
using bench::VirtualBench;
using benchtest::ImageSpec;
using benchtest::MakeToneImage;
using benchtest::Ring;
using platform::MessageQueue;
using std::complex;

constexpr uint32_t kLoop = platform::SND_MEMORY | platform::SND_ASYNC | platform::SND_LOOP;
constexpr uint32_t kOnce = platform::SND_MEMORY | platform::SND_ASYNC;
constexpr uint32_t kSync = platform::SND_MEMORY;

BenchConfig Quiet(Dut dut = Dut::Open(), Leads leads = Leads{}) {
  BenchConfig c;
  c.dut = dut;
  c.leads = leads;
  c.noiseDbfs = std::nullopt;
  return c;
}

struct Captured {
  std::vector<int16_t> left, right;
};

// Skips `skip` buffers, then joins buffers until `frames` frames are there.
Captured Record(Ring& ring, int skip, size_t frames) {
  Captured c;
  std::vector<int16_t> l, r;
  for (int i = 0; i < skip; ++i) EXPECT_TRUE(ring.Next(&l, &r));
  while (c.left.size() < frames) {
    if (!ring.Next(&l, &r)) {
      ADD_FAILURE() << "no buffer";
      break;
    }
    c.left.insert(c.left.end(), l.begin(), l.end());
    c.right.insert(c.right.end(), r.begin(), r.end());
  }
  c.left.resize(frames);
  c.right.resize(frames);
  return c;
}

struct ExactCase {
  const char* name;
  Dut dut;
  Leads leads;
  int hz;
};

// What the meter computes, left / right at the tone line, equals the analytic
// divider: the whole chain (resampler, volume, latency, circuit, ADC) adds
// nothing but the ADC's rounding.
TEST(VirtualBench, CapturedPhasorRatioIsTheDivider) {
  const ExactCase cases[] = {
      {"R 4.7k", Dut::Resistor(4700), Leads{}, 980},
      {"R 100k", Dut::Resistor(100e3), Leads{}, 980},
      {"C 100n esr 10", Dut::Capacitor(100e-9, 10.0), Leads{}, 980},
      {"C 1u esr 1", Dut::Capacitor(1e-6, 1.0), Leads{}, 980},
      {"L 10m r 10", Dut::Inductor(10e-3, 10.0), Leads{}, 11025},
      {"L 100m r 50", Dut::Inductor(100e-3, 50.0), Leads{}, 11025},
      {"open", Dut::Open(), Leads{}, 980},
      {"open at 11025", Dut::Open(), Leads{}, 11025},
      {"short, 20 ohm leads", Dut::Short(), Leads{20.0, 20e-12}, 980},
      {"R 1k, heavy leads", Dut::Resistor(1000), Leads{50.0, 1e-9}, 980},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    MessageQueue queue;
    // A little noise dithers the ADC, so that its rounding error is random.
    BenchConfig config = Quiet(c.dut, c.leads);
    config.noiseDbfs = -100.0;
    VirtualBench bench(config);
    const auto image = MakeToneImage({c.hz, 96000, 1, 16, 1000, 1.0});
    ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
    EXPECT_EQ(bench.ToneFrequency(), c.hz);
    Ring ring(*bench.Services().waveIn, queue);
    ring.Start();
    const Captured cap = Record(ring, 2, 44100);  // one second: whole cycles of the tone
    const complex<double> left = benchtest::Phasor(cap.left, c.hz);
    const complex<double> right = benchtest::Phasor(cap.right, c.hz);
    const complex<double> z = bench.TrueImpedanceAtTone();
    const complex<double> expected = std::isinf(z.real()) ? 1.0 : z / (10000.0 + z);
    // A full-scale image at full volume drives the inputs to about 90 % of full
    // scale. (At 11025 Hz the generator's cycles of 8 and 9 samples with a
    // phase step of one eighth turn put a good part of the power elsewhere.)
    if (c.hz == 980) {
      EXPECT_NEAR(2.0 * std::abs(right) / 44100.0, 0.9 * 32767, 0.01 * 32768);
    }
    // Noise and rounding (0.44 LSB rms together) leave a relative error of the
    // left phasor of about 0.44 * sqrt(2 / 44100) / amplitude; allow six times that.
    const double leftAmplitude = 2.0 * std::abs(left) / 44100.0;
    const double tolerance = 1e-6 + 6 * 0.44 * std::sqrt(2.0 / 44100.0) / leftAmplitude;
    EXPECT_LT(std::abs(left / right - expected) / std::abs(expected), tolerance)
        << left / right << " vs " << expected;
    EXPECT_LT(std::abs(bench.CircuitResponseAtTone() - expected), 1e-9 * std::abs(expected));
  }
}

TEST(VirtualBench, ReportsWhatItSimulates) {
  VirtualBench bench(Quiet(Dut::Capacitor(100e-9, 1.0)));
  EXPECT_EQ(bench.ToneFrequency(), 0.0);
  const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
  EXPECT_EQ(bench.ToneFrequency(), 980.0);
  EXPECT_TRUE(bench.SoundPlaying());
  EXPECT_EQ(bench.TrueImpedanceAtTone(), bench::LoadImpedance(bench.CurrentDut(), Leads{}, 980));
  EXPECT_EQ(bench.TrueImpedance(50.0), bench::LoadImpedance(bench.CurrentDut(), Leads{}, 50));
  EXPECT_LT(std::abs(bench.CircuitResponseAtTone() - bench.AnalyticDividerAtTone()), 1e-12);
  bench.SetLeads(Leads{1.0, 0.0, 0.0, 0.0});
  EXPECT_EQ(bench.CurrentLeads(), (Leads{1.0, 0.0, 0.0, 0.0}));
  EXPECT_LT(std::abs(bench.TrueImpedanceAtTone() -
                     complex<double>(2.0, -1.0 / (2 * std::numbers::pi * 980 * 100e-9))),
            1e-9);
  EXPECT_EQ(bench.OutputVolume(), 0xFFFFFFFFu);
  EXPECT_EQ(bench.DroppedFrames(), 0u);
  EXPECT_EQ(bench.BuffersProduced(), 0u);
}

// The fast clock renders one buffer per hand-back and never runs ahead of
// the consumer, whatever the number of buffers queued.
TEST(VirtualBench, FastClockRendersOneBufferPerHandBack) {
  MessageQueue queue;
  VirtualBench bench(Quiet(Dut::Resistor(10000)));
  const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
  Ring ring(*bench.Services().waveIn, queue);
  ring.Start();  // queues 3 buffers: only the first is recorded
  EXPECT_EQ(bench.BuffersProduced(), 1u);
  EXPECT_EQ(queue.Pending(), 1u);
  std::vector<int16_t> l, r;
  ASSERT_TRUE(ring.Take(&l, &r));
  EXPECT_EQ(bench.BuffersProduced(), 1u);  // taken, not handed back: time stands still
  ring.Queue();
  EXPECT_EQ(bench.BuffersProduced(), 2u);
  EXPECT_EQ(bench.FramesSimulated(), 2u * 16384);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_EQ(bench.BuffersProduced(), 22u);
  EXPECT_EQ(queue.Pending(), 1u);
  EXPECT_EQ(bench.DroppedFrames(), 0u);
}

// A volume change made while buffer k is handled is heard from buffer k + 1
// on, 20 ms (882 frames) into it; buffer k + 2 is all at the new level.
TEST(VirtualBench, ChangesWhileHandlingABufferAreHeardFromTheNextOne) {
  MessageQueue queue;
  VirtualBench bench(Quiet(Dut::Resistor(10000)));
  const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
  Ring ring(*bench.Services().waveIn, queue);
  ring.Start();
  std::vector<int16_t> l, r;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring.Next(&l, &r));
  ASSERT_TRUE(ring.Take(&l, &r));  // handling buffer k
  const int full = benchtest::Peak(r);
  EXPECT_NEAR(full, 29490, 30);
  ASSERT_EQ(bench.Services().waveOut->SetVolume(0, 0x7FFF | 0xFFFF0000u), 0u);
  EXPECT_EQ(bench.OutputVolume(), 0x7FFF | 0xFFFF0000u);
  EXPECT_EQ(benchtest::Peak(r), full);  // buffer k is already recorded
  ring.Queue();                         // hand back: buffer k + 1 is recorded
  ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_EQ(benchtest::Peak(r, 0, 870), full);
  EXPECT_NEAR(benchtest::Peak(r, 900), full / 2, 30);
  ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_NEAR(benchtest::Peak(r), full / 2, 30);
  // The left input is half the drive for a 10 kOhm load.
  EXPECT_NEAR(benchtest::Peak(l), full / 4, 30);

  // The device under test changes the same way.
  ASSERT_TRUE(ring.Take(&l, &r));
  bench.SetDut(Dut::Short());
  ring.Queue();
  ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_LE(benchtest::Peak(l), 1);  // the circuit changes at once

  // Changed between two buffers, it is heard in the buffer waiting in the
  // queue, which is recorded again for it; the drive stays as it was.
  const std::vector<int16_t> driveBefore = r;
  bench.SetDut(Dut::Resistor(10000));
  ASSERT_TRUE(ring.Take(&l, &r));
  EXPECT_NEAR(benchtest::Peak(l), full / 4, 30);
  ring.Queue();
  // Once taken, a buffer is the owner's: the change waits for the next one.
  ASSERT_TRUE(ring.Take(&l, &r));
  const std::vector<int16_t> taken = l;
  bench.SetDut(Dut::Short());
  EXPECT_EQ(l, taken);
  EXPECT_NEAR(benchtest::Peak(l), full / 4, 30);
  ring.Queue();
  ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_LE(benchtest::Peak(l), 1);
  EXPECT_EQ(bench.BuffersProduced(), 12u);
}

class FixedGain final : public bench::OutputGainSource {
 public:
  explicit FixedGain(double left) : left_(left) {}
  double OutputGain(int channel) const override { return channel == 0 ? left_ : 1.0; }

 private:
  double left_;
};

TEST(VirtualBench, DriveFollowsVolumeAndMixerGainAndClipsAtFullScale) {
  MessageQueue queue;
  BenchConfig config = Quiet(Dut::Open(), Leads{0.05, 0.0});
  config.drivePeak = 1.25;
  VirtualBench bench(config);
  const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
  Ring ring(*bench.Services().waveIn, queue);
  ring.Start();
  std::vector<int16_t> l, r;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_EQ(*std::max_element(r.begin(), r.end()), 32767);  // clipped, not wrapped
  EXPECT_EQ(*std::min_element(r.begin(), r.end()), -32768);

  const FixedGain half(0.5);
  bench.SetOutputGainSource(&half);
  // Left volume 40 % (the right half of the pair does not drive the circuit).
  ASSERT_EQ(bench.Services().waveOut->SetVolume(0, 26214), 0u);
  // The buffer waiting in the queue was recorded before, the next one starts
  // with 20 ms of the old level, the one after is all new.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_NEAR(benchtest::Peak(r), 1.25 * 0.4 * 0.5 * 32767, 30);
  bench.SetOutputGainSource(nullptr);
}

TEST(VirtualBench, PlaysEveryImageFormatAtItsOwnRate) {
  for (const uint32_t rate : {96000u, 44100u}) {
    for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      for (const uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz " + std::to_string(channels) + " ch " +
                     std::to_string(bits) + " bit");
        MessageQueue queue;
        VirtualBench bench(Quiet(Dut::Open(), Leads{0.0, 0.0}));
        const auto image = MakeToneImage({980, rate, channels, bits, 1000, 1.0});
        ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
        EXPECT_EQ(bench.ToneFrequency(), 980.0);
        Ring ring(*bench.Services().waveIn, queue);
        ring.Start();
        const Captured cap = Record(ring, 2, 44100);
        const double fullScale = bits == 8 ? 127.0 / 128.0 : 32767.0 / 32768.0;
        const double amplitude = 2.0 * std::abs(benchtest::Phasor(cap.right, 980)) / 44100.0;
        // The generator's sine restarts its phase every cycle, which takes a
        // little from the fundamental.
        EXPECT_NEAR(amplitude, 0.9 * fullScale * 32768.0, 0.015 * 32768);
        // The tone line holds the signal: 1 Hz either side is empty.
        EXPECT_LT(std::abs(benchtest::Phasor(cap.right, 979)), 1e-4 * 44100 * amplitude);
      }
    }
  }
}

TEST(VirtualBench, OneShotSoundEndsAndANewSoundReplacesTheOld) {
  MessageQueue queue;
  VirtualBench bench(Quiet(Dut::Open(), Leads{0.0, 0.0}));
  auto player = bench.Services().player;
  Ring ring(*bench.Services().waveIn, queue);
  std::vector<int16_t> l, r;

  auto first =
      std::make_unique<std::vector<uint8_t>>(MakeToneImage({980, 96000, 1, 16, 1000, 1.0}));
  ASSERT_TRUE(player->PlaySound(first->data(), kLoop));
  const auto second = MakeToneImage({11025, 96000, 1, 16, 200, 1.0});  // 2205 cycles
  ASSERT_TRUE(player->PlaySound(second.data(), kOnce));
  first.reset();  // the replaced image is never read again (ASan watches)
  EXPECT_EQ(bench.ToneFrequency(), 11025.0);
  ring.Start();
  ASSERT_TRUE(ring.Next(&l, &r));  // 200 ms of 11025 Hz, then silence
  EXPECT_GT(
      std::abs(benchtest::Phasor(std::vector<int16_t>(r.begin() + 1000, r.begin() + 4000), 11025)),
      1e6);
  EXPECT_FALSE(bench.SoundPlaying());
  ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_EQ(benchtest::Peak(r), 0);

  // A stop returns silence from the next buffer on, and the image may go.
  auto third = std::make_unique<std::vector<uint8_t>>(MakeToneImage({980, 96000, 2, 8, 1000, 1.0}));
  ASSERT_TRUE(player->PlaySound(third->data(), kLoop));
  ASSERT_TRUE(ring.Next(&l, &r));
  ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_GT(benchtest::Peak(r), 20000);
  ASSERT_TRUE(player->PlaySound(nullptr, 0));
  third.reset();
  // The buffer waiting was recorded before the stop; the next one still has
  // the 20 ms of latency, then silence.
  ASSERT_TRUE(ring.Next(&l, &r));
  ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_GT(benchtest::Peak(r, 0, 800), 20000);
  EXPECT_EQ(benchtest::Peak(r, 900), 0);
}

TEST(VirtualBench, RefusesWhatItCannotPlayAndEndsTheCurrentSound) {
  VirtualBench bench(Quiet());
  auto player = bench.Services().player;
  const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
  ASSERT_TRUE(player->PlaySound(image.data(), kLoop));
  EXPECT_FALSE(player->PlaySound(image.data(), platform::SND_ASYNC));  // not from memory: a file
  EXPECT_FALSE(bench.SoundPlaying());
  ASSERT_TRUE(player->PlaySound(image.data(), kLoop));
  // A synchronous loop would never return.
  EXPECT_FALSE(player->PlaySound(image.data(), platform::SND_MEMORY | platform::SND_LOOP));
  EXPECT_FALSE(bench.SoundPlaying());
  auto broken = image;
  broken[20] = 2;
  EXPECT_FALSE(player->PlaySound(broken.data(), kLoop));
  EXPECT_TRUE(player->PlaySound(nullptr, 0));
}

// A synchronous play cannot wait for hand-backs: the fast clock runs freely
// until the sound ended, fills what is queued and counts the rest as lost.
TEST(VirtualBench, SynchronousPlayEndsWithoutAConsumer) {
  {
    VirtualBench bench(Quiet());
    const auto image = MakeToneImage({500, 96000, 1, 16, 500, 1.0});
    ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kSync));
    EXPECT_FALSE(bench.SoundPlaying());
    EXPECT_GE(bench.FramesSimulated(), 22050u);
    EXPECT_EQ(bench.DroppedFrames(), 0u);  // nothing was recording
  }
  MessageQueue queue;
  VirtualBench bench(Quiet());
  Ring ring(*bench.Services().waveIn, queue);
  ring.Start();  // buffer 0 recorded, buffers 1 and 2 queued
  const auto image = MakeToneImage({500, 96000, 1, 16, 2000, 1.0});
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kSync));
  EXPECT_FALSE(bench.SoundPlaying());
  EXPECT_EQ(bench.BuffersProduced(), 3u);
  const uint64_t simulated = bench.FramesSimulated();
  EXPECT_GE(simulated, 16384u + 88200u);
  EXPECT_EQ(bench.DroppedFrames(), simulated - 3 * 16384u);
  EXPECT_EQ(queue.Pending(), 3u);
  // Afterwards the fast clock again waits for the consumer.
  std::vector<int16_t> l, r;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ring.Next(&l, &r));
  EXPECT_EQ(bench.BuffersProduced(), 4u);
}

TEST(VirtualBench, InputNoiseIsSeededAndOfTheGivenLevel) {
  auto record = [](uint64_t seed, std::optional<double> dbfs) {
    MessageQueue queue;
    BenchConfig config;
    config.noiseDbfs = dbfs;
    config.noiseSeed = seed;
    VirtualBench bench(config);
    Ring ring(*bench.Services().waveIn, queue);
    ring.Start();
    return Record(ring, 0, 4 * 16384);
  };
  const Captured a = record(7, -90.0), b = record(7, -90.0), c = record(8, -90.0);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_NE(a.left, c.left);
  EXPECT_NE(a.left, a.right);  // each input has noise of its own
  auto rms = [](const std::vector<int16_t>& x) {
    double s = 0;
    for (const int16_t v : x) s += static_cast<double>(v) * v;
    return std::sqrt(s / x.size());
  };
  // -90 dBFS is 1.036 LSB rms, plus 1/12 LSB^2 of rounding.
  const double expected = std::sqrt(std::pow(32768 * std::pow(10.0, -4.5), 2) + 1.0 / 12);
  EXPECT_NEAR(rms(a.right), expected, 0.03 * expected);
  EXPECT_NEAR(rms(a.left), expected, 0.03 * expected);
  const Captured loud = record(1, -40.0);
  EXPECT_NEAR(rms(loud.right), 327.68, 0.03 * 327.68);
  EXPECT_EQ(benchtest::Peak(record(1, std::nullopt).right), 0);

  // Changed while running: off, then loud, heard from the next buffer on.
  MessageQueue queue;
  VirtualBench bench;
  Ring ring(*bench.Services().waveIn, queue);
  ring.Start();
  bench.SetNoise(std::nullopt);
  EXPECT_EQ(benchtest::Peak(Record(ring, 0, 2 * 16384).right), 0);
  bench.SetNoise(-40.0);
  const Captured later = Record(ring, 0, 2 * 16384);
  EXPECT_NEAR(rms(std::vector<int16_t>(later.right.end() - 16384, later.right.end())), 327.68,
              0.05 * 327.68);
}

TEST(VirtualBench, WaveOutputReportsSeparateLeftAndRightVolume) {
  VirtualBench bench;
  platform::WaveOutDevice& out = *bench.Services().waveOut;
  EXPECT_EQ(out.GetNumDevs(), 1u);
  uint32_t volume = 0;
  ASSERT_EQ(out.GetVolume(0, &volume), 0u);
  EXPECT_EQ(volume, 0xFFFFFFFFu);  // starts at full volume
  platform::WaveOutCaps caps{};
  ASSERT_EQ(out.GetDevCaps(0, &caps), 0u);
  EXPECT_TRUE(caps.dwSupport & platform::WAVECAPS_LRVOLUME);
  EXPECT_STREQ(caps.szPname, "Zintra virtual bench");
  ASSERT_EQ(out.SetVolume(0, 41942), 0u);
  ASSERT_EQ(out.GetVolume(0, &volume), 0u);
  EXPECT_EQ(volume, 41942u);
  EXPECT_EQ(out.SetVolume(1, 0), platform::MMSYSERR_BADDEVICEID);
  EXPECT_EQ(out.GetVolume(0, nullptr), platform::MMSYSERR_INVALPARAM);
  EXPECT_EQ(bench.Services().mixer, nullptr);
}

TEST(VirtualBenchWaveIn, RefusesWhatItCannotRecordAndMisuse) {
  MessageQueue queue;
  VirtualBench bench(Quiet());
  platform::WaveInDevice& in = *bench.Services().waveIn;
  EXPECT_EQ(in.GetNumDevs(), 1u);
  platform::HWAVEIN h = nullptr;
  platform::WaveFormatEx format = Ring::Format();
  format.nChannels = 1;
  format.nBlockAlign = 2;
  EXPECT_EQ(in.Open(&h, platform::WAVE_MAPPER, &format, &queue, 0, platform::CALLBACK_WINDOW),
            platform::WAVERR_BADFORMAT);
  format = Ring::Format();
  EXPECT_EQ(in.Open(&h, platform::WAVE_MAPPER, &format, &queue, 0, 0),
            platform::MMSYSERR_INVALFLAG);
  EXPECT_EQ(in.Open(&h, 3, &format, &queue, 0, platform::CALLBACK_WINDOW),
            platform::MMSYSERR_BADDEVICEID);
  ASSERT_EQ(in.Open(&h, platform::WAVE_MAPPER, &format, &queue, 0, platform::CALLBACK_WINDOW), 0u);
  platform::HWAVEIN other = nullptr;
  EXPECT_EQ(in.Open(&other, 0, &format, &queue, 0, platform::CALLBACK_WINDOW),
            platform::MMSYSERR_ALLOCATED);

  std::vector<char> data(4096);
  platform::WaveHeader header{data.data(), 4096, 0, 0, 0, 0, nullptr, 0};
  EXPECT_EQ(in.AddBuffer(h, &header, platform::kWaveHeaderSize), platform::WAVERR_UNPREPARED);
  EXPECT_EQ(in.PrepareHeader(reinterpret_cast<platform::HWAVEIN>(&header), &header,
                             platform::kWaveHeaderSize),
            platform::MMSYSERR_INVALHANDLE);
  ASSERT_EQ(in.PrepareHeader(h, &header, platform::kWaveHeaderSize), 0u);
  ASSERT_EQ(in.AddBuffer(h, &header, platform::kWaveHeaderSize), 0u);
  EXPECT_EQ(in.AddBuffer(h, &header, platform::kWaveHeaderSize), platform::WAVERR_STILLPLAYING);
  EXPECT_EQ(in.UnprepareHeader(h, &header, platform::kWaveHeaderSize),
            platform::WAVERR_STILLPLAYING);
  EXPECT_EQ(in.Close(h), platform::WAVERR_STILLPLAYING);
  ASSERT_EQ(in.Reset(h), 0u);
  EXPECT_EQ(in.UnprepareHeader(h, &header, platform::kWaveHeaderSize), 0u);
  EXPECT_EQ(in.Close(h), 0u);
  EXPECT_EQ(in.Close(h), platform::MMSYSERR_INVALHANDLE);

  char text[16];
  ASSERT_EQ(in.GetErrorText(platform::WAVERR_BADFORMAT, text, sizeof text), 0u);
  EXPECT_EQ(std::strlen(text), 15u);
  EXPECT_EQ(in.GetErrorText(platform::WAVERR_BADFORMAT, nullptr, 0), platform::MMSYSERR_INVALPARAM);
}

// Reset hands back every queued buffer, in order, with its message; after
// Close the card goes on running but touches no header or buffer.
TEST(VirtualBenchWaveIn, ResetReturnsEveryQueuedBufferAndCloseLetsGo) {
  MessageQueue queue;
  VirtualBench bench(Quiet());
  platform::WaveInDevice& in = *bench.Services().waveIn;
  Ring ring(in, queue);
  ring.Start();
  std::vector<int16_t> l, r;
  ASSERT_TRUE(ring.Next(&l, &r));  // buffer 0 handled; 1 recorded by the hand-back, 2 and 3 queued
  ASSERT_EQ(in.Reset(ring.Handle()), 0u);
  std::vector<intptr_t> returned;
  platform::Message m;
  while (queue.TryGet(m)) returned.push_back(m.lParam);
  ASSERT_EQ(returned.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    auto* h = reinterpret_cast<platform::WaveHeader*>(returned[i]);
    EXPECT_EQ(h, &ring.Header(i + 1));
    EXPECT_TRUE(h->dwFlags & platform::WHDR_DONE);
    EXPECT_FALSE(h->dwFlags & platform::WHDR_INQUEUE);
  }
  EXPECT_EQ(ring.Header(1).dwBytesRecorded, 65536u);  // recorded before the reset
  EXPECT_EQ(ring.Header(2).dwBytesRecorded, 0u);
  ring.Stop();
  std::vector<std::vector<uint8_t>> before;
  for (int i = 0; i < 4; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(ring.Header(i).lpData);
    before.emplace_back(p, p + 65536);
  }
  const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
  ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kSync));  // time passes
  EXPECT_EQ(queue.Pending(), 0u);
  for (int i = 0; i < 4; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(ring.Header(i).lpData);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 65536), before[i]);
  }
  EXPECT_EQ(bench.DroppedFrames(), 0u);
}

}  // namespace

namespace {

// The converter's rounding is floor(v + 0.5), clipped to 16 bits, for every
// level: halves, both sides of zero, the edges of the range and beyond.
TEST(BenchQuantise, IsTheFloorOfHalfMoreClippedToSixteenBits) {
  auto reference = [](double v) -> int16_t {
    const double r = std::floor(v + 0.5);
    if (r >= 32767.0) return 32767;
    if (r <= -32768.0) return -32768;
    return static_cast<int16_t>(r);
  };
  std::vector<double> levels = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                0.49999999999999994,
                                -0.49999999999999994,
                                1.5,
                                -1.5,
                                2.5,
                                -2.5,
                                -0.7,
                                0.7,
                                1e-300,
                                -1e-300,
                                32766.49,
                                32766.5,
                                32767.0,
                                40000.0,
                                1e300,
                                -32767.5,
                                -32767.51,
                                -32768.0,
                                -32768.5,
                                -32769.0,
                                -1e300,
                                12345.5,
                                -12345.5,
                                -12346.2,
                                4503599627370495.5};
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> wide(-40000.0, 40000.0);
  for (int i = 0; i < 100000; ++i) levels.push_back(wide(rng));
  for (int i = -70000; i <= 70000; ++i) levels.push_back(i * 0.5);
  for (double v : levels) {
    SCOPED_TRACE(v);
    ASSERT_EQ(bench::Quantise(v), reference(v));
  }
}

}  // namespace

namespace {

// A looped period of `frames` at 44100 Hz holding tones on `lines`.
std::vector<uint8_t> MakePeriodImage(uint32_t frames, const std::vector<int>& lines) {
  std::vector<uint8_t> img = MakeToneImage({1000, 44100, 1, 16, 1000, 0.0});
  img.resize(44 + frames * 2);
  benchtest::Put32(img, 4, frames * 2 + 36);
  benchtest::Put32(img, 40, frames * 2);
  for (uint32_t j = 0; j < frames; ++j) {
    double v = 0.0;
    for (size_t t = 0; t < lines.size(); ++t) {
      v += std::cos(2.0 * std::numbers::pi *
                        static_cast<double>((uint64_t(lines[t]) * j) % frames) / frames +
                    std::numbers::pi * t * t / lines.size());
    }
    benchtest::Put16(img, 44 + 2 * j,
                     static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 6000.0))));
  }
  return img;
}

complex<double> Line(const std::vector<int16_t>& x, int k) {
  complex<double> sum;
  const size_t n = x.size();
  for (size_t j = 0; j < n; ++j) {
    sum +=
        static_cast<double>(x[j]) *
        std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>((uint64_t(k) * j) % n) / n);
  }
  return sum;
}

}  // namespace

// A looped period of a power-of-two length is played through the periodic
// circuit: the divider is exact at every line of the period, not only at one
// tone, and a change of the device is exact again a period later.
TEST(VirtualBench, ALoopedPeriodIsExactAtEveryLine) {
  const std::vector<int> lines{8, 30, 101, 377, 1201, 3001, 7001};
  const struct {
    const char* name;
    Dut dut;
  } cases[] = {{"L 1m r 8", Dut::Inductor(1e-3, 8.0)},
               {"C 100n esr 1", Dut::Capacitor(100e-9, 1.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageQueue queue;
    BenchConfig config = Quiet(c.dut);
    config.noiseDbfs = -100.0;  // dithers the ADC
    VirtualBench bench(config);
    const auto image = MakePeriodImage(16384, lines);
    ASSERT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
    Ring ring(*bench.Services().waveIn, queue);
    ring.Start();
    const Captured cap = Record(ring, 2, 16384);
    for (const int k : lines) {
      SCOPED_TRACE(k);
      const double hz = k * 44100.0 / 16384;
      const complex<double> z = bench.TrueImpedance(hz);
      const complex<double> expected = z / (10000.0 + z);
      const complex<double> left = Line(cap.left, k), right = Line(cap.right, k);
      // The tone's left line against the noise and rounding of one line (0.3 LSB rms).
      const double tolerance = 6.0 * 0.3 * std::sqrt(16384.0) / std::abs(left);
      EXPECT_LT(std::abs(left / right - expected) / std::abs(expected), tolerance)
          << left / right << " vs " << expected;
    }
  }
}
