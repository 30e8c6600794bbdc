// The real program on real alsa-lib: zintra measures on the virtual bench
// loaded as an ALSA device (PCM and control plugins, from an asoundrc), with
// the level search in the closed loop and a calibration driven through the
// bench's control device; on mixers laid out like a typical card, like a USB
// card without "Line", and with no mixer at all.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "BenchDeviceSupport.h"

namespace {

using benchtest::CaptionValue;
using benchtest::Home;
using benchtest::LastCaption;

// The start-up's level search, open leads, shorted leads (the calibration's two steps), then one
// part in each mode. Every dut command goes through the bench's control device. The mode is chosen
// before the part is connected, so the last caption in a mode's unit is the settled reading of that
// mode's part.
constexpr const char* kCalibrateAndMeasure =
    "wait-for \"adjusting level\" max 20\n"
    "wait 16\n"
    "click calibrate\n"
    "click calibrate\n"
    "wait-for shortcircuit max 120\n"
    "dut short\n"
    "click calibrate\n"
    "wait-for \"calibration done\" max 120\n"
    "click R\n"
    "dut R=4.7k\n"
    "wait-for kOhm max 60\n"
    "wait 5\n"
    "click C\n"
    "dut C=100n\n"
    "wait-for nF max 60\n"
    "wait 5\n"
    "click L\n"
    "dut L=10m\n"
    "wait-for mH max 60\n"
    "wait 5\n"
    "quit\n";

void ExpectReadings(const std::string& out) {
  const struct {
    const char* unit;
    double truth;
  } readings[] = {{"kOhm", 4.7e3}, {"nF", 100e-9}, {"mH", 10e-3}};
  for (const auto& reading : readings) {
    const std::string caption = LastCaption(out, reading.unit);
    const double value = CaptionValue(caption);
    EXPECT_NEAR(value / reading.truth, 1.0, 0.005) << reading.unit << ": \"" << caption << "\"";
  }
}

// The modes of the result log's rows, each run of rows in one mode as one
// letter ("CRCL": C at the start, then R, C and L).
std::string LoggedModes(const std::string& log) {
  std::string modes;
  std::istringstream lines(log);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    // time,seconds,mode,...
    const size_t first = line.find(',');
    const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    if (second == std::string::npos || second + 1 >= line.size()) continue;
    const char mode = line[second + 1];
    if (modes.empty() || modes.back() != mode) modes += mode;
  }
  return modes;
}

// The bench runs four times as fast as the wall clock to keep the tests short.
constexpr const char* kSpeed = "  speed 4\n";

struct Layout {
  const char* name;
  const char* mixer;
};

void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.name << " (mixer \"" << l.mixer << "\")";
}

class MeterOnBenchDevice : public ::testing::TestWithParam<Layout> {};

TEST_P(MeterOnBenchDevice, CalibratesThroughTheControlDeviceAndReadsRCAndL) {
  // A card that drives its inputs hard: the tone's start volume puts the drive
  // at 90 % of full scale, so the level search turns it down in the closed
  // loop (tone volume -> playback -> circuit -> capture -> level).
  Home home(benchtest::BenchDevice("zb", GetParam().mixer, "open",
                                   std::string(kSpeed) + "  drive 1.4\n"));
  home.Write("cal.zs", kCalibrateAndMeasure);
  const benchtest::Result r =
      home.Run({ZINTRA_EXE, "--headless", "--device", "zb", "--script", "cal.zs"}, "", 150);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("soundcard error"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;  // alsa-lib is quiet
  EXPECT_NE(r.out.find("info=\"adjusting level\""), std::string::npos) << r.out;
  ExpectReadings(r.out);
  EXPECT_FALSE(home.Read("Zintra.cal").empty());
}

INSTANTIATE_TEST_SUITE_P(Mixers, MeterOnBenchDevice,
                         ::testing::Values(Layout{"Typical", "typical"},
                                           Layout{"UsbWithoutLine", "usb"},
                                           Layout{"SpeakerAndMic", "speaker-mic"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A PCM without a mixer: the meter prepares nothing and says so; the
// calibration is driven from "another terminal" with amixer on the bench's
// control device, which is not the meter's mixer. The short is the one step
// the script cannot see: it gives the person 24 buffers (2.2 s at four times
// the wall clock) to connect it; every other step waits for what it needs.
TEST(MeterOnBenchDeviceWithoutMixer, CalibratedWithAmixerFromOutside) {
  Home home(benchtest::BenchDevice("zb", "", "open", kSpeed) +
            "ctl.zbbench {\n  type zintrabench\n  card \"@KEY@-zb\"\n}\n");
  home.Write("run.zs",
             "click calibrate\n"
             "click calibrate\n"
             "wait-for shortcircuit max 120\n"
             // Room for the short to be set from outside, on a loaded machine
             // too: a short step on open leads is refused.
             "wait 64\n"
             "click calibrate\n"
             "wait-for \"calibration done\" max 120\n"
             "click R\n"
             "wait-for kOhm max 60\n"
             "wait 12\n"
             "click C\n"
             "wait-for nF max 60\n"
             "wait 12\n"
             "click L\n"
             "wait-for mH max 60\n"
             "wait 5\n"
             "quit\n");
  const pid_t meter = home.Start(
      {ZINTRA_EXE, "--headless", "--device", "zb", "--script", "run.zs", "--log", "run.csv"},
      "meter");
  // What the user does when the meter asks, in order: the short when the
  // meter asks for it, a part once the meter has switched to its mode (the
  // result log's rows have gone through those modes; the reading before
  // stays the last in its unit).
  const auto asked = [&](const char* text) {
    return home.Read("meter.out").find(text) != std::string::npos;
  };
  const auto through = [&](const char* modes) {
    return LoggedModes(home.Read("run.csv")).find(modes) != std::string::npos;
  };
  const struct {
    std::function<bool()> seen;
    const char* part;
  } steps[] = {{[&] { return asked("shortcircuit"); }, "short"},
               {[&] { return asked("calibration done"); }, "R=4.7k"},
               {[&] { return through("RC"); }, "C=100n"},
               {[&] { return through("RCL"); }, "L=10m"}};
  for (const auto& [seen, part] : steps) {
    ASSERT_TRUE(benchtest::WaitUntil(seen, 120)) << part << "\n" << home.Read("meter.out");
    const benchtest::Result set =
        home.Run({"amixer", "-q", "-D", "zbbench", "cset", "name=Bench Component", part}, "", 20);
    ASSERT_EQ(set.status, 0) << set.err;
  }
  const benchtest::Result r = home.Finish(meter, "meter", 150);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("zb has no mixer"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("soundcard error"), std::string::npos) << r.out;
  ExpectReadings(r.out);
}

// The card's flaws reach the bench device too (the same stage as in the
// process): a reference of 9950 ohm reads a 10 kOhm part 0.5 % high until the
// precision reading is told the reference's true value.
// The last precise value in ohm ("10.050 kΩ").
double LastPrecise(const std::string& out) {
  const size_t at = out.rfind("precise=\"");
  if (at == std::string::npos) return NAN;
  const std::string text = out.substr(at + 9, out.find('"', at + 9) - at - 9);
  if (text.find(" k\u03A9") == std::string::npos) return NAN;
  return std::stod(text) * 1e3;
}

TEST(BenchDeviceFlaws, TheReferenceOfTheCardIsInTheReading) {
  Home home(benchtest::BenchDevice("zb", "typical", "R=10k",
                                   std::string(kSpeed) + "  flaws \"ref=9950,noise=off\"\n"));
  home.Write("r.zs", "click R\nwait 30\nquit\n");
  const auto lastPrecise = LastPrecise;
  benchtest::Result r =
      home.Run({ZINTRA_EXE, "--headless", "--device", "zb", "--script", "r.zs"}, "", 120);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NEAR(lastPrecise(r.out), 10000.0 * 10000 / 9950, 1.0) << r.out;
  r = home.Run(
      {ZINTRA_EXE, "--headless", "--device", "zb", "--reference", "9950", "--script", "r.zs"}, "",
      120);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NEAR(lastPrecise(r.out), 10000.0, 1.0) << r.out;
}

// The `usb` profile reaches the bench device: the left input's 20 kOhm in
// parallel with a 4.7 kOhm part, the card's -0.1 dB and its reference of
// 9990 ohm read by the meter's 10 kOhm.
TEST(BenchDeviceFlaws, TheUsbCardsInputLoadsThePart) {
  Home home(
      benchtest::BenchDevice("zb", "usb", "R=4.7k", std::string(kSpeed) + "  flaws \"usb\"\n"));
  home.Write("r.zs", "click R\nwait 30\nquit\n");
  const benchtest::Result r =
      home.Run({ZINTRA_EXE, "--headless", "--device", "zb", "--script", "r.zs"}, "", 120);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const double loaded = 4700.0 * 20000 / 24700;
  const double ratio = loaded / (9990 + loaded) * std::pow(10.0, -0.1 / 20);
  EXPECT_NEAR(LastPrecise(r.out) / (10000 * ratio / (1 - ratio)), 1.0, 0.001) << r.out;
}

}  // namespace
