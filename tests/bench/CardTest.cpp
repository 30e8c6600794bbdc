// A real card's flaws on the bench: the text form, and that each flaw is
// really in the recorded inputs while `ideal` records what it always did.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "BenchTestSupport.h"
#include "bench/Card.h"
#include "bench/VirtualBench.h"
#include "platform/MessageQueue.h"

namespace {

using bench::BenchConfig;
using bench::CardFlaws;
using bench::Dut;
using bench::VirtualBench;
using benchtest::MakeToneImage;
using benchtest::Ring;
using std::complex;

constexpr uint32_t kLoop = platform::SND_MEMORY | platform::SND_ASYNC | platform::SND_LOOP;

TEST(BenchCard, TextForm) {
  CardFlaws c;
  std::string error;
  ASSERT_TRUE(bench::ParseCard("typical", c, error)) << error;
  EXPECT_EQ(c.leftGainDb, -0.25);
  EXPECT_EQ(c.leftDelaySeconds, 2e-6);
  EXPECT_EQ(c.dcLeft, 0.003);
  EXPECT_EQ(c.dcRight, -0.002);
  EXPECT_EQ(c.humDbfs, -75.0);
  EXPECT_EQ(c.noiseDbfs, -85.0);
  EXPECT_EQ(c.referenceOhms, 9950.0);

  ASSERT_TRUE(bench::ParseCard("gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950",
                               c, error))
      << error;
  EXPECT_EQ(c.leftGainDb, -0.25);
  EXPECT_DOUBLE_EQ(c.leftDelaySeconds, 2e-6);
  EXPECT_EQ(c.referenceOhms, 9950.0);

  ASSERT_TRUE(bench::ParseCard("typical,ref=9.95k,hum=off,dc=0.001", c, error)) << error;
  EXPECT_EQ(c.referenceOhms, 9950.0);
  EXPECT_FALSE(c.humDbfs);
  EXPECT_EQ(c.dcLeft, 0.001);
  EXPECT_EQ(c.dcRight, 0.001);
  EXPECT_EQ(c.leftGainDb, -0.25);  // the rest of the profile stays

  ASSERT_TRUE(bench::ParseCard("ideal", c, error));
  EXPECT_TRUE(c.InputsIdeal());
  EXPECT_FALSE(c.noiseGiven);
  EXPECT_FALSE(c.referenceOhms);

  const std::pair<const char*, const char*> bad[] = {
      {"", "empty card description"},
      {"fancy", "unknown card \"fancy\""},
      {"gain=-0.25dB,typical", "a profile comes first"},
      {"gain=loud", "bad value in \"gain=loud\""},
      {"delay=20us", "at most 10us"},
      {"delay=2parsecs", "bad value in \"delay=2parsecs\""},
      {"dc=0.1/0.2/0.3", "bad value in \"dc=0.1/0.2/0.3\""},
      {"hum=+5", "bad value in \"hum=+5\""},
      {"ref=0", "bad value in \"ref=0\""},
      {"ref=10x", "bad value in \"ref=10x\""},
      {"wow=1", "unknown card part \"wow=1\""},
      {"typical,,ref=1", "empty part"},
  };
  for (const auto& [text, reason] : bad) {
    CardFlaws untouched = CardFlaws::Typical();
    error.clear();
    EXPECT_FALSE(bench::ParseCard(text, untouched, error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    EXPECT_EQ(untouched.leftGainDb, -0.25) << text;
  }
}

struct Recording {
  std::vector<int16_t> left, right;
};

// One second (or `seconds`) of both inputs for a tone at `hz`, after two
// buffers; with `later`, that card is set on the bench after it was made.
Recording Record(const BenchConfig& config, int hz, bool bridged, const CardFlaws* later = nullptr,
                 double seconds = 1.0) {
  platform::MessageQueue queue;
  VirtualBench bench(config);
  if (later != nullptr) bench.SetCard(*later);
  bench.SetReferenceBridged(bridged);
  const auto image = MakeToneImage({hz, 96000, 1, 16, 1000, 1.0});
  EXPECT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
  Ring ring(*bench.Services().waveIn, queue);
  ring.Start();
  Recording rec;
  std::vector<int16_t> l, r;
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(ring.Next(&l, &r));
  const auto frames = static_cast<size_t>(seconds * 44100);
  while (rec.left.size() < frames) {
    if (!ring.Next(&l, &r)) break;
    rec.left.insert(rec.left.end(), l.begin(), l.end());
    rec.right.insert(rec.right.end(), r.begin(), r.end());
  }
  rec.left.resize(frames);
  rec.right.resize(frames);
  return rec;
}

double Mean(const std::vector<int16_t>& x) {
  return std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
}

TEST(BenchCard, IdealRecordsExactlyWhatTheBenchAlwaysRecorded) {
  BenchConfig plain;
  plain.dut = Dut::Capacitor(100e-9, 1.0);
  BenchConfig ideal = plain;
  std::string error;
  ASSERT_TRUE(bench::ParseCard("ideal", ideal.card, error));
  const Recording a = Record(plain, 980, false);
  const Recording b = Record(ideal, 980, false);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  // ...and a card with one flaw does not.
  ASSERT_TRUE(bench::ParseCard("gain=-0.01dB", ideal.card, error));
  EXPECT_NE(Record(ideal, 980, false).left, a.left);
}

TEST(BenchCard, TypicalFlawsAreInTheRecordedInputs) {
  BenchConfig config;
  config.dut = Dut::Open();
  std::string error;
  ASSERT_TRUE(bench::ParseCard("typical,noise=off", config.card, error));
  for (int hz : {980, 11025}) {
    SCOPED_TRACE(hz);
    // Reference bridged: both inputs see the drive; what differs is the card.
    const Recording rec = Record(config, hz, true);
    const complex<double> ratio =
        benchtest::Phasor(rec.left, hz) / benchtest::Phasor(rec.right, hz);
    const complex<double> wanted =
        std::pow(10.0, -0.25 / 20) * std::polar(1.0, -2 * std::numbers::pi * hz * 2e-6);
    // The delay is a pure delay to within 1e-4 (a windowed-sinc fractional delay).
    EXPECT_NEAR(std::abs(ratio), std::abs(wanted), 2e-4);
    EXPECT_NEAR(std::arg(ratio), std::arg(wanted), 2e-4);
    EXPECT_LT(std::abs(ratio / VirtualBench(config).CardChannelRatio(hz) - 1.0), 1e-4);
    EXPECT_GT(std::abs(ratio - 1.0), 0.02);  // far from identical channels
    // DC offsets (whole cycles of the tone and the hum average out).
    EXPECT_NEAR(Mean(rec.left), 0.003 * 32768, 0.5);
    EXPECT_NEAR(Mean(rec.right), -0.002 * 32768, 0.5);
    // 50 Hz hum at -75 dBFS peak on the right input.
    const double hum = 2.0 * std::abs(benchtest::Phasor(rec.right, 50.0)) / 44100.0;
    EXPECT_NEAR(hum, 32768 * std::pow(10.0, -75.0 / 20), 0.5);
  }
  // The reference is 9950 ohm: a 10 kOhm component takes a little more than half.
  config.dut = Dut::Resistor(10000);
  config.leads = bench::Leads{0.0, 0.0, 0.0, 0.0};
  ASSERT_TRUE(bench::ParseCard("ref=9950,noise=off", config.card, error));
  const Recording rec = Record(config, 980, false);
  const complex<double> ratio =
      benchtest::Phasor(rec.left, 980) / benchtest::Phasor(rec.right, 980);
  EXPECT_NEAR(ratio.real(), 10000.0 / 19950.0, 2e-5);
}

TEST(BenchCard, ACardSetLaterRecordsAsTheCardItStartedWith) {
  BenchConfig ideal;
  ideal.dut = Dut::Resistor(4700);
  BenchConfig typical = ideal;
  typical.card = CardFlaws::Typical();
  const CardFlaws typicalCard = CardFlaws::Typical();
  const CardFlaws idealCard = CardFlaws::Ideal();

  // Every flaw, the card's noise and its 9950 ohm reference.
  const Recording made = Record(typical, 980, false);
  const Recording changed = Record(ideal, 980, false, &typicalCard);
  EXPECT_EQ(changed.left, made.left);
  EXPECT_EQ(changed.right, made.right);
  // Back to ideal: the bench's own noise and reference again.
  const Recording plain = Record(ideal, 980, false);
  const Recording back = Record(typical, 980, false, &idealCard);
  EXPECT_EQ(back.left, plain.left);
  EXPECT_EQ(back.right, plain.right);
  EXPECT_NE(plain.left, made.left);
  // So does the usb card, with its clock, latency, 1/f noise and tuned stages.
  BenchConfig usb = ideal;
  usb.card = CardFlaws::Usb();
  const CardFlaws usbCard = CardFlaws::Usb();
  const Recording usbMade = Record(usb, 980, false);
  const Recording usbChanged = Record(ideal, 980, false, &usbCard);
  EXPECT_EQ(usbChanged.left, usbMade.left);
  EXPECT_EQ(usbChanged.right, usbMade.right);

  VirtualBench bench(ideal);
  bench.SetCard(typicalCard);
  EXPECT_EQ(bench.ReferenceOhms(), 9950.0);
  EXPECT_EQ(bench.CardChannelRatio(980), VirtualBench(typical).CardChannelRatio(980));
  bench.SetCard(idealCard);
  EXPECT_EQ(bench.ReferenceOhms(), 10000.0);
  EXPECT_EQ(bench.CardChannelRatio(980), complex<double>(1.0, 0.0));
}

// The bench fits the resistor the meter names, with the card's tolerance:
// the card's ref= is one resistor's true value, its error against its
// marking everyone's.
TEST(CardReference, TheFittedResistorFollowsTheMeterWithTheCardsTolerance) {
  struct Case {
    double meter;
    std::optional<double> card;
    double fitted;
  };
  const Case cases[] = {
      {10000.0, std::nullopt, 10000.0},  // no tolerance: exactly what the meter names
      {9950.0, std::nullopt, 9950.0},
      {47.0, std::nullopt, 47.0},
      {10000.0, 9950.0, 9950.0},  // the card's own resistor, exactly
      {9950.0, 9950.0, 9950.0},   // named by its measured value: the same resistor
      {100.0, 100.0, 100.0},
      {10.0, 9950.0, 9.95},  // another decade, the same -0.5 %
      {9.95, 9950.0, 9.95},
      {1e6, 9990.0, 999000.0},
      {4700.0, 9950.0, 4676.5},    // no decade value: marked as named
      {10000.0, 4700.0, 10000.0},  // a card resistor of no decade value has no error to carry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.meter) + " with ref=" + std::to_string(c.card.value_or(0.0)));
    EXPECT_NEAR(bench::FittedReferenceOhms(c.meter, c.card), c.fitted, c.fitted * 1e-12);
  }

  // The bench keeps following across a change of card, and refuses nonsense.
  VirtualBench bench(BenchConfig{});
  bench.FitReference(100.0);
  EXPECT_EQ(bench.ReferenceOhms(), 100.0);
  bench.SetCard(CardFlaws::Typical());
  EXPECT_NEAR(bench.ReferenceOhms(), 99.5, 99.5 * 1e-12);
  bench.FitReference(0.0);
  bench.FitReference(-1.0);
  EXPECT_NEAR(bench.ReferenceOhms(), 99.5, 99.5 * 1e-12);
  bench.FitReference(10000.0);
  EXPECT_EQ(bench.ReferenceOhms(), 9950.0);
}

CardFlaws Card(const std::string& text) {
  CardFlaws c;
  std::string error;
  EXPECT_TRUE(bench::ParseCard(text, c, error)) << text << ": " << error;
  return c;
}

// A config without leads (the closed forms need only the part) and with `card`.
BenchConfig Bare(Dut dut, const std::string& card) {
  BenchConfig config;
  config.dut = dut;
  config.leads = bench::Leads{0.0, 0.0, 0.0, 0.0};
  config.card = Card(card);
  return config;
}

complex<double> Ratio(const Recording& rec, double hz) {
  return benchtest::Phasor(rec.left, hz) / benchtest::Phasor(rec.right, hz);
}

TEST(BenchCard, TextFormOfARealCardsFlaws) {
  const CardFlaws c = Card(
      "mains=60Hz,harmonics=-80/-85/-90,drift=0.05Hz/30s,flicker=50Hz,zin=20k|100p/22k,"
      "zout=100,xtalk=-85dB,hp=3Hz/3.6Hz,aa=100k/95k,clock=-35ppm,latency=12ms..18ms,seed=7");
  EXPECT_EQ(c.mainsHz, 60.0);
  EXPECT_EQ(c.harmonicsDbfs, (std::vector<double>{-80.0, -85.0, -90.0}));
  EXPECT_EQ(c.driftHz, 0.05);
  EXPECT_EQ(c.driftPeriodSeconds, 30.0);
  EXPECT_EQ(c.flickerHz, 50.0);
  EXPECT_EQ(c.inputLeft, (bench::InputImpedance{20000.0, 100e-12}));
  EXPECT_EQ(c.inputRight, (bench::InputImpedance{22000.0, 0.0}));
  EXPECT_EQ(c.outputOhms, 100.0);
  EXPECT_EQ(c.crosstalkDb, -85.0);
  EXPECT_EQ(c.highPassLeftHz, 3.0);
  EXPECT_EQ(c.highPassRightHz, 3.6);
  EXPECT_EQ(c.antiAliasLeftHz, 100e3);
  EXPECT_EQ(c.antiAliasRightHz, 95e3);
  EXPECT_EQ(c.clockPpm, -35.0);
  EXPECT_DOUBLE_EQ(*c.latencyMinSeconds, 0.012);
  EXPECT_DOUBLE_EQ(*c.latencyMaxSeconds, 0.018);
  EXPECT_EQ(c.seed, 7u);
  // One value for both inputs; a fixed latency; the profile's parts switched off.
  const CardFlaws one = Card("zin=47k|220p,hp=2Hz,aa=80k,latency=5ms");
  EXPECT_EQ(one.inputRight, one.inputLeft);
  EXPECT_EQ(one.highPassRightHz, 2.0);
  EXPECT_EQ(one.antiAliasRightHz, 80e3);
  EXPECT_EQ(one.latencyMinSeconds, one.latencyMaxSeconds);
  const CardFlaws off = Card(
      "usb,zin=off,xtalk=off,hp=off,aa=off,harmonics=off,drift=off,"
      "flicker=off,hum=off,zout=0,clock=0,gain=0,dc=0");
  EXPECT_TRUE(off.InputsIdeal());
  EXPECT_FALSE(off.inputLeft || off.inputRight || off.flickerHz);
  EXPECT_EQ(off.outputOhms, 0.0);
  // Every new part is off in the two profiles that were there before.
  for (const CardFlaws& old : {CardFlaws::Ideal(), CardFlaws::Typical()}) {
    EXPECT_FALSE(old.Tuned() || old.inputLeft || old.inputRight || old.flickerHz ||
                 old.latencyMinSeconds || !old.harmonicsDbfs.empty());
    EXPECT_EQ(old.clockPpm, 0.0);
    EXPECT_EQ(old.outputOhms, 0.0);
    EXPECT_EQ(old.driftHz, 0.0);
    EXPECT_EQ(old.mainsHz, 50.0);
  }

  const std::pair<const char*, const char*> bad[] = {
      {"usb,typical", "a profile comes first"},
      {"mains=55", "bad value in \"mains=55\""},
      {"harmonics=-80/+3", "bad value in \"harmonics=-80/+3\""},
      {"harmonics=-1/-2/-3/-4/-5/-6/-7/-8/-9", "at most 8"},
      {"drift=9Hz", "at most 5 Hz"},
      {"drift=0.1Hz/0.5s", "a period of at least 1 s"},
      {"flicker=-5Hz", "bad value in \"flicker=-5Hz\""},
      {"zin=20k|100p|3", "bad value in \"zin=20k|100p|3\""},
      {"zin=0|100p", "bad value in \"zin=0|100p\""},
      {"zin=20k/22k/24k", "bad value in \"zin=20k/22k/24k\""},
      {"zout=-1", "bad value in \"zout=-1\""},
      {"xtalk=-10", "below -20"},
      {"hp=500Hz", "corners of at most 100 Hz"},
      {"aa=5k", "between 10 kHz and 10 MHz"},
      {"clock=2000ppm", "at most 1000 ppm"},
      {"clock=fast", "bad value in \"clock=fast\""},
      {"latency=18ms..12ms", "a range of times"},
      {"latency=2s", "within 0 .. 1s"},
      {"seed=-1", "a whole number"},
      {"wobble=1", "unknown card part \"wobble=1\""},
  };
  for (const auto& [text, reason] : bad) {
    CardFlaws untouched = CardFlaws::Usb();
    std::string error;
    EXPECT_FALSE(bench::ParseCard(text, untouched, error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    EXPECT_EQ(untouched.clockPpm, CardFlaws::Usb().clockPpm) << text;
  }
}

TEST(BenchCard, PartsSwitchedOffRecordAsTheProfileWithoutThem) {
  BenchConfig typical;
  typical.dut = Dut::Capacitor(100e-9, 1.0);
  typical.card = CardFlaws::Typical();
  BenchConfig spelled = typical;
  spelled.card = Card(
      "typical,zin=off,zout=0,xtalk=off,hp=off,aa=off,harmonics=off,drift=off,"
      "flicker=off,clock=0,mains=50");
  const Recording a = Record(typical, 980, false);
  const Recording b = Record(spelled, 980, false);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

// The inputs' own impedance loads the circuit: the junction sees the part in
// parallel with the left input, and an output with a source resistance sees
// the right input beside the reference and the junction.
TEST(BenchCard, TheInputsImpedanceLoadsTheCircuit) {
  const bench::InputImpedance left{20000.0, 100e-12}, right{15000.0, 220e-12};
  const struct {
    const char* name;
    Dut dut;
    int hz;
  } cases[] = {{"4.7 kOhm", Dut::Resistor(4700), 980},
               {"100 nF", Dut::Capacitor(100e-9), 980},
               {"10 mH", Dut::Inductor(10e-3, 5.0), 11025},
               {"open", Dut::Open(), 11025}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BenchConfig config = Bare(c.dut, "noise=off,zin=20k|100p/15k|220p,zout=600");
    const Recording rec = Record(config, c.hz, false);
    const complex<double> zl =
        bench::InParallel(bench::LoadImpedance(c.dut, config.leads, c.hz), left.At(c.hz));
    const complex<double> divider = zl / (10000.0 + zl);
    EXPECT_LT(std::abs(Ratio(rec, c.hz) / divider - 1.0), 2e-4);
    // The drive at the right input: the output's 600 ohm over what it drives.
    const complex<double> load =
        bench::InParallel(std::isinf(zl.real()) ? zl : 10000.0 + zl, right.At(c.hz));
    const Recording plain = Record(Bare(c.dut, "noise=off"), c.hz, false);
    const complex<double> lowered =
        benchtest::Phasor(rec.right, c.hz) / benchtest::Phasor(plain.right, c.hz);
    EXPECT_LT(std::abs(lowered / (load / (600.0 + load)) - 1.0), 2e-4);
    // Without a source resistance the right input's load changes nothing.
    const Recording unsourced = Record(Bare(c.dut, "noise=off,zin=20k|100p/15k|220p"), c.hz, false);
    EXPECT_EQ(unsourced.right, plain.right);
  }
}

// The anti-alias poles and the AC coupling, per input, against their transfer
// functions (reference bridged: both inputs see the drive).
TEST(BenchCard, TheInputFiltersAreTheirTransferFunctions) {
  const BenchConfig ideal = Bare(Dut::Open(), "noise=off");
  const BenchConfig card = Bare(Dut::Open(), "noise=off,hp=3Hz/4.5Hz,aa=60k/45k");
  const auto input = [](double hz, double highPass, double antiAlias) {
    const complex<double> s(0.0, hz);
    return s / (s + highPass) / (1.0 + s / antiAlias);
  };
  for (int hz : {20, 50, 980, 11025, 19200}) {
    SCOPED_TRACE(hz);
    const Recording rec = Record(card, hz, true);
    const complex<double> left = input(hz, 3.0, 60e3), right = input(hz, 4.5, 45e3);
    EXPECT_LT(std::abs(Ratio(rec, hz) / (left / right) - 1.0), 1e-4);
    const Recording flat = Record(ideal, hz, true);
    EXPECT_LT(
        std::abs(benchtest::Phasor(rec.right, hz) / benchtest::Phasor(flat.right, hz) / right -
                 1.0),
        1e-4);
  }
}

// Crosstalk: with the part a short, the left input hears only the right one,
// j f / 1 kHz times the level at 1 kHz (a capacitance, rising 6 dB per octave).
TEST(BenchCard, CrosstalkRisesSixDecibelsPerOctave) {
  const BenchConfig config = Bare(Dut::Short(), "noise=off,xtalk=-40dB");
  for (int hz : {100, 980, 4000, 11025}) {
    SCOPED_TRACE(hz);
    const complex<double> ratio = Ratio(Record(config, hz, false), hz);
    // (At 100 Hz the left input is quantised to some 30 LSB.)
    EXPECT_NEAR(std::abs(ratio) / (1e-2 * hz / 1000.0), 1.0, 4e-3);
    EXPECT_NEAR(std::arg(ratio), std::numbers::pi / 2, 2e-3);
  }
}

TEST(BenchCard, HumHasItsHarmonicsAndDrifts) {
  // 60 Hz with three harmonics: lines at their levels. No drive: a tone's
  // image has lines of its own at every whole frequency.
  BenchConfig config = Bare(Dut::Open(), "noise=off,mains=60,hum=-50,harmonics=-56/-62/-68");
  config.drivePeak = 1e-9;
  const Recording rec = Record(config, 980, false);
  const double levels[] = {-50, -56, -62, -68};
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const double line = 2.0 * std::abs(benchtest::Phasor(rec.right, 60.0 * k)) / 44100;
    EXPECT_NEAR(line / (32768 * std::pow(10.0, levels[k - 1] / 20)), 1.0, 0.01);
  }
  // A drift of 1 Hz over 4 s: the hum's frequency, from its zero crossings in
  // half a second at a time, follows 50 + sin(2 pi t / 4 s). No drive, no noise.
  BenchConfig humOnly = Bare(Dut::Open(), "noise=off,hum=-20,drift=1Hz/4s");
  humOnly.drivePeak = 1e-9;
  const Recording drifting = Record(humOnly, 980, false, nullptr, 4.0);
  const double start = 2.0 * 16384 / 44100;  // the two buffers Record skips
  for (size_t from = 0; from + 22050 <= drifting.right.size(); from += 22050) {
    std::vector<double> crossings;
    for (size_t i = from + 1; i < from + 22050; ++i) {
      const double a = drifting.right[i - 1], b = drifting.right[i];
      if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i) - 1 + a / (a - b));
    }
    ASSERT_GE(crossings.size(), 20u);
    const double measured =
        (crossings.size() - 1) * 44100.0 / (crossings.back() - crossings.front());
    // The mean frequency over the crossings' span.
    const double t0 = start + crossings.front() / 44100, t1 = start + crossings.back() / 44100;
    const double w = 2 * std::numbers::pi / 4.0;
    const double mean = 50.0 + (std::cos(w * t0) - std::cos(w * t1)) / (w * (t1 - t0));
    EXPECT_NEAR(measured, mean, 0.01) << "at " << t0 << " s";
  }
}

// Density of `x` at `hz` (power per Hz), from Hann-windowed segments of 16384.
double Density(const std::vector<int16_t>& x, double hz) {
  constexpr size_t kSegment = 16384;
  double sum = 0.0;
  int segments = 0;
  for (size_t from = 0; from + kSegment <= x.size(); from += kSegment / 2, ++segments) {
    complex<double> p = 0.0;
    double windowPower = 0.0;
    for (size_t i = 0; i < kSegment; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSegment);
      windowPower += w * w;
      p += w * x[from + i] * std::polar(1.0, -2 * std::numbers::pi * hz * i / 44100);
    }
    sum += 2.0 * std::norm(p) / (44100 * windowPower);
  }
  return sum / segments;
}

// 1/f noise beside the white: the density is the white one's times 1 + fc / f.
TEST(BenchCard, FlickerNoiseFallsAsOneOverF) {
  // A short: the left input hears its noise alone. Quantisation is far below.
  const Recording rec =
      Record(Bare(Dut::Short(), "noise=-60,flicker=400Hz"), 980, false, nullptr, 12.0);
  const double white = 2.0 * std::pow(32768 * std::pow(10.0, -60 / 20.0), 2) / 44100;
  // The measured density against white (1 + corner / f), over seven
  // neighbouring lines: a closer estimate.
  const auto against = [&](const std::vector<int16_t>& x, double hz, double corner) {
    double measured = 0.0, expected = 0.0;
    for (int k = -3; k <= 3; ++k) {
      const double f = hz + k * 44100.0 / 16384;
      measured += Density(x, f);
      expected += white * (1.0 + corner / f);
    }
    return measured / expected;
  };
  for (double hz : {31.0, 97.0, 401.0, 1511.0, 7001.0}) {
    SCOPED_TRACE(hz);
    EXPECT_NEAR(against(rec.left, hz, 400.0), 1.0, 0.1);
  }
  // Without it the noise stays white: the same density at 31 Hz and at 7 kHz.
  const Recording plain = Record(Bare(Dut::Short(), "noise=-60"), 980, false, nullptr, 12.0);
  EXPECT_NEAR(against(plain.left, 31.0, 0.0), 1.0, 0.1);
  EXPECT_NEAR(against(plain.left, 7001.0, 0.0), 1.0, 0.1);
}

// The capture clock runs 100 ppm fast: the tone of 980 Hz arrives at
// 980 / (1 + 1e-4) Hz of the capture's frames, and the circuit is still
// exact at it.
TEST(BenchCard, ACaptureClockApartFromThePlaybacksMovesTheTone) {
  const BenchConfig config = Bare(Dut::Resistor(4700), "noise=off,clock=100ppm");
  const Recording rec = Record(config, 980, false, nullptr, 2.0);
  const auto half = [&](size_t from) {
    return benchtest::Phasor(
        std::vector<int16_t>(rec.right.begin() + from, rec.right.begin() + from + 44100), 980.0);
  };
  // The phase moves by 2 pi (f - 980) per second.
  const double offset = std::arg(half(44100) / half(0)) / (2 * std::numbers::pi);
  EXPECT_NEAR(980.0 + offset, 980.0 / (1 + 1e-4), 2e-4);
  const complex<double> ratio = Ratio(rec, 980.0 / (1 + 1e-4));
  EXPECT_NEAR(std::abs(ratio), 4700.0 / 14700.0, 2e-4);
  EXPECT_NEAR(std::arg(ratio), 0.0, 2e-4);
}

// A card with a latency of its own draws it at each opening of the capture,
// from its seed: different from opening to opening, the same for the same seed.
TEST(BenchCard, TheLatencyChangesAtEachOpening) {
  BenchConfig config = Bare(Dut::Open(), "noise=off,latency=10ms..30ms,seed=3");
  const auto latencies = [](const BenchConfig& c) {
    std::vector<uint32_t> seen;
    platform::MessageQueue queue;
    VirtualBench bench(c);
    const auto image = MakeToneImage({980, 96000, 1, 16, 1000, 1.0});
    std::optional<std::ptrdiff_t> player;  // the player's own delay
    for (int opening = 0; opening < 4; ++opening) {
      EXPECT_TRUE(bench.Services().player->PlaySound(image.data(), kLoop));
      Ring ring(*bench.Services().waveIn, queue);
      ring.Start();
      std::vector<int16_t> l, r;
      EXPECT_TRUE(ring.Next(&l, &r));
      seen.push_back(bench.LatencyFrames());
      // The drive arrives that many frames (and the player's own) after the sound started.
      const auto first = std::find_if(r.begin(), r.end(), [](int16_t v) { return v != 0; });
      const std::ptrdiff_t delay = first - r.begin() - bench.LatencyFrames();
      if (!player) player = delay;
      EXPECT_EQ(delay, *player) << "opening " << opening;
      // Silence until the last of the sound has passed.
      bench.Services().player->PlaySound(nullptr, 0);
      EXPECT_TRUE(ring.Next(&l, &r));
      EXPECT_TRUE(ring.Next(&l, &r));
    }
    return seen;
  };
  const std::vector<uint32_t> a = latencies(config);
  for (uint32_t frames : a) {
    EXPECT_GE(frames, 441u);
    EXPECT_LE(frames, 1323u);
  }
  EXPECT_NE(a[0], a[1]);
  EXPECT_EQ(latencies(config), a);
  config.card.seed = 4;
  EXPECT_NE(latencies(config), a);
}

// The card's seed draws the white noise too: another seed, other noise; the
// default, the bench's own.
TEST(BenchCard, ASeedOfItsOwnDrawsTheWhiteNoiseAfresh) {
  const auto silence = [](const char* card) {
    platform::MessageQueue queue;
    VirtualBench bench(Bare(Dut::Open(), card));
    Ring ring(*bench.Services().waveIn, queue);
    ring.Start();
    std::vector<int16_t> l, r;
    EXPECT_TRUE(ring.Next(&l, &r));
    return l;
  };
  const std::vector<int16_t> bench = silence("noise=-60");
  EXPECT_NE(std::count(bench.begin(), bench.end(), int16_t{0}), static_cast<long>(bench.size()));
  EXPECT_EQ(silence("noise=-60,seed=1"), bench);
  const std::vector<int16_t> other = silence("noise=-60,seed=2");
  EXPECT_NE(other, bench);
  EXPECT_EQ(silence("noise=-60,seed=2"), other);
}

}  // namespace
