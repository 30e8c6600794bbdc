/*
 * Checks the two recording doubles that take the place of the sound player and the wave output
 * device, so that other tests can rely on what they report. The player has to keep its own copy of
 * an image and tell stops from plays. The output device has to hold a volume pair, log the writes
 * and answer with the capabilities and errors a test sets on it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/doubles/RecordingPlayer.h"
#include "tests/doubles/RecordingWaveOut.h"

using namespace platform;

TEST(RecordingPlayer, CopiesTheImageByItsRiffSizeAndRecordsStops) {
  // RIFF chunk size 4: the copy is 12 bytes, whatever follows is not taken.
  std::vector<uint8_t> image = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 0xAA, 0xBB};
  RecordingPlayer player;
  EXPECT_TRUE(player.PlaySound(image.data(), SND_MEMORY | SND_ASYNC));
  image[8] = 'X';  // a later change of the image does not reach the record
  EXPECT_TRUE(player.PlaySound(nullptr, 0));
  ASSERT_EQ(player.Calls().size(), 2u);
  EXPECT_FALSE(player.Calls()[0].stop);
  EXPECT_EQ(player.Calls()[0].flags, SND_MEMORY | SND_ASYNC);
  EXPECT_EQ(player.Calls()[0].image,
            (std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}));
  EXPECT_TRUE(player.Calls()[1].stop);
  EXPECT_TRUE(player.Calls()[1].image.empty());
  EXPECT_EQ(player.StopCount(), 1u);
  EXPECT_EQ(player.PlayCount(), 1u);
  // The stop was recorded later, yet LastPlay passes over it and points at the entry inside
  // Calls(), not at a copy.
  EXPECT_EQ(player.LastPlay(), &player.Calls()[0]);
}

TEST(RecordingWaveOut, KeepsAndLogsTheVolumePair) {
  RecordingWaveOut out;
  out.volume = 0x12345678;
  uint32_t v = 0;
  EXPECT_EQ(out.GetVolume(0, &v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(out.SetVolume(0, 0x0000FFFF), MMSYSERR_NOERROR);
  EXPECT_EQ(out.volume, 0x0000FFFFu);
  EXPECT_NE(out.SetVolume(1, 7), MMSYSERR_NOERROR);  // one device only
  EXPECT_EQ(out.volume, 0x0000FFFFu);
  // The refused write to device 1 is logged as well: the log lists attempts, `volume` only what
  // took effect.
  EXPECT_EQ(out.SetPairs(), (std::vector<uint32_t>{0x0000FFFF, 7}));

  WaveOutCaps caps{};
  ASSERT_EQ(out.GetDevCaps(0, &caps), MMSYSERR_NOERROR);
  EXPECT_NE(caps.dwSupport & WAVECAPS_LRVOLUME, 0u);
  out.lrVolume = false;
  ASSERT_EQ(out.GetDevCaps(0, &caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.dwSupport & WAVECAPS_LRVOLUME, 0u);

  out.getVolumeResult = MMSYSERR_NOTSUPPORTED;
  EXPECT_EQ(out.GetVolume(0, &v), MMSYSERR_NOTSUPPORTED);
  out.devices = 0;
  EXPECT_EQ(out.GetNumDevs(), 0u);
  EXPECT_NE(out.GetDevCaps(0, &caps), MMSYSERR_NOERROR);
}
