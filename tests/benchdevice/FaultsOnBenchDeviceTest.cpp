// The real program on real alsa-lib when the card misbehaves: the bench
// device's "Bench Card" control pulls the card out and plugs it back in, or
// stalls its capture, while zintra measures on it; and a run killed with
// SIGKILL while it holds the prepared mixer.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "BenchDeviceSupport.h"

namespace {

using benchtest::Home;
using benchtest::Result;
using benchtest::WaitUntil;
namespace fs = std::filesystem;

// Four times as fast as the wall clock, except where the timing matters.
constexpr const char* kSpeed = "  speed 4\n";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rows of the result log from row `from` on (the header is row 0) that read
// the 4.7 kOhm part: the series resistance within 1 %.
int PartReadings(const std::string& log, int from) {
  std::istringstream lines(log);
  int row = 0, found = 0;
  for (std::string line; std::getline(lines, line); ++row) {
    if (row < from) continue;
    // time, seconds, mode, caption, rs_ohm, ...
    std::istringstream fields(line);
    std::string f;
    for (int i = 0; i < 5 && std::getline(fields, f, ','); ++i) {
    }
    char* end = nullptr;
    const double rs = std::strtod(f.c_str(), &end);
    if (end != f.c_str() && std::fabs(rs / 4700.0 - 1.0) < 0.01) ++found;
  }
  return found;
}

int Rows(const std::string& log) {
  return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
}

class FaultsOnBenchDevice : public ::testing::Test {
 protected:
  // The card "zb" with a 4.7 kOhm part, the meter measuring it in mode R until told to stop.
  explicit FaultsOnBenchDevice(const char* speed = kSpeed)
      : home(benchtest::BenchDevice("zb", "typical", "R=4.7k", speed)) {
    home.Write("run.zs", "click R\nwait 1000000\n");
  }

  void StartMeter() {
    meter = home.Start(
        {ZINTRA_EXE, "--headless", "--device", "zb", "--script", "run.zs", "--log", "run.csv"},
        "meter");
  }
  std::string Out() const { return home.Read("meter.out"); }
  std::string Err() const { return home.Read("meter.err"); }
  std::string Log() const { return home.Read("run.csv"); }
  // The meter has logged readings of the part from log row `from` on.
  bool ReadsThePartAfter(int from) const { return PartReadings(Log(), from) >= 3; }
  void SetCard(const char* state) {
    const Result r =
        home.Run({"amixer", "-q", "-D", "zb", "cset", "name=Bench Card", state}, "", 20);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Result Stop() {
    ::kill(meter, SIGTERM);
    const Result r = home.Finish(meter, "meter", 30);
    meter = -1;
    return r;
  }

  // A check that failed half-way leaves nothing running.
  ~FaultsOnBenchDevice() override {
    for (pid_t pid : {meter, holder}) {
      if (pid > 0 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        home.Finish(pid, "left", 10);
      }
    }
  }

  Home home;
  pid_t meter = -1;
  pid_t holder = -1;
};

TEST_F(FaultsOnBenchDevice, ACardPulledOutStopsTheRecordingVisiblyAndTheMeterResumesWhenItIsBack) {
  StartMeter();
  ASSERT_TRUE(WaitUntil([&] { return ReadsThePartAfter(0); }, 60)) << Log() << Err();

  SetCard("gone");
  // The precise reason on the terminal.
  const char* reason =
      "recording on the ALSA device \"zb\" stopped (snd_pcm_readi: No such device)";
  ASSERT_TRUE(WaitUntil([&] { return Err().find(reason) != std::string::npos; }, 10)) << Err();
  ASSERT_TRUE(WaitUntil([&] { return Out().find("soundcard error :") != std::string::npos; }, 10));
  EXPECT_NE(Out().find("extra=\"recording stopped\""), std::string::npos) << Out();
  EXPECT_NE(Log().find("recording stopped: recording on the ALSA device"), std::string::npos)
      << Log();
  // While it is gone the meter tries again every second, and nothing opens.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const int gone = Rows(Log());
  EXPECT_EQ(PartReadings(Log(), gone - 1), 0) << "the last row is the event";
  EXPECT_EQ(Log().find("recording resumed"), std::string::npos);

  SetCard("present");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("recording resumed") != std::string::npos; }, 10))
      << Err();
  // A level search, then the part again, with no hand on the meter.
  EXPECT_TRUE(WaitUntil([&] { return ReadsThePartAfter(gone); }, 60)) << Log();
  const Result r = Stop();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(Count(r.err, reason), 1u) << r.err;
}

// A sound server that dies can leave its plugin's calls waiting for ever.
TEST_F(FaultsOnBenchDevice, ACardWhoseCallsDoNotReturnIsLetGoAndMeasuredAgainWhenItAnswers) {
  StartMeter();
  ASSERT_TRUE(WaitUntil([&] { return ReadsThePartAfter(0); }, 60)) << Log() << Err();
  const std::string reason = "has not returned for 4 s)";
  SetCard("hung");
  ASSERT_TRUE(WaitUntil([&] { return Err().find(reason) != std::string::npos; }, 20)) << Err();
  EXPECT_NE(Log().find("recording stopped: recording on the ALSA device"), std::string::npos)
      << Log();
  const int hung = Rows(Log());
  SetCard("present");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("recording resumed") != std::string::npos; }, 10))
      << Err();
  EXPECT_TRUE(WaitUntil([&] { return ReadsThePartAfter(hung); }, 60)) << Log();

  // Hung again, and the meter is told to end: it does not wait for the call.
  SetCard("hung");
  ASSERT_TRUE(WaitUntil([&] { return Count(Err(), reason) == 2; }, 20)) << Err();
  const Result r = Stop();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  SetCard("present");
}

// At the wall clock's own pace: a card that keeps up has no gap of its own
// (an overrun, told without a count of frames; a meter that a loaded
// machine keeps from taking its buffers in time loses frames it counts).
class StalledCapture : public FaultsOnBenchDevice {
 protected:
  StalledCapture() : FaultsOnBenchDevice("") {}
};

TEST_F(StalledCapture, IsAGapThatIsNotAnalysedAndMeasuringGoesOn) {
  StartMeter();
  ASSERT_TRUE(WaitUntil([&] { return ReadsThePartAfter(0); }, 60)) << Log() << Err();
  const char* overrun = "zintra: gap in the recording: the buffer was not analysed";
  ASSERT_EQ(Err().find(overrun), std::string::npos) << Err();
  SetCard("stalled");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  SetCard("present");
  ASSERT_TRUE(WaitUntil([&] { return Err().find(overrun) != std::string::npos; }, 10)) << Err();
  const int after = Rows(Log());
  EXPECT_TRUE(WaitUntil([&] { return ReadsThePartAfter(after); }, 30)) << Log();
  const Result r = Stop();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;
  EXPECT_NE(Log().find("gap in the recording"), std::string::npos) << Log();
}

TEST_F(FaultsOnBenchDevice, AMixerLeftByARunKilledWithSigkillIsGivenBackByTheNextStartOnce) {
  // Something else keeps the bench open (as a sound server keeps a card), so
  // the mixer outlives the killed meter as a real card's does.
  holder = home.Start({"amixer", "-D", "zb", "events"}, "holder");
  const auto mixer = [&] { return home.Run({"amixer", "-D", "zb", "contents"}, "", 20).out; };
  ASSERT_TRUE(WaitUntil([&] { return !mixer().empty(); }, 10));
  const std::string before = mixer();
  ASSERT_NE(before.find("Master Playback"), std::string::npos) << before;

  StartMeter();
  const fs::path state = home.Dir() / ".local/state/zintra/mixer-zb.state";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(state); }, 30)) << Err();
  ASSERT_TRUE(WaitUntil([&] { return ReadsThePartAfter(0); }, 60)) << Log() << Err();
  const std::string prepared = mixer();
  EXPECT_NE(prepared, before) << "the meter muted and set lines";
  ::kill(meter, SIGKILL);
  EXPECT_EQ(home.Finish(meter, "meter", 20).status, 128 + SIGKILL);
  meter = -1;
  EXPECT_TRUE(fs::exists(state)) << "nothing ran after the kill";
  EXPECT_EQ(mixer(), prepared) << "nobody gave the mixer back";

  home.Write("quick.zs", "click R\nwait-for \"-----\" max 100\nquit\n");
  const std::vector<std::string> quick{ZINTRA_EXE, "--headless", "--device",
                                       "zb",       "--script",   "quick.zs"};
  const Result next = home.Run(quick, "", 60);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(Count(next.err, "have been given back"), 1u) << next.err;
  EXPECT_EQ(mixer(), before) << "the mixer as it was before the killed run";
  EXPECT_FALSE(fs::exists(state));
  const Result third = home.Run(quick, "", 60);
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.err.find("given back"), std::string::npos) << third.err;
  EXPECT_EQ(mixer(), before);

  ::kill(holder, SIGTERM);
  home.Finish(holder, "holder", 10);
  holder = -1;
}

}  // namespace
