// A real card's flaws on the bench: the text form, and that each flaw is
// really in the recorded inputs while `ideal` records what it always did.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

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

// One second of both inputs for a tone at `hz`, after two buffers; with
// `later`, that card is set on the bench after it was made.
Recording Record(const BenchConfig& config, int hz, bool bridged,
                 const CardFlaws* later = nullptr) {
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
  while (rec.left.size() < 44100) {
    if (!ring.Next(&l, &r)) break;
    rec.left.insert(rec.left.end(), l.begin(), l.end());
    rec.right.insert(rec.right.end(), r.begin(), r.end());
  }
  rec.left.resize(44100);
  rec.right.resize(44100);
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

  VirtualBench bench(ideal);
  bench.SetCard(typicalCard);
  EXPECT_EQ(bench.ReferenceOhms(), 9950.0);
  EXPECT_EQ(bench.CardChannelRatio(980), VirtualBench(typical).CardChannelRatio(980));
  bench.SetCard(idealCard);
  EXPECT_EQ(bench.ReferenceOhms(), 10000.0);
  EXPECT_EQ(bench.CardChannelRatio(980), complex<double>(1.0, 0.0));
}

}  // namespace
