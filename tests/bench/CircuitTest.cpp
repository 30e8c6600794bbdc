/*
 * Checks the resistor divider in three steps: the load impedance of a part on its leads, the
 * filter designed from that impedance, and the reading of tone images. Expected values come from
 * closed formulas written out in the tests, so LoadImpedance is checked first and then serves as
 * the reference for the filter tests. Those call Design before anything else, then ask for the
 * response at the tone or push samples through Process. The last tests build a sound image in
 * memory, parse it and look for its tone, or damage it and expect a refusal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "bench/Circuit.h"
#include "bench/Dut.h"
#include "bench/ToneDetect.h"
#include "platform/WaveImage.h"
#include "tests/bench/BenchTestSupport.h"

namespace {

using bench::Dut;
using bench::Leads;
using std::complex;

constexpr double kPi = std::numbers::pi;

TEST(LoadImpedance, ComponentInSeriesWithLeadResistanceAndStrayAcross) {
  // In order: series resistance in ohms, stray capacitance in farads, its loss tangent, and series
  // inductance in henries.
  const Leads leads{0.05, 20e-12, 0.01, 0.0};
  const double f = 980.0, w = 2 * kPi * f;
  // The stray capacitance with its dielectric loss: Y = j w C (1 - j tan d).
  const complex<double> stray = 1.0 / (complex<double>(0.01, 1.0) * (w * 20e-12));
  // Holds for finite values only; an infinite operand would give NaN.
  auto parallel = [](complex<double> a, complex<double> b) { return a * b / (a + b); };

  // With no part connected only the stray is left, about 8.1 MOhm at 980 Hz, hence a tolerance
  // relative to the value.
  EXPECT_LT(std::abs(bench::LoadImpedance(Dut::Open(), leads, f) - stray), 1e-9 * std::abs(stray));
  const complex<double> shorted = bench::LoadImpedance(Dut::Short(), leads, f);
  EXPECT_LT(std::abs(shorted - parallel(0.05, stray)), 1e-15);
  const complex<double> c = bench::LoadImpedance(Dut::Capacitor(100e-9, 2.0), leads, f);
  // 2.05 is the 2 ohm ESR plus 0.05 ohm of leads; the reactance of 100 nF at 980 Hz is about 1624
  // ohm.
  const complex<double> cExpected = parallel(complex<double>(2.05, -1.0 / (w * 100e-9)), stray);
  EXPECT_LT(std::abs(c - cExpected), 1e-9 * std::abs(cExpected));
  const complex<double> l = bench::LoadImpedance(Dut::Inductor(10e-3, 8.0), leads, 11025.0);
  const double wl = 2 * kPi * 11025.0;
  const complex<double> lExpected = parallel(complex<double>(8.05, wl * 10e-3),
                                             1.0 / (complex<double>(0.01, 1.0) * (wl * 20e-12)));
  EXPECT_LT(std::abs(l - lExpected), 1e-9 * std::abs(lExpected));

  // The leads' inductance is in series with the component, inside the stray.
  const complex<double> li =
      bench::LoadImpedance(Dut::Inductor(10e-3, 8.0), Leads{0.05, 20e-12, 0.01, 0.3e-6}, 11025.0);
  // 0.3 uH adds about 0.02 ohm to some 693 ohm, a share of 3e-5. That is far above the 1e-9
  // tolerance, so a dropped lead inductance would show.
  const complex<double> liExpected = parallel(complex<double>(8.05, wl * (10e-3 + 0.3e-6)),
                                              1.0 / (complex<double>(0.01, 1.0) * (wl * 20e-12)));
  EXPECT_LT(std::abs(li - liExpected), 1e-9 * std::abs(liExpected));
  const complex<double> shortWithLoop =
      bench::LoadImpedance(Dut::Short(), Leads{0.05, 0.0, 0.0, 0.3e-6}, f);
  EXPECT_LT(std::abs(shortWithLoop - complex<double>(0.05, w * 0.3e-6)), 1e-15);

  // A lossless stray is a pure reactance.
  EXPECT_EQ(bench::LoadImpedance(Dut::Open(), Leads{0.05, 20e-12, 0.0}, f).real(), 0.0);
  // Without stray capacitance open leads are infinite, shorted bare leads zero.
  EXPECT_TRUE(std::isinf(bench::LoadImpedance(Dut::Open(), Leads{0.05, 0.0}, f).real()));
  // Compared exactly: a zero impedance in parallel with anything stays zero, so the stray must
  // leave no rounding residue.
  EXPECT_EQ(bench::LoadImpedance(Dut::Short(), Leads{0.0, 20e-12, 0.01, 0.0}, f),
            complex<double>(0.0, 0.0));
}

struct DividerCase {
  const char* name;
  Dut dut;
  Leads leads;
};

// The filter's response at the tone equals Z / (Rref + Z) to rounding error.
TEST(DividerFilter, ExactAtTheToneForEveryKindOfLoad) {
  // The loads run from a short to an open circuit, with and without losses, because each extreme
  // can turn a term of the design into zero or infinity. Fields left out of a Leads list take that
  // type's defaults.
  const DividerCase cases[] = {
      {"R 4.7k", Dut::Resistor(4700), Leads{}},
      {"R 10 ohm", Dut::Resistor(10), Leads{}},
      {"R 10M", Dut::Resistor(10e6), Leads{}},
      {"C 100n esr 2", Dut::Capacitor(100e-9, 2.0), Leads{}},
      {"C 100p", Dut::Capacitor(100e-12), Leads{}},
      {"C 1000u", Dut::Capacitor(1e-3, 0.01), Leads{}},
      {"L 10m r 8", Dut::Inductor(10e-3, 8.0), Leads{}},
      {"L 1u", Dut::Inductor(1e-6), Leads{}},
      {"L 10H", Dut::Inductor(10.0, 200), Leads{}},
      {"open", Dut::Open(), Leads{}},
      {"open no stray", Dut::Open(), Leads{0.05, 0.0}},
      {"open lossless stray", Dut::Open(), Leads{0.05, 20e-12, 0.0}},
      {"C 47p lossy stray", Dut::Capacitor(47e-12), Leads{0.05, 20e-12, 0.05}},
      {"short", Dut::Short(), Leads{}},
      {"short bare", Dut::Short(), Leads{0.0, 0.0}},
      {"short heavy leads", Dut::Short(), Leads{1.5, 1e-9}},
      {"C lossless bare", Dut::Capacitor(1e-6), Leads{0.0, 0.0}},
      {"L lossless bare", Dut::Inductor(1e-3), Leads{0.0, 0.0}},
  };
  for (const double tone : {980.0, 11025.0, 80.0, 20000.0}) {
    for (const DividerCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tone));
      bench::DividerFilter filter;
      std::string error;
      ASSERT_TRUE(filter.Design(c.dut, c.leads, 10000.0, tone, 44100.0, error)) << error;
      const complex<double> z = bench::LoadImpedance(c.dut, c.leads, tone);
      // The open circuit is the limit of the divider, 1; computing infinity over infinity would
      // give NaN. A plain 4.7 kOhm would give 4700 / 14700, about 0.32.
      const complex<double> expected = std::isinf(z.real()) ? 1.0 : z / (10000.0 + z);
      const complex<double> got = filter.Response(tone);
      // A relative error cannot be formed against zero, so here the filter has to give exactly
      // zero.
      if (expected == 0.0) {
        EXPECT_EQ(got, 0.0);
      } else {
        EXPECT_LT(std::abs(got - expected) / std::abs(expected), 1e-9) << got << " vs " << expected;
      }
      // No tolerance: AnalyticResponse must match the formula above to the last bit, including the
      // 1 for an infinite load.
      EXPECT_EQ(filter.AnalyticResponse(tone), expected);
    }
  }
}

// The time-domain filter does what its response says: a long sine through it
// comes out scaled and shifted by exactly the response (the recursion is
// stable and the steady state is reached).
TEST(DividerFilter, SteadyStateSineMatchesTheResponse) {
  for (const Dut& dut :
       {Dut::Capacitor(100e-9, 10.0), Dut::Inductor(10e-3, 10.0), Dut::Resistor(4700)}) {
    // At 980 Hz 10 mH is only some 62 ohm beside the 10 kOhm reference; at 11025 Hz it is about
    // 693 ohm.
    const double tone = dut.kind == bench::DutKind::kInductor ? 11025.0 : 980.0;
    SCOPED_TRACE(bench::DescribeDut(dut));
    bench::DividerFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Design(dut, Leads{}, 10000.0, tone, 44100.0, error)) << error;
    // 44100 samples are one second, which holds whole cycles of either tone, so the phasors pick
    // up no leakage from a cut cycle.
    std::vector<double> in(44100), out(44100);
    for (size_t i = 0; i < in.size() * 2; ++i) {  // one second to settle, one to measure
      const double x = std::sin(2 * kPi * tone * i / 44100.0);
      const double y = filter.Process(x);
      if (i >= in.size()) {
        in[i - in.size()] = x;
        out[i - in.size()] = y;
      }
    }
    // Input and output cover the same samples, so the start phase and the length cancel in the
    // ratio.
    const complex<double> ratio = benchtest::Phasor(out, tone) / benchtest::Phasor(in, tone);
    const complex<double> expected = filter.AnalyticResponse(tone);
    EXPECT_LT(std::abs(ratio - expected) / std::abs(expected), 1e-9) << bench::DescribeDut(dut);
  }
}

// A filter designed again and set from the history of its own input and
// output goes on exactly as the one that never stopped; one started at rest
// does not.
TEST(DividerFilter, GoesOnFromTheSignalsHistory) {
  const Leads leads;  // the default leads: an order of two or more
  for (const Dut& dut : {Dut::Capacitor(100e-9, 1.0), Dut::Inductor(10e-3, 5.0)}) {
    SCOPED_TRACE(bench::DescribeDut(dut));
    bench::DividerFilter running, again;
    std::string error;
    ASSERT_TRUE(running.Design(dut, leads, 10000.0, 980.0, 44100.0, error)) << error;
    ASSERT_GE(running.Order(), 2);
    std::vector<double> in, out;  // most recent first
    for (int i = 0; i < 2000; ++i) {
      const double x = 20000.0 * std::sin(2 * kPi * 980.0 * i / 44100.0 + 0.3);
      // Inserting at the front keeps index 0 the latest sample, the order in which ContinueFrom is
      // given its history.
      in.insert(in.begin(), x);
      out.insert(out.begin(), running.Process(x));
    }
    ASSERT_TRUE(again.Design(dut, leads, 10000.0, 980.0, 44100.0, error)) << error;
    // Copied before ContinueFrom, so this one keeps the empty state of a fresh design and serves
    // as the counterexample.
    bench::DividerFilter atRest = again;
    again.ContinueFrom(in.data(), out.data());
    double worst = 0.0, rested = 0.0;
    // The index goes on from 2000 so that the sine continues without a jump in phase.
    for (int i = 2000; i < 2100; ++i) {
      const double x = 20000.0 * std::sin(2 * kPi * 980.0 * i / 44100.0 + 0.3);
      const double y = running.Process(x);
      worst = std::max(worst, std::fabs(again.Process(x) - y));
      rested = std::max(rested, std::fabs(atRest.Process(x) - y));
    }
    EXPECT_LT(worst, 1e-8);
    // Shows that the history matters here: without this difference the tight limit on the
    // continued filter would prove nothing.
    EXPECT_GT(rested, 100.0);
  }
}

// The junction loaded by a card input's own impedance: the design is exact at
// the tone for the part in parallel with that input.
TEST(DividerFilter, ExactAtTheToneWithAnInputAcrossTheLoad) {
  const bench::InputImpedance input{20000.0, 100e-12};
  for (const Dut& dut :
       {Dut::Open(), Dut::Resistor(4700), Dut::Capacitor(100e-9, 1.0), Dut::Inductor(2.2, 50.0)}) {
    for (double tone : {980.0, 11025.0}) {
      SCOPED_TRACE(bench::DescribeDut(dut) + " at " + std::to_string(tone));
      bench::DividerFilter filter;
      std::string error;
      ASSERT_TRUE(filter.Design(dut, Leads{}, 10000.0, tone, 44100.0, error, input)) << error;
      const complex<double> z =
          bench::InParallel(bench::LoadImpedance(dut, Leads{}, tone), input.At(tone));
      // The input keeps even the open case finite, so no special case is needed: 20 kOhm across
      // open leads gives about 20000 / 30000 instead of 1.
      const complex<double> expected = z / (10000.0 + z);
      EXPECT_LT(std::abs(filter.Response(tone) - expected), 1e-12);
      EXPECT_LT(std::abs(filter.AnalyticResponse(tone) - expected), 1e-15);
    }
  }
}

// A tone the filter cannot be exact at is refused, and the filter keeps the
// design it had.
TEST(DividerFilter, RefusesAToneOutsideTheBandAndKeepsItsDesign) {
  bench::DividerFilter filter;
  std::string error;
  ASSERT_TRUE(filter.Design(Dut::Capacitor(100e-9), Leads{}, 10000.0, 980.0, 44100.0, error));
  const complex<double> before = filter.Response(980.0);
  // Both ends of the band are excluded, 22050 Hz being half the sample rate. NaN compares false
  // with everything, so a check that only looks for tones too low or too high would let it
  // through.
  for (const double tone : {0.0, -980.0, 22050.0, 30000.0, std::nan("")}) {
    SCOPED_TRACE(testing::Message() << tone << " Hz");
    error.clear();
    // A different part on purpose: 10 ohm would divide to about 0.001 where the capacitor gives
    // about 0.16, so a design replaced in spite of the refusal would be noticed below.
    EXPECT_FALSE(filter.Design(Dut::Resistor(10.0), Leads{}, 10000.0, tone, 44100.0, error));
    EXPECT_NE(error.find("tone frequency"), std::string::npos) << error;
    EXPECT_EQ(filter.ToneHz(), 980.0);
    EXPECT_EQ(filter.Response(980.0), before);
  }
}

TEST(ToneImage, ParsesEveryToneGeneratorFormatAndIgnoresTheSlack) {
  for (const uint32_t rate : {96000u, 44100u}) {
    for (const uint16_t channels : {uint16_t{1}, uint16_t{2}}) {
      for (const uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz " + std::to_string(channels) + " ch " +
                     std::to_string(bits) + " bit");
        const auto img = benchtest::MakeToneImage({980, rate, channels, bits, 1000, 1.0});
        platform::WaveImage wav;
        std::string error;
        ASSERT_TRUE(platform::ParseWaveImage(img.data(), wav, error)) << error;
        // The image lasts 1000 ms, so its frames equal the rate; a frame holds one sample per
        // channel and the count does not grow with stereo.
        EXPECT_EQ(wav.frames, rate);
        EXPECT_EQ(wav.channels, channels);
        EXPECT_EQ(wav.bitsPerSample, bits);
        EXPECT_EQ(wav.rate, rate);
        // The parsed data points into the image and is no copy, so the image must outlive it. 44
        // is the 12 byte RIFF header, the 24 byte format chunk and the 8 byte data chunk header.
        EXPECT_EQ(wav.data, img.data() + 44);
        EXPECT_DOUBLE_EQ(bench::DetectToneFrequency(wav), 980.0);
      }
    }
  }
}

TEST(ToneImage, FindsTheMetersTonesAndReportsSilenceAsZero) {
  for (const int hz : {980, 11025, 500, 20, 20000, 1001}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    const auto img = benchtest::MakeToneImage({hz, 96000, 1, 16, 1000, 1.0});
    platform::WaveImage wav;
    std::string error;
    ASSERT_TRUE(platform::ParseWaveImage(img.data(), wav, error)) << error;
    EXPECT_DOUBLE_EQ(bench::DetectToneFrequency(wav), hz);
  }
  // A 250 ms image: 245 cycles of 980 Hz.
  const auto quarter = benchtest::MakeToneImage({980, 96000, 1, 16, 250, 1.0});
  platform::WaveImage wav;
  std::string error;
  ASSERT_TRUE(platform::ParseWaveImage(quarter.data(), wav, error)) << error;
  EXPECT_DOUBLE_EQ(bench::DetectToneFrequency(wav), 980.0);
  const auto silent = benchtest::MakeToneImage({980, 96000, 1, 16, 1000, 0.0});
  ASSERT_TRUE(platform::ParseWaveImage(silent.data(), wav, error)) << error;
  // Silence is a valid sound to the parser; zero is the detector's answer for no tone.
  EXPECT_EQ(bench::DetectToneFrequency(wav), 0.0);
}

TEST(ToneImage, RejectsWhatIsNoPcmSound) {
  const auto good = benchtest::MakeToneImage({980, 96000, 1, 16, 100, 1.0});
  struct Damage {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Each case changes one byte of a valid header. Numbers are little-endian, so offset 7 is the
  // top byte of the RIFF size and 0x7F there claims over 2 GB. A block align of 3 contradicts the
  // 2 bytes of a 16-bit mono frame.
  const Damage cases[] = {{"RIFF id", 0, 'X'},    {"WAVE id", 8, 'X'},
                          {"format id", 12, 'X'}, {"not PCM", 20, 3},
                          {"3 channels", 22, 3},  {"24 bits", 34, 24},
                          {"block align", 32, 3}, {"huge RIFF size", 7, 0x7F}};
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    // A fresh copy for each case, so that the damages do not add up and hide which one was
    // refused.
    auto img = good;
    img[d.offset] = d.value;
    platform::WaveImage wav;
    std::string error;
    EXPECT_FALSE(platform::ParseWaveImage(img.data(), wav, error));
    EXPECT_FALSE(error.empty());
  }
  platform::WaveImage wav;
  std::string error;
  // The parser gets a bare pointer without a length, so null has to be refused before any header
  // is read.
  EXPECT_FALSE(platform::ParseWaveImage(nullptr, wav, error));
  EXPECT_FALSE(error.empty());
  // A data chunk claiming more than the RIFF chunk holds is cut to the file.
  auto img = good;
  // Offset 40 is the data chunk's size. It now claims about 16.7 million bytes where 100 ms at 96
  // kHz hold 9600 frames of 2 bytes, 19200 in all.
  benchtest::Put32(img, 40, 0x00FFFFFF);
  ASSERT_TRUE(platform::ParseWaveImage(img.data(), wav, error)) << error;
  EXPECT_EQ(wav.frames, 9600u);
}

}  // namespace
