// zintra-cli record on the winmm backend, run in process against the sound
// server of the test run: the tone it plays on the null sink is what it
// records from the sink's monitor, into a WAV file that analyse reads.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/winmm/Winmm.h"
#include "tests/TempDir.h"
#include "tools/Command.h"
#include "tools/WavReader.h"

namespace {

int RunRecord(const std::vector<std::string>& args) {
  for (const cli::Command& c : cli::Commands()) {
    if (std::string(c.name) == "record") return c.run(args);
  }
  ADD_FAILURE() << "no record command in this build";
  return -1;
}

// Amplitude of `hz` on channel `channel` of the frames from `first` on, as a
// share of full scale.
double ToneLevel(const std::vector<int16_t>& samples, size_t first, int channel, double hz) {
  double re = 0, im = 0;
  const size_t n = samples.size() / 2 - first;
  for (size_t i = 0; i < n; ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
    const double s = samples[2 * (first + i) + static_cast<size_t>(channel)];
    re += s * std::cos(phase);
    im += s * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(n) / 32768.0;
}

class WinmmRecord : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const char* name) const { return (dir_ / name).string(); }

  // The file's samples, checked to be a whole 16-bit stereo 44100 Hz WAV file.
  std::vector<int16_t> Read(const std::string& path, int64_t frames) {
    wav::Reader reader;
    std::string why;
    if (!reader.Open(path, why)) {
      ADD_FAILURE() << why;
      return {};
    }
    EXPECT_EQ(reader.info().rate, 44100);
    EXPECT_EQ(reader.info().channels, 2);
    EXPECT_EQ(reader.info().encoding, wav::Encoding::kPcm16);
    EXPECT_EQ(reader.info().frames, frames);
    std::vector<int16_t> samples(2 * static_cast<size_t>(reader.info().frames));
    EXPECT_EQ(reader.ReadFrames16(samples.data(), reader.info().frames), reader.info().frames);
    return samples;
  }

  const std::filesystem::path dir_ = MakeTempDir("zintra-record-");
};

TEST_F(WinmmRecord, RecordsTheToneItPlays) {
  if (std::getenv("ZINTRA_EXPECT_SOUND") == nullptr) {
    GTEST_SKIP() << "needs the sound server of the test run (see scripts/windows.sh)";
  }
  ASSERT_EQ(RunRecord({"--seconds", "5", "--tone", "980", "-o", File("tone.wav")}), 0);
  const std::vector<int16_t> tone = Read(File("tone.wav"), 220500);
  ASSERT_FALSE(tone.empty());
  // The sound server starts the loop within a second or two (more on a busy
  // machine): the last second, which the onset's splatter does not reach.
  const double left = ToneLevel(tone, 176400, 0, 980);
  EXPECT_GT(left, 0.05) << "the tone is not in the recording";
  // The right output is silent where the wave output's volume pair can be
  // set; wine refuses it (see WinmmTest), and plays the tone on both.
  winmm::WaveOut out;
  if (uint32_t pair = 0; out.GetVolume(0, &pair) == platform::MMSYSERR_NOERROR) {
    EXPECT_LT(ToneLevel(tone, 176400, 1, 980), left / 100) << "the right output stays silent";
  }
  EXPECT_LT(ToneLevel(tone, 176400, 0, 1500), left / 100) << "it is the tone, not noise";

  ASSERT_EQ(RunRecord({"--seconds", "1", "--tone", "none", "-o", File("quiet.wav")}), 0);
  const std::vector<int16_t> quiet = Read(File("quiet.wav"), 44100);
  ASSERT_FALSE(quiet.empty());
  EXPECT_LT(ToneLevel(quiet, 22050, 0, 980), left / 100) << "no tone with --tone none";
}

// Ctrl-C part way: the recording so far, as a whole WAV file, and success.
TEST_F(WinmmRecord, InterruptEndsTheFileCleanly) {
  if (std::getenv("ZINTRA_EXPECT_SOUND") == nullptr) {
    GTEST_SKIP() << "needs the sound server of the test run (see scripts/windows.sh)";
  }
  std::thread interrupt([] {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    std::raise(SIGINT);
  });
  const auto start = std::chrono::steady_clock::now();
  const int status = RunRecord({"--seconds", "60", "--tone", "none", "-o", File("cut.wav")});
  const auto took = std::chrono::steady_clock::now() - start;
  interrupt.join();
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::seconds(20)) << "the interrupt ended the recording";
  wav::Reader reader;
  std::string why;
  ASSERT_TRUE(reader.Open(File("cut.wav"), why)) << why;
  EXPECT_GT(reader.info().frames, 0);
  EXPECT_LT(reader.info().frames, 20 * 44100);
  EXPECT_EQ(std::filesystem::file_size(File("cut.wav")),
            44 + 4 * static_cast<uintmax_t>(reader.info().frames))
      << "the header's lengths were written";
}

TEST_F(WinmmRecord, BadUsageAndAnUnwritableFileRecordNothing) {
  EXPECT_EQ(RunRecord({"--device", "hw:0", "-o", File("x.wav")}), 2);
  EXPECT_EQ(RunRecord({"--seconds", "0", "-o", File("x.wav")}), 2);
  EXPECT_EQ(RunRecord({"--seconds", "1"}), 2);
  EXPECT_FALSE(std::filesystem::exists(File("x.wav")));
  EXPECT_EQ(RunRecord({"--seconds", "1", "-o", File("no-such-folder/x.wav")}), 2);
}

}  // namespace
