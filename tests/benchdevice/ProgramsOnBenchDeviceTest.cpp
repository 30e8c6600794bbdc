// Other programs on the bench device, and what zintra says about devices:
// aplay into and arecord out of the same circuit (two processes), amixer
// changing the component, zintra-cli record analysed back, a device that only
// records at 48000 Hz, the device list, and a quiet alsa-lib.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "BenchDeviceSupport.h"

namespace {

using benchtest::Home;
using benchtest::Result;

// The numeric columns of `zintra-cli analyse --format csv` (the caption dropped).
std::vector<std::vector<double>> CsvBlocks(const std::string& csv) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',') && row.size() < 10;) {
      row.push_back(std::strtod(f.c_str(), nullptr));
    }
    if (row.size() == 10) rows.push_back(row);
  }
  return rows;
}

bool WaitForFileSize(const Home& home, const std::string& file, size_t bytes, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (home.Read(file).size() < bytes) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// zintra-cli record writes beside the file it replaces at the end: the
// recording under way is the temporary "NAME.tmp<pid>-<n>".
bool WaitForRecording(const Home& home, const std::string& file, size_t bytes, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home.Dir(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(file + ".tmp", 0) == 0 && e.file_size(ec) >= bytes) return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(ProgramsOnBenchDevice, AplayDrivesTheCircuitThatArecordRecordsAndAmixerChangesIt) {
  Home home(benchtest::BenchDevice("zb", "typical", "C=100n", "  speed 4\n"));
  ASSERT_EQ(
      home.Run({ZINTRA_CLI, "tone", "--frequency", "980", "--duration", "8000", "-o", "tone.wav"})
          .status,
      0);
  // arecord holds the bench while amixer connects another part and aplay plays.
  const pid_t rec =
      home.Start({"arecord", "-q", "-D", "zb", "-f", "cd", "-d", "12", "rec.wav"}, "arecord");
  ASSERT_TRUE(WaitForFileSize(home, "rec.wav", 44, 10));
  const Result set =
      home.Run({"amixer", "-q", "-D", "zb", "cset", "name=Bench Component", "R=4.7k"});
  ASSERT_EQ(set.status, 0) << set.err;
  const Result get = home.Run({"amixer", "-D", "zb", "cget", "name=Bench Component"});
  EXPECT_NE(get.out.find("'R=4.7k'"), std::string::npos) << get.out;
  const Result play = home.Run({"aplay", "-q", "-D", "zb", "tone.wav"}, "", 30);
  EXPECT_EQ(play.status, 0) << play.err;
  const Result recorded = home.Finish(rec, "arecord", 30);
  ASSERT_EQ(recorded.status, 0) << recorded.err;

  const Result analysed = home.Run({ZINTRA_CLI, "analyse", "rec.wav", "--mode", "R"});
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  // 8 s of tone at four times the wall clock fill about 2 s of the recording's
  // 12: some blocks hold the whole tone and read the resistor.
  // (Uncalibrated, mode R shows no caption: the series resistance is the reading.)
  int resistor = 0;
  std::istringstream lines(analysed.out);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    double block = 0, peakLeft = 0, peakRight = 0, bestLine = 0, rs = 0;
    if (words >> block >> peakLeft >> peakRight >> bestLine >> rs) {
      resistor += std::fabs(rs / 4700.0 - 1.0) < 0.005;
    }
  }
  EXPECT_GE(resistor, 3) << analysed.out;
}

TEST(ProgramsOnBenchDevice, RecordKeepsWhatTheMeterSawForAnalyse) {
  // At the wall clock's own pace, as a card.
  Home home(benchtest::BenchDevice("zb", "typical", "C=100n"));
  const Result r =
      home.Run({ZINTRA_CLI, "record", "--device", "zb", "--seconds", "2", "-o", "rec.wav"}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  // 2 s = 88200 frames: 5 whole blocks; all but the first (latency, the
  // player's start) read the capacitor.
  const std::vector<std::vector<double>> blocks =
      CsvBlocks(home.Run({ZINTRA_CLI, "analyse", "rec.wav", "--mode", "C", "--format", "csv"}).out);
  ASSERT_EQ(blocks.size(), 5u);
  for (size_t i = 1; i < blocks.size(); ++i) {
    EXPECT_NEAR(blocks[i][8] / 100e-9, 1.0, 0.005) << "block " << i;  // c
    EXPECT_GT(blocks[i][2], 8000) << "block " << i;                   // peak_right
  }
  EXPECT_EQ(home.Read("rec.wav").size(), 44u + 88200u * 4u);

  // Without the tone the inputs hear only their noise.
  const Result quiet = home.Run(
      {ZINTRA_CLI, "record", "--device", "zb", "--seconds", "1", "--tone", "none", "-o", "q.wav"},
      "", 60);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  const std::vector<std::vector<double>> silent =
      CsvBlocks(home.Run({ZINTRA_CLI, "analyse", "q.wav", "--format", "csv"}).out);
  ASSERT_FALSE(silent.empty());
  for (const std::vector<double>& block : silent) EXPECT_LT(block[2], 20);  // peak_right
}

// One input of a 16-bit stereo WAV file of ours (a 44-byte header): 0 left, 1 right.
std::vector<int> Channel(const std::string& wav, int channel) {
  std::vector<int> x;
  for (size_t at = 44 + 2 * static_cast<size_t>(channel); at + 2 <= wav.size(); at += 4) {
    x.push_back(static_cast<int16_t>(static_cast<unsigned char>(wav[at]) |
                                     static_cast<unsigned char>(wav[at + 1]) << 8));
  }
  return x;
}

// The bench device's tone tracker redesigns the circuit when it finds the tone
// (first soon after the tone starts, then whenever its estimate wanders): the
// junction must keep its level, in every hundredth of a second of the
// recording from 30 ms after the tone arrived, wherever the drive has been a
// clean tone for those 30 ms. (On a loaded machine the playback may run dry
// for a moment; the circuit's answer to that gap is no fault of its design.
// The drive is clean where it repeats itself, but for its noise, a second
// (the tone's image) earlier or later.)
TEST(ProgramsOnBenchDevice, TheJunctionKeepsItsLevelWhenTheCircuitFollowsTheTone) {
  Home home(benchtest::BenchDevice("zb", "typical", "C=100n", "  speed 2\n"));
  constexpr size_t kBlock = 441, kSecond = 44100;
  for (const char* tone : {"980", "1000", "11025"}) {
    SCOPED_TRACE(tone);
    const Result r = home.Run(
        {ZINTRA_CLI, "record", "--device", "zb", "--seconds", "4", "--tone", tone, "-o", "rec.wav"},
        "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string wav = home.Read("rec.wav");
    const std::vector<int> left = Channel(wav, 0), right = Channel(wav, 1);
    ASSERT_EQ(left.size(), 4 * kSecond);
    std::vector<int> peaks;
    std::vector<bool> clean;
    for (size_t from = 0; from + kBlock <= left.size(); from += kBlock) {
      int peak = 0;
      bool earlier = from >= kSecond, later = from + kBlock + kSecond <= right.size();
      for (size_t i = from; i < from + kBlock; ++i) {
        peak = std::max(peak, std::abs(left[i]));
        earlier = earlier && std::abs(right[i] - right[i - kSecond]) < 100;
        later = later && std::abs(right[i] - right[i + kSecond]) < 100;
      }
      peaks.push_back(peak);
      clean.push_back(earlier || later);
    }
    std::vector<int> sorted = peaks;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    ASSERT_GT(median, 100);
    const auto arrived = static_cast<size_t>(
        std::find_if(peaks.begin(), peaks.end(), [&](int p) { return p > median / 2; }) -
        peaks.begin());
    ASSERT_LT(arrived, 100u);
    int checked = 0;
    for (size_t b = arrived + 3; b < peaks.size(); ++b) {
      if (!(clean[b] && clean[b - 1] && clean[b - 2] && clean[b - 3])) continue;
      ++checked;
      EXPECT_NEAR(peaks[b] / median, 1.0, 0.02) << "at " << b * 0.01 << " s";
    }
    EXPECT_GT(checked, 200);  // most of the recording
  }
}

TEST(ProgramsOnBenchDevice, RecordEndedByCtrlCLeavesAValidFile) {
  Home home(benchtest::BenchDevice("zb", "typical", "C=100n"));
  const pid_t pid = home.Start(
      {ZINTRA_CLI, "record", "--device", "zb", "--seconds", "600", "-o", "rec.wav"}, "record");
  ASSERT_TRUE(WaitForRecording(home, "rec.wav", 44 + 2 * 65536, 20));
  ::kill(pid, SIGINT);
  const Result r = home.Finish(pid, "record", 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  const std::string wav = home.Read("rec.wav");
  ASSERT_GE(wav.size(), 44u + 2 * 65536u);
  // The header's sizes match what the file holds.
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(wav[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(wav[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(wav[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24;
  };
  EXPECT_EQ(u32(4), wav.size() - 8);
  EXPECT_EQ(u32(40), wav.size() - 44);
  EXPECT_EQ((wav.size() - 44) % 4, 0u);
}

TEST(ProgramsOnBenchDevice, RecordErrorsAreOneLine) {
  Home home("");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"record", "--seconds", "3"}, "no output file"},
      {{"record", "--seconds", "-1", "-o", "x.wav"}, "--seconds"},
      {{"record", "--tone", "5", "-o", "x.wav"}, "--tone"},
      {{"record", "--volume", "101", "-o", "x.wav"}, "--volume"},
      {{"record", "--bogus", "-o", "x.wav"}, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{ZINTRA_CLI};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Result r = home.Run(argv);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(home.Read("x.wav").empty()) << c.says;
  }
  const Result missing =
      home.Run({ZINTRA_CLI, "record", "--device", "nosuchpcm", "--seconds", "1", "-o", "x.wav"});
  EXPECT_EQ(missing.status, 4);  // the sound card could not be used, as the meter says it
  EXPECT_NE(missing.err.find("nosuchpcm"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("ALSA lib"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(home.Dir() / "x.wav"));  // nothing recorded, no file

  // A file of that name is not touched: the device is opened first, and a
  // recording goes in its place only when there is one.
  home.Write("x.wav", "precious");
  const Result kept =
      home.Run({ZINTRA_CLI, "record", "--device", "nosuchpcm", "--seconds", "1", "-o", "x.wav"});
  EXPECT_EQ(kept.status, 4);
  EXPECT_EQ(home.Read("x.wav"), "precious");
  for (const auto& e : std::filesystem::directory_iterator(home.Dir())) {
    EXPECT_EQ(e.path().filename().string().find("x.wav.tmp"), std::string::npos) << e.path();
  }
}

// A raw bench that runs at 48000 Hz only, as the hw device of many USB cards.
TEST(DeviceChoice, ADeviceWithout44100IsUsedThroughPlugAndTheUserIsTold) {
  Home home(benchtest::BenchDevice("zb", "typical", "C=100n", "  rate 48000\n  speed 4\n"));
  const Result r =
      home.Run({ZINTRA_EXE, "--headless", "--device", "zb_raw", "--mixer", "zb", "--script", "-"},
               "wait-for nF max 40\nquit\n", 60);
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.err.find("zintra: capture zb_raw: cannot record at 44100 frames per second (the "
                       "card offers 48000); using plug:zb_raw"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("soundcard error"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" nF\""), std::string::npos) << r.out;
}

TEST(DeviceChoice, ListsDevicesWithTheirMixersButNoConverters) {
  Home home(benchtest::BenchDevice("zbtyp", "typical") + benchtest::BenchDevice("zbnomix", "") +
            "pcm.ownrate {\n  type rate\n  slave.pcm \"zbtyp_raw\"\n"
            "  hint.description \"own rate converter\"\n}\n");
  const Result r = home.Run({ZINTRA_EXE, "--list-devices"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("PCMs (for --device):\ndefault\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("zbtyp\n    test bench zbtyp\n    capture and playback, mixer: zbtyp\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("zbnomix\n    test bench zbnomix\n    capture and playback, mixer: none\n"),
            std::string::npos)
      << r.out;
  // A converter of the user's own is theirs to use; libasound2-plugins' are
  // templates over another device, which alsa-lib lists all the same.
  EXPECT_NE(r.out.find("\nownrate\n    own rate converter\n"), std::string::npos) << r.out;
  const Result listed = home.Run({"aplay", "-L"});
  for (const char* converter :
       {"lavrate", "samplerate", "speexrate", "speex", "upmix", "vdownmix"}) {
    SCOPED_TRACE(converter);
    const std::string line = std::string("\n") + converter + "\n";
    if (("\n" + listed.out).find(line) == std::string::npos) continue;  // not installed here
    EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("\nSound cards:\n"), std::string::npos) << r.out;
}

TEST(ProgramsOnBenchDevice, AProgramOpeningABenchAnotherHoldsSaysSoOnce) {
  Home home(benchtest::BenchDevice("zb", "typical", "C=100n"));
  const pid_t rec =
      home.Start({"arecord", "-q", "-D", "zb", "-f", "cd", "-d", "60", "rec.wav"}, "arecord");
  ASSERT_TRUE(WaitForFileSize(home, "rec.wav", 44, 10));
  const std::string held = "is also open in process " + std::to_string(rec) +
                           " (arecord): they share one circuit and its settings\n";
  const auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
  };
  const Result record =
      home.Run({ZINTRA_CLI, "record", "--device", "zb", "--seconds", "1", "-o", "r.wav"}, "", 60);
  EXPECT_EQ(record.status, 0) << record.err;
  EXPECT_EQ(count(record.err, held), 1u) << record.err;
  // The meter opens capture, playback and the control: one line all the same.
  home.Write("quick.zs", "wait-for nF max 40\nquit\n");
  const Result meter =
      home.Run({ZINTRA_EXE, "--headless", "--device", "zb", "--script", "quick.zs"}, "", 60);
  EXPECT_EQ(meter.status, 0) << meter.err;
  EXPECT_EQ(count(meter.err, held), 1u) << meter.err;
  ::kill(rec, SIGINT);
  const Result first = home.Finish(rec, "arecord", 30);
  EXPECT_EQ(first.err.find("also open"), std::string::npos) << "arecord was alone: " << first.err;
}

TEST(DeviceChoice, AlsaLibIsQuietUnlessVerbose) {
  Home home("");
  const Result quiet =
      home.Run({ZINTRA_EXE, "--headless", "--device", "nosuchpcm", "--script", "-"}, "quit\n");
  EXPECT_EQ(quiet.err.find("ALSA lib"), std::string::npos) << quiet.err;
  // The precise reason is said, before the panel ends.
  EXPECT_NE(quiet.err.find("zintra: playback nosuchpcm: cannot be opened"), std::string::npos)
      << quiet.err;
  EXPECT_NE(quiet.out.find("extra=\"no soundcard detected\""), std::string::npos) << quiet.out;
  const Result verbose = home.Run(
      {ZINTRA_EXE, "--headless", "--verbose", "--device", "nosuchpcm", "--script", "-"}, "quit\n");
  EXPECT_NE(verbose.err.find("ALSA lib"), std::string::npos) << verbose.err;
}

}  // namespace
