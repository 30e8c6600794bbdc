// zintra-cli multitone, run as the built executable: the excitation it writes
// is the meter's period, and a recording of it through a known divider gives
// the part's impedance at every tone.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/sweep/Multitone.h"
#include "engine/sweep/Sweep.h"
#include "tests/TempDir.h"

namespace {

namespace fs = std::filesystem;
// One period in frames. The tests build their plans with this length and use it as the modulus
// that repeats the signal.
constexpr int kFrames = sweep::kMultitonePeriod;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Appends the low `bytes` bytes of v, least significant first, as WAV files need: 44100 in 4 bytes
// becomes 44 AC 00 00.
void Put(std::string& out, uint32_t v, int bytes) {
  for (int b = 0; b < bytes; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
}

// A 44100 Hz 16-bit WAV file of `channels` interleaved samples.
void WriteWav(const fs::path& path, const std::vector<int16_t>& samples, int channels) {
  std::string out = "RIFF";
  // The RIFF size leaves out its own 8 leading bytes: 4 for WAVE, 24 for the format chunk and 8
  // for the data chunk's head make 36.
  Put(out, static_cast<uint32_t>(36 + samples.size() * 2), 4);
  out += "WAVEfmt ";
  Put(out, 16, 4);
  Put(out, 1, 2);
  Put(out, channels, 2);
  Put(out, 44100, 4);
  Put(out, 44100 * 2 * channels, 4);
  Put(out, 2 * channels, 2);
  Put(out, 16, 2);
  out += "data";
  Put(out, static_cast<uint32_t>(samples.size() * 2), 4);
  for (const int16_t s : samples) Put(out, static_cast<uint16_t>(s), 2);
  std::ofstream(path, std::ios::binary) << out;
}

// Each test gets its own scratch directory. Run leaves the command's output there in "out" and
// "err", which the next Run overwrites, so a test must read them before running again.
class MultitoneCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("zintra-multitone-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  int Run(const std::string& args) {
    const std::string command = std::string(ZINTRA_CLI_PATH) + " multitone " + args + " >" +
                                (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
    const int status = std::system(command.c_str());
    // A command ended by a signal gives -1, which matches no expected exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir_;
};

TEST_F(MultitoneCommand, WritesTheMetersPeriodLooped) {
  ASSERT_EQ(Run("--write " + (dir_ / "mt.wav").string() +
                " --seconds 1 --from 50 --to 5000 "
                "--points 20"),
            0)
      << Slurp(dir_ / "err");
  // The plan must repeat the command line's range and point count, or the expected samples differ.
  sweep::MultitonePlan plan;
  std::string error;
  ASSERT_TRUE(sweep::PlanMultitone(50, 5000, 20, 44100, kFrames, plan, error)) << error;
  const std::vector<int16_t> period = sweep::MultitoneSamples(plan);
  const std::string file = Slurp(dir_ / "mt.wav");
  ASSERT_EQ(file.size(), 44u + 44100u * 2);
  for (size_t j = 0; j < 44100; ++j) {
    // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended into the other
    // half of the sample.
    const auto s = static_cast<int16_t>(static_cast<uint8_t>(file[44 + 2 * j]) |
                                        (static_cast<uint8_t>(file[45 + 2 * j]) << 8));
    ASSERT_EQ(s, period[j % kFrames]) << j;
  }
}

// A recording of five periods through 8 ohm + 1 mH on a 100 ohm reference,
// each tone an exact phasor, with half an LSB of noise: the table holds the
// part at every tone, within its stated uncertainty.
TEST_F(MultitoneCommand, ARecordingGivesThePartAtEveryTone) {
  // The command below gets no range or point count, so these values must match its defaults.
  sweep::MultitonePlan plan;
  std::string error;
  ASSERT_TRUE(sweep::PlanMultitone(20, 20000, 61, 44100, kFrames, plan, error)) << error;
  const auto part = [](double hz) {
    // 1 mH has the reactance 2 pi f L, here 2e-3 pi f: about 6.28 ohm at 1000 Hz.
    return std::complex<double>(8.0, 2e-3 * std::numbers::pi * hz);
  };
  std::vector<double> left(kFrames, 0.0), right(kFrames, 0.0);
  const double a = plan.amplitude * 0.6;
  for (size_t t = 0; t < plan.lines.size(); ++t) {
    // The right channel carries the voltage across the whole divider and the left the part's share
    // of it, so the common scale a cancels in their ratio.
    const std::complex<double> h = part(plan.Hz(t)) / (100.0 + part(plan.Hz(t)));
    for (int j = 0; j < kFrames; ++j) {
      // Each line makes a whole number of cycles per period, so dropping full turns leaves the
      // cosine unchanged. Reducing in 64-bit integers avoids overflow and keeps the angle precise.
      const double angle = 2.0 * std::numbers::pi *
                               static_cast<double>((int64_t{plan.lines[t]} * j) % kFrames) /
                               kFrames +
                           plan.phases[t];
      right[j] += a * std::cos(angle);
      left[j] += a * std::abs(h) * std::cos(angle + std::arg(h));
    }
  }
  // The fixed seed repeats the noise from run to run, while each of the five periods draws its
  // own.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 0.5);
  std::vector<int16_t> samples;
  for (int k = 0; k < 5; ++k) {
    for (int j = 0; j < kFrames; ++j) {
      samples.push_back(static_cast<int16_t>(std::lround(left[j] + noise(rng))));
      samples.push_back(static_cast<int16_t>(std::lround(right[j] + noise(rng))));
    }
  }
  WriteWav(dir_ / "rec.wav", samples, 2);
  ASSERT_EQ(Run((dir_ / "rec.wav").string() + " --reference 100 -o " + (dir_ / "t.csv").string()),
            0)
      << Slurp(dir_ / "err");
  std::vector<sweep::Point> points;
  ASSERT_TRUE(sweep::ParseTable(Slurp(dir_ / "t.csv"), points, error)) << error;
  ASSERT_EQ(points.size(), 61u);
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(points[i].hz);
    EXPECT_EQ(points[i].hz, plan.Hz(i));
    EXPECT_EQ(points[i].flags, sweep::kFlagUncalibrated);
    ASSERT_TRUE(std::isfinite(points[i].uncertaintyPercent));
    // The difference is taken between complex values, so a phase error counts as much as a wrong
    // magnitude.
    const double off = std::abs(points[i].z - part(points[i].hz)) / std::abs(part(points[i].hz));
    EXPECT_LT(100.0 * off, 2.0 * points[i].uncertaintyPercent);  // k = 2 already
  }
  const std::string params = Slurp(dir_ / "t.csv.params");
  EXPECT_NE(params.find("\nperiods = 3 (1.11 s averaged)\n"), std::string::npos) << params;

  // Recordings it cannot use, each with its reason.
  WriteWav(dir_ / "mono.wav", std::vector<int16_t>(5 * kFrames), 1);
  EXPECT_EQ(Run((dir_ / "mono.wav").string()), 2);
  EXPECT_NE(Slurp(dir_ / "err").find("not a 44100 Hz 16-bit stereo recording"), std::string::npos);
  // Two values per frame, so this is one frame short of three periods.
  samples.resize(2 * 3 * kFrames - 2);
  WriteWav(dir_ / "short.wav", samples, 2);
  EXPECT_EQ(Run((dir_ / "short.wav").string()), 2);
  EXPECT_NE(Slurp(dir_ / "err").find("too short"), std::string::npos) << Slurp(dir_ / "err");
  // The test never creates x.wav: the plan has to be refused before the file matters. Three
  // periods last 1.11 s, so lines lie about 2.7 Hz apart and 20 to 40 Hz holds fewer than ten.
  EXPECT_EQ(Run("--points 1000 --from 20 --to 40 x.wav"), 2);
  EXPECT_NE(Slurp(dir_ / "err").find("tones fit"), std::string::npos) << Slurp(dir_ / "err");
}

}  // namespace
