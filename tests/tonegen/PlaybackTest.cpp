// Playback and the device volume: the player's calls and flags, when an image
// is rebuilt, how volume writes reach the device, and the file export.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/tonegen/ToneGenFixture.h"

using platform::RecordingPlayer;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch file name in the test's working directory, removed afterwards.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name)
      : path_(name + "." + std::to_string(::getpid()) + ".wav") {
    std::remove(path_.c_str());
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  const char* c_str() const { return path_.c_str(); }
  bool Exists() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0;
  }

 private:
  std::string path_;
};

}  // namespace

TEST_F(ToneGenTest, PlayFlagsFollowLoopThenAsync) {
  struct Case {
    bool async, loop;
    uint32_t flags;
    bool stoppedAfter;
  };
  for (const Case c : {Case{true, true, 13, false}, Case{false, true, 13, false},
                       Case{true, false, 5, false}, Case{false, false, 4, true}}) {
    SCOPED_TRACE(::testing::Message() << c.async << c.loop);
    TToneGen t;
    t.SetAsync(c.async);
    t.SetLoop(c.loop);
    player.Clear();
    t.Play();
    ASSERT_NE(player.LastPlay(), nullptr);
    EXPECT_EQ(player.LastPlay()->flags, c.flags);
    EXPECT_EQ(t.Stopped(), c.stoppedAfter);
    player.Clear();
    t.PlayADSR();
    ASSERT_NE(player.LastPlay(), nullptr);
    EXPECT_EQ(player.LastPlay()->flags, c.flags);
    EXPECT_EQ(t.Stopped(), c.stoppedAfter);
  }
}

TEST_F(ToneGenTest, PlayTwiceBuildsOnceAndStopsBeforeEachStart) {
  TToneGen t(TToneGenSettings::MainWindow());
  player.Clear();
  t.Play();
  // The build silences the player, the start stops it once more, then plays.
  ASSERT_EQ(player.Calls().size(), 3u);
  EXPECT_TRUE(player.Calls()[0].stop);
  EXPECT_TRUE(player.Calls()[1].stop);
  EXPECT_FALSE(player.Calls()[2].stop);
  EXPECT_EQ(player.Calls()[2].image.size(), 192044u);  // the RIFF file without the slack
  EXPECT_EQ(0, std::memcmp(player.Calls()[2].image.data(), t.GetDataBuffer(), 192044));
  player.Clear();
  t.Play();
  ASSERT_EQ(player.Calls().size(), 2u);  // no build this time
  EXPECT_TRUE(player.Calls()[0].stop);
  EXPECT_FALSE(player.Calls()[1].stop);

  t.Stop();
  EXPECT_TRUE(t.Stopped());
  EXPECT_TRUE(player.Calls().back().stop);
}

TEST_F(ToneGenTest, RebuildsFollowTheDirtyFlags) {
  TToneGen t;
  auto builds = [&](auto action) {
    player.Clear();
    action();
    // Every start makes one stop call; a build adds one.
    return player.StopCount() - player.PlayCount();
  };
  EXPECT_EQ(builds([&] { t.Play(); }), 1u);
  EXPECT_EQ(builds([&] { t.Play(); }), 0u);
  EXPECT_EQ(builds([&] { t.SetAttack(50); }), 0u);
  EXPECT_EQ(builds([&] { t.Play(); }), 0u);  // the envelope is not in a plain image
  EXPECT_EQ(builds([&] { t.PlayADSR(); }), 1u);
  EXPECT_TRUE(t.EnvelopeApplied());
  EXPECT_EQ(builds([&] { t.PlayADSR(); }), 0u);
  EXPECT_EQ(builds([&] { t.SetSustain(10); }), 0u);
  EXPECT_EQ(builds([&] { t.PlayADSR(); }), 1u);
  EXPECT_EQ(builds([&] { t.Play(); }), 1u);  // back to a plain image
  EXPECT_FALSE(t.EnvelopeApplied());
  EXPECT_EQ(builds([&] { t.SetFrequency(t.Frequency()); }), 0u);
  EXPECT_EQ(builds([&] { t.Play(); }), 1u);
  EXPECT_EQ(builds([&] { t.Prepare(); }), 1u);
  EXPECT_EQ(builds([&] { t.Prepare(); }), 1u);  // Prepare always builds
  EXPECT_EQ(builds([&] { t.PrepareADSR(); }), 1u);
  EXPECT_TRUE(t.EnvelopeApplied());
}

TEST_F(ToneGenTest, PlayWithEnvelopeAndPlainPlayGiveDifferentImages) {
  TToneGen t;
  t.PlayADSR();
  const std::vector<uint8_t> shaped = player.LastPlay()->image;
  t.Play();
  const std::vector<uint8_t> plain = player.LastPlay()->image;
  ASSERT_EQ(shaped.size(), plain.size());
  EXPECT_NE(shaped, plain);
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 44, plain.begin() + 46),
            std::vector<uint8_t>(shaped.begin() + 44, shaped.begin() + 46));  // both start at 0
}

TEST_F(ToneGenTest, VolumePairMapping) {
  struct Case {
    int16_t left, right;
    uint32_t pair;
  };
  for (const Case c : {Case{100, 100, 0xFFFFFFFFu}, Case{80, 0, 52428u}, Case{64, 0, 41942u},
                       Case{50, 50, 32767u * 65537u}, Case{0, 0, 0u}, Case{0, 100, 0xFFFF0000u}}) {
    EXPECT_EQ(TToneGen::VolumePair(c.left, c.right), c.pair) << c.left << "/" << c.right;
  }
}

TEST_F(ToneGenTest, VolumeWritesWhilePlayingWaitForPresetVolume) {
  TToneGen t(TToneGenSettings::MainWindow());
  t.SetLeftVolume(64);
  t.SetRightVolume(0);
  EXPECT_EQ(out.volume, 41942u);  // stopped: at once
  t.Play();
  EXPECT_FALSE(t.Stopped());
  out.ClearLog();
  t.SetLeftVolume(80);
  EXPECT_TRUE(out.SetCalls().empty());
  EXPECT_EQ(out.volume, 41942u);
  t.PresetVolume();
  EXPECT_EQ(out.SetPairs(), std::vector<uint32_t>{52428u});
  t.Stop();
  out.ClearLog();
  t.SetLeftVolume(20);
  EXPECT_EQ(out.SetPairs(), std::vector<uint32_t>{13107u});

  // A synchronous play leaves the component stopped, so writes go straight through.
  t.SetLoop(false);
  t.SetAsync(false);
  t.Play();
  EXPECT_TRUE(t.Stopped());
  out.ClearLog();
  t.SetRightVolume(100);
  EXPECT_EQ(out.SetPairs(), std::vector<uint32_t>{13107u + 0xFFFF0000u});

  // Play, Prepare and PrepareADSR each hand the stored pair over.
  for (auto op : {+[](TToneGen& g) { g.Play(); }, +[](TToneGen& g) { g.Prepare(); },
                  +[](TToneGen& g) { g.PrepareADSR(); }}) {
    t.SetLoop(true);
    t.Play();
    t.SetLeftVolume(50);
    out.ClearLog();
    op(t);
    EXPECT_EQ(out.SetPairs(), std::vector<uint32_t>{32767u + 0xFFFF0000u});
    t.SetLeftVolume(20);
  }
}

TEST_F(ToneGenTest, ExportFileWritesTheWholeImage) {
  ScratchFile file("tonegen-export");
  TToneGen t(TToneGenSettings::MainWindow());
  EXPECT_FALSE(t.ExportFile(file.c_str()));  // no image yet
  EXPECT_FALSE(file.Exists());

  ASSERT_TRUE(t.Prepare());
  {
    std::ofstream old(file.c_str(), std::ios::binary);
    old << std::string(300000, 'x');  // a longer file is replaced, not overwritten in part
  }
  ASSERT_TRUE(t.ExportFile(file.c_str()));
  const std::vector<uint8_t> written = ReadFile(file.c_str());
  ASSERT_EQ(written.size(), 192076u);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), t.GetDataBuffer()));
}

TEST_F(ToneGenTest, ExportFileReportsFilesThatCannotBeWrittenCompletely) {
  TToneGen t;
  ASSERT_TRUE(t.Prepare());
  EXPECT_FALSE(t.ExportFile("/nonexistent-dir/tone.wav"));  // cannot be created
  EXPECT_FALSE(t.ExportFile("/dev/full"));                  // the write fails: device full
  EXPECT_FALSE(t.ExportFile(nullptr));
  EXPECT_EQ(t.ExportFileResult("/nonexistent-dir/tone.wav"), TToneGen::ExportResult::kNotCreated);
  EXPECT_EQ(t.ExportFileResult("/dev/full"), TToneGen::ExportResult::kIncomplete);
  TToneGen fresh;
  EXPECT_EQ(fresh.ExportFileResult("/dev/null"), TToneGen::ExportResult::kNoImage);
  EXPECT_EQ(t.ExportFileResult("/dev/null"), TToneGen::ExportResult::kWritten);
}

#ifndef NDEBUG
// The component gives the volume back through the services it was made with;
// removing them first is a wrong teardown order the debug build stops at.
TEST(ToneGenDeathTest, OutlivingTheInstalledServicesStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::RecordingPlayer player;
        platform::RecordingWaveOut out;
        std::optional<platform::ScopedServices> services;
        services.emplace(platform::Services{nullptr, &out, &player, nullptr});
        TToneGen tone;
        services.reset();
      },
      "removed while 1 object");
}
#endif
