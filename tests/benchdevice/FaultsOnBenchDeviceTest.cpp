// The real program on real alsa-lib when the card misbehaves: the bench
// device's "Bench Card" control pulls the card out and plugs it back in, or
// stalls its capture, while zintra measures on it; and a run killed with
// SIGKILL while it holds the prepared mixer.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  // Well short of the 2 s after which a stall counts as stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  SetCard("present");
  ASSERT_TRUE(WaitUntil([&] { return Err().find(overrun) != std::string::npos; }, 10)) << Err();
  const int after = Rows(Log());
  EXPECT_TRUE(WaitUntil([&] { return ReadsThePartAfter(after); }, 30)) << Log();
  const Result r = Stop();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;
  EXPECT_NE(Log().find("gap in the recording"), std::string::npos) << Log();
}

// The "sweep ..." lines of a headless run: each point's |Z| and flag, in order.
struct SweepLine {
  double zAbs = 0.0;
  std::string flag;
};
std::vector<SweepLine> SweepLines(const std::string& out) {
  std::vector<SweepLine> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t z = line.find(" z_abs="), flag = line.find(" flag=");
    if (line.rfind("sweep sweep point=", 0) != 0 || z == std::string::npos ||
        flag == std::string::npos) {
      continue;
    }
    lines.push_back({std::strtod(line.c_str() + z + 7, nullptr), line.substr(flag + 6)});
  }
  return lines;
}

// A card pulled out in the middle of a sweep: once it is back, the point that
// was in progress is measured again from the start, with its own tone and
// after the capture has settled, and says so; it reads what the others read.
TEST_F(FaultsOnBenchDevice, ASweepAcrossACardPullMeasuresThePointAgainAndMarksIt) {
  home.Write(
      "sweep.zs",
      "click R\nwait-for \"-----\" max 400\nsweep 300 3000 16\nsweep-save sweep.csv\nquit\n");
  meter = home.Start(
      {ZINTRA_EXE, "--headless", "--device", "zb", "--script", "sweep.zs", "--log", "run.csv"},
      "meter");
  ASSERT_TRUE(WaitUntil([&] { return SweepLines(Out()).size() >= 2; }, 120)) << Out() << Err();
  SetCard("gone");
  ASSERT_TRUE(WaitUntil([&] { return Err().find("stopped (") != std::string::npos; }, 20)) << Err();
  const size_t before = SweepLines(Out()).size();
  SetCard("present");
  const Result r = home.Finish(meter, "meter", 120);
  meter = -1;
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<SweepLine> points = SweepLines(r.out);
  ASSERT_EQ(points.size(), 16u) << r.out;
  ASSERT_LT(before, points.size()) << "the card came back during the sweep";
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    const bool repeated = points[i].flag.find("repeated") != std::string::npos;
    EXPECT_EQ(repeated, i == before) << "only the first point after the card returns";
    EXPECT_NEAR(points[i].zAbs / points[0].zAbs, 1.0, 0.01) << "the 4.7 kOhm part throughout";
  }
  const std::string table = home.Read("sweep.csv");
  EXPECT_EQ(Count(table, "repeated"), 1u) << table;
}

// A card that records nothing for 2 s has stopped recording, as a card pulled
// out has: the window and the headless output say so, no reading is left on
// show, and the log has its row. While it stays stalled, the retries do not
// take it for back; once it records again, the meter measures again.
TEST_F(StalledCapture, ForTwoSecondsStopsTheRecordingVisiblyUntilItRecordsAgain) {
  StartMeter();
  ASSERT_TRUE(WaitUntil([&] { return ReadsThePartAfter(0); }, 60)) << Log() << Err();
  SetCard("stalled");
  const char* reason = "recording on the ALSA device \"zb\" stopped (nothing recorded for 2 s)";
  ASSERT_TRUE(WaitUntil([&] { return Err().find(reason) != std::string::npos; }, 30)) << Err();
  ASSERT_TRUE(WaitUntil([&] { return Out().find("soundcard error :") != std::string::npos; }, 10));
  EXPECT_NE(Out().find("extra=\"recording stopped\""), std::string::npos) << Out();
  EXPECT_NE(Log().find("\"recording stopped: recording on the ALSA device \"\"zb\"\" stopped "
                       "(nothing recorded for 2 s)\""),
            std::string::npos)
      << Log();
  const int stopped = Rows(Log());
  EXPECT_EQ(PartReadings(Log(), stopped - 1), 0) << "the last row is the event";
  // Several retries' worth (one a second): a retry that started the card
  // again would have it stall and stop once more.
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  EXPECT_EQ(Count(Err(), reason), 1u) << Err();
  EXPECT_EQ(Log().find("recording resumed"), std::string::npos) << Log();

  SetCard("present");
  ASSERT_TRUE(WaitUntil([&] { return Log().find("recording resumed") != std::string::npos; }, 10))
      << Err();
  EXPECT_TRUE(WaitUntil([&] { return ReadsThePartAfter(stopped); }, 60)) << Log();
  const Result r = Stop();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(Count(r.err, reason), 1u) << r.err;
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

namespace {

// Two meters on one card: the second finds the first one's state file, whose
// run still goes. It neither gives that state back under the first nor saves
// the first one's settings as the user's; the first gives the user's mixer
// back when it ends.
TEST_F(FaultsOnBenchDevice, ASecondMeterOnTheCardLeavesTheFirstOnesMixerAlone) {
  holder = home.Start({"amixer", "-D", "zb", "events"}, "holder");
  const auto mixer = [&] { return home.Run({"amixer", "-D", "zb", "contents"}, "", 20).out; };
  ASSERT_TRUE(WaitUntil([&] { return !mixer().empty(); }, 10));
  const std::string before = mixer();

  StartMeter();
  const fs::path state = home.Dir() / ".local/state/zintra/mixer-zb.state";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(state); }, 30)) << Err();
  ASSERT_TRUE(WaitUntil([&] { return ReadsThePartAfter(0); }, 60)) << Log() << Err();
  const std::string prepared = mixer();
  ASSERT_NE(prepared, before);
  const std::string kept = home.Read(".local/state/zintra/mixer-zb.state");

  home.Write("quick.zs", "click R\nwait-for \"-----\" max 100\nquit\n");
  const Result second =
      home.Run({ZINTRA_EXE, "--headless", "--device", "zb", "--script", "quick.zs"}, "", 60);
  EXPECT_LT(second.status, 128) << second.err;
  EXPECT_NE(second.err.find("mixer not prepared: another run of the meter (process " +
                            std::to_string(meter) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("given back"), std::string::npos) << second.err;
  EXPECT_EQ(mixer(), prepared) << "the first meter's mixer, untouched";
  EXPECT_EQ(home.Read(".local/state/zintra/mixer-zb.state"), kept);

  const Result first = Stop();
  EXPECT_EQ(first.status, 128 + SIGTERM) << first.err;
  EXPECT_EQ(mixer(), before) << "the user's mixer, given back by the first meter";
  EXPECT_FALSE(fs::exists(state));
  ::kill(holder, SIGTERM);
  home.Finish(holder, "holder", 10);
  holder = -1;
}

}  // namespace
