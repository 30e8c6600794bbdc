// The mixer calls of the winmm backend against wine's mixers, one per
// endpoint as on Windows: the playback endpoint's has one destination (the
// speakers: a volume and a mute switch for the whole line) and the wave-out
// source, but no line input: what can be set is set and read back, a line or
// control that is not there is refused, and the meter started on that mixer
// alone stops with "no line in detected" and gives the speakers back. The
// card that sees both endpoints as one finds the line input in the recording
// device and passes the checks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/MainUnit.h"
#include "engine/Texts.h"
#include "mixer/SoundcardUnit.h"
#include "platform/winmm/Winmm.h"
#include "tests/TempDir.h"

namespace {

constexpr uint32_t kSpeakers = platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr uint32_t kLineIn = platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kMicrophone = platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr uint32_t kVolume = platform::MIXERCONTROL_CONTROLTYPE_VOLUME;
constexpr uint32_t kMute = platform::MIXERCONTROL_CONTROLTYPE_MUTE;

class WinmmMixer : public ::testing::Test {
 protected:
  void SetUp() override {
    line_.dwComponentType = kSpeakers;
    if (mixer_.GetLineInfo(0, &line_) != platform::MMSYSERR_NOERROR) {
      if (std::getenv("ZINTRA_EXPECT_SOUND") != nullptr) FAIL() << "no mixer under wine";
      GTEST_SKIP() << "no mixer (start a sound server, see scripts/windows.sh)";
    }
    ASSERT_EQ(mixer_.GetLineControl(0, line_.dwLineID, kVolume, &volume_), 0u);
    ASSERT_EQ(mixer_.GetLineControl(0, line_.dwLineID, kMute, &mute_), 0u);
    ASSERT_EQ(mixer_.GetControlDetails(0, volume_.dwControlID, 1, &volumeBefore_), 0u);
    ASSERT_EQ(mixer_.GetControlDetails(0, mute_.dwControlID, 1, &muteBefore_), 0u);
  }
  void TearDown() override {
    if (volume_.dwControlID == mute_.dwControlID) return;  // skipped before the controls
    EXPECT_EQ(mixer_.SetControlDetails(0, volume_.dwControlID, 1, &volumeBefore_), 0u);
    EXPECT_EQ(mixer_.SetControlDetails(0, mute_.dwControlID, 1, &muteBefore_), 0u);
  }

  winmm::Mixer mixer_;
  platform::MixerLine line_{};
  platform::MixerControl volume_{}, mute_{};
  uint32_t volumeBefore_ = 0, muteBefore_ = 0;
};

TEST_F(WinmmMixer, SpeakersAreThereAndTheLineInputIsNot) {
  EXPECT_EQ(line_.cChannels, 2u);
  EXPECT_GE(line_.cControls, 2u);
  EXPECT_NE(line_.szName[0], '\0');
  EXPECT_EQ(volume_.dwControlType, kVolume);
  EXPECT_EQ(volume_.dwMinimum, 0u);
  EXPECT_EQ(volume_.dwMaximum, 65535u);
  EXPECT_EQ(mute_.dwControlType, kMute);
  EXPECT_NE(volume_.dwControlID, mute_.dwControlID);

  for (uint32_t missing : {kLineIn, kMicrophone}) {
    platform::MixerLine line{};
    line.dwComponentType = missing;
    EXPECT_EQ(mixer_.GetLineInfo(0, &line), platform::MIXERR_INVALLINE) << missing;
  }
  // What is not there is refused, never handed out.
  platform::MixerControl control{};
  EXPECT_EQ(mixer_.GetLineControl(0, 0x4242u, kVolume, &control), platform::MIXERR_INVALLINE);
  EXPECT_NE(mixer_.GetLineControl(0, line_.dwLineID, 0x12345678u, &control), 0u);
  uint32_t value = 7;
  EXPECT_EQ(mixer_.GetControlDetails(0, 0x4242u, 1, &value), platform::MIXERR_INVALCONTROL);
  EXPECT_EQ(mixer_.SetControlDetails(0, 0x4242u, 1, &value), platform::MIXERR_INVALCONTROL);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(mixer_.GetLineInfo(0, nullptr), platform::MMSYSERR_INVALPARAM);
  EXPECT_EQ(mixer_.GetControlDetails(0, volume_.dwControlID, 1, nullptr),
            platform::MMSYSERR_INVALPARAM);
}

TEST_F(WinmmMixer, SpeakerVolumeAndMuteAreSetAndReadBack) {
  for (uint32_t level : {20000u, 45000u}) {
    ASSERT_EQ(mixer_.SetControlDetails(0, volume_.dwControlID, 1, &level), 0u);
    uint32_t back = 0;
    ASSERT_EQ(mixer_.GetControlDetails(0, volume_.dwControlID, 1, &back), 0u);
    EXPECT_NEAR(static_cast<double>(back), level, 2) << "the sound server's steps";
  }
  for (uint32_t on : {1u, 0u}) {
    ASSERT_EQ(mixer_.SetControlDetails(0, mute_.dwControlID, 1, &on), 0u);
    uint32_t back = 9;
    ASSERT_EQ(mixer_.GetControlDetails(0, mute_.dwControlID, 1, &back), 0u);
    EXPECT_EQ(back, on);
  }

  // The same through the meter's mixer functions on the installed backend.
  winmm::Backend backend;
  platform::ScopedServices installed(backend.Services());
  EXPECT_TRUE(HasMute(kSpeakers));
  EXPECT_FALSE(HasMute(kLineIn));
  EXPECT_TRUE(LineIsStereo(kSpeakers));
  ASSERT_TRUE(SetMute(kSpeakers, true));
  bool muted = false;
  ASSERT_TRUE(GetMute(kSpeakers, muted));
  EXPECT_TRUE(muted);
  ASSERT_TRUE(SetVolume(kSpeakers, 30000, 30000));
  uint16_t left = 0, right = 0;
  ASSERT_TRUE(GetVolume(kSpeakers, left, right));
  EXPECT_NEAR(left, 30000, 2);
  SaveMixerState();
  EXPECT_TRUE(SavedDestinationLines[kSpeakers].Present);
  EXPECT_TRUE(SavedDestinationLines[kSpeakers].Muted);
  EXPECT_FALSE(SavedSourceLines[kLineIn - 0x1000].Present);
}

// The meter on wine's mixer: the device check stops at the missing line
// input, and closing gives the speakers' volume and switch back.
TEST_F(WinmmMixer, MeterWithoutALineInputSaysSoAndGivesTheMixerBack) {
  const uint32_t level = 41000, unmuted = 0;
  ASSERT_EQ(mixer_.SetControlDetails(0, volume_.dwControlID, 1, &level), 0u);
  ASSERT_EQ(mixer_.SetControlDetails(0, mute_.dwControlID, 1, &unmuted), 0u);
  uint32_t volumeSet = 0;
  ASSERT_EQ(mixer_.GetControlDetails(0, volume_.dwControlID, 1, &volumeSet), 0u);

  const std::filesystem::path dir = MakeTempDir("zintra-winmm-meter-");
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    winmm::Backend backend;
    platform::ScopedServices installed(backend.Services());
    TMainForm form;
    form.FormActivate();
    EXPECT_EQ(form.Controls().InfoLabel.Caption, "soundcard error :");
    EXPECT_EQ(form.Controls().ExtraLabel.Caption, "no line in detected");
    EXPECT_EQ(form.State().SoundcardOk, 0);
    EXPECT_EQ(form.WaveIn(), nullptr) << "the capture is given up";
    EXPECT_TRUE(form.MixerChanged());
    form.FormClose();
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);

  uint32_t volume = 0, mute = 9;
  ASSERT_EQ(mixer_.GetControlDetails(0, volume_.dwControlID, 1, &volume), 0u);
  ASSERT_EQ(mixer_.GetControlDetails(0, mute_.dwControlID, 1, &mute), 0u);
  EXPECT_NEAR(static_cast<double>(volume), volumeSet, 2) << "the sound server's steps";
  EXPECT_EQ(mute, unmuted);
}

// The meter on the card: wine's default recording device records two
// channels, so there is a line input; the preparation opens the speakers and
// leaves the recording endpoint as it was; closing gives the speakers back.
TEST_F(WinmmMixer, TheCardFindsTheLineInputInTheRecordingDevice) {
  const uint32_t level = 39000, muted = 1;
  ASSERT_EQ(mixer_.SetControlDetails(0, volume_.dwControlID, 1, &level), 0u);
  ASSERT_EQ(mixer_.SetControlDetails(0, mute_.dwControlID, 1, &muted), 0u);
  uint32_t volumeSet = 0;
  ASSERT_EQ(mixer_.GetControlDetails(0, volume_.dwControlID, 1, &volumeSet), 0u);

  const std::filesystem::path dir = MakeTempDir("zintra-winmm-card-");
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    winmm::Card card;
    const winmm::EndpointFacts& facts = card.Facts();
    EXPECT_EQ(facts.recordingChannels, 2u) << card.RecordingFailure();
    EXPECT_TRUE(facts.playbackOpens) << card.PlaybackFailure();
    EXPECT_NE(facts.playbackMixer, winmm::kNoMixer);
    EXPECT_NE(facts.recordingMixer, winmm::kNoMixer);
    EXPECT_NE(facts.playbackMixer, facts.recordingMixer) << "one mixer per endpoint";
    EXPECT_EQ(facts.playbackMixer, 0u) << "the speakers tested above are the default output's";
    EXPECT_FALSE(card.RecordingName().empty());

    platform::ScopedServices installed(card.Services());
    uint32_t recordingMute = 9;
    platform::MixerControl recordingMuteControl{};
    platform::MixerLine recordingLine{};
    recordingLine.dwComponentType = platform::MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    ASSERT_EQ(mixer_.GetLineInfo(facts.recordingMixer, &recordingLine), 0u);
    ASSERT_EQ(mixer_.GetLineControl(facts.recordingMixer, recordingLine.dwLineID, kMute,
                                    &recordingMuteControl),
              0u);
    uint32_t recordingMuteBefore = 9;
    ASSERT_EQ(mixer_.GetControlDetails(facts.recordingMixer, recordingMuteControl.dwControlID, 1,
                                       &recordingMuteBefore),
              0u);
    {
      TMainForm form;
      form.FormActivate();
      EXPECT_EQ(form.State().SoundcardOk, 1) << form.Controls().ExtraLabel.Caption;
      EXPECT_NE(form.Controls().ExtraLabel.Caption, texts::kNoLineIn);
      EXPECT_TRUE(LineIsStereo(kLineIn));
      uint32_t speakersMute = 9;
      ASSERT_EQ(mixer_.GetControlDetails(0, mute_.dwControlID, 1, &speakersMute), 0u);
      EXPECT_EQ(speakersMute, 0u) << "the speakers sound while the meter runs";
      ASSERT_EQ(mixer_.GetControlDetails(facts.recordingMixer, recordingMuteControl.dwControlID, 1,
                                         &recordingMute),
                0u);
      EXPECT_EQ(recordingMute, recordingMuteBefore)
          << "the recording endpoint is the line input: its switch is left alone";
      form.FormClose();
    }
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);

  uint32_t volume = 0, mute = 9;
  ASSERT_EQ(mixer_.GetControlDetails(0, volume_.dwControlID, 1, &volume), 0u);
  ASSERT_EQ(mixer_.GetControlDetails(0, mute_.dwControlID, 1, &mute), 0u);
  EXPECT_NEAR(static_cast<double>(volume), volumeSet, 2) << "the sound server's steps";
  EXPECT_NE(mute, 0u) << "muted again (the meter writes a switch's on as all bits set)";
}

}  // namespace
