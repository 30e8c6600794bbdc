// The start-up checks' view of an ALSA card: the bench's control plugin laid
// out like several cards, through real alsa-lib and the ALSA mixer, with the
// PCMs' facts deciding what plays and records.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "mixer/SoundcardUnit.h"
#include "platform/Services.h"
#include "platform/alsa/AlsaMixer.h"
#include "platform/alsa/CardMixer.h"

namespace {

using platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
using platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
using platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
using platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;

// The bench's control device with `layout`, on a key of this process alone.
class LaidOutCard {
 public:
  explicit LaidOutCard(const std::string& layout) {
    const std::string text = "<" + std::string(ZINTRA_BENCH_ASOUNDRC) +
                             ">\nctl.card { type zintrabench card \"cardmixer-" +
                             std::to_string(::getpid()) + "-" + layout + "\" mixer \"" + layout +
                             "\" }\n";
    snd_input_t* in = nullptr;
    if (snd_config_top(&config_) == 0 &&
        snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())) == 0) {
      loaded_ = snd_config_load(config_, in) == 0;
      snd_input_close(in);
    }
  }
  ~LaidOutCard() {
    mixer_.Close();
    if (config_ != nullptr) snd_config_delete(config_);
  }
  bool Open() { return loaded_ && mixer_.Open("card", config_) == platform::MMSYSERR_NOERROR; }
  alsa::AlsaMixer& Mixer() { return mixer_; }

 private:
  snd_config_t* config_ = nullptr;
  bool loaded_ = false;
  alsa::AlsaMixer mixer_;
};

struct Seen {
  std::string speakers;  // the line's name, "" when absent
  bool waveOut;
  bool lineIn;
  uint32_t lineChannels;
  bool microphone;
};

Seen Look(platform::MixerDevice& m) {
  const auto name = [&](uint32_t type) {
    platform::MixerLine l{};
    l.dwComponentType = type;
    return m.GetLineInfo(0, &l) == platform::MMSYSERR_NOERROR ? std::string(l.szName)
                                                              : std::string();
  };
  platform::MixerLine line{};
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_LINE;
  const bool lineIn = m.GetLineInfo(0, &line) == platform::MMSYSERR_NOERROR;
  return {name(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS),
          !name(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT).empty(), lineIn, lineIn ? line.cChannels : 0,
          !name(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE).empty()};
}

struct Case {
  const char* name;
  const char* layout;  // "" : no mixer
  alsa::CardFacts facts;
  Seen expected;
};

class CardMapping : public ::testing::TestWithParam<Case> {};

TEST_P(CardMapping, PcmsDecideWhatPlaysAndRecords) {
  const Case& c = GetParam();
  std::unique_ptr<LaidOutCard> card;
  platform::MixerDevice* inner = nullptr;
  if (c.layout[0] != '\0') {
    card = std::make_unique<LaidOutCard>(c.layout);
    ASSERT_TRUE(card->Open());
    inner = &card->Mixer();
  }
  alsa::CardMixer mixer(inner, c.facts);
  const Seen seen = Look(mixer);
  EXPECT_EQ(seen.speakers, c.expected.speakers);
  EXPECT_EQ(seen.waveOut, c.expected.waveOut);
  EXPECT_EQ(seen.lineIn, c.expected.lineIn);
  EXPECT_EQ(seen.lineChannels, c.expected.lineChannels);
  EXPECT_EQ(seen.microphone, c.expected.microphone);

  // Through the mixer functions of the start-up: a speaker output and a line
  // input with a mute switch wherever the PCMs play and record.
  platform::Services services{};
  services.mixer = &mixer;
  platform::ScopedServices installed(services);
  EXPECT_EQ(HasMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), !c.expected.speakers.empty());
  EXPECT_EQ(HasMute(MIXERLINE_COMPONENTTYPE_SRC_LINE), c.expected.lineIn);
  EXPECT_EQ(LineIsStereo(MIXERLINE_COMPONENTTYPE_SRC_LINE), c.expected.lineChannels >= 2);
}

constexpr alsa::CardFacts kStereoCard{true, 2};

INSTANTIATE_TEST_SUITE_P(
    Table, CardMapping,
    ::testing::Values(
        Case{"Typical", "typical", kStereoCard, {"Master", true, true, 2, true}},
        // No "Line": the capture PCM records 2 channels, so the line input is there.
        // Only "PCM": it is the speakers and the one output volume.
        Case{"UsbPcmOnly", "usb", kStereoCard, {"PCM", false, true, 2, false}},
        Case{"UsbSpeakerAndMic", "speaker-mic", kStereoCard, {"Speaker", false, true, 2, true}},
        Case{"NoMixer", "", kStereoCard, {"Playback", false, true, 2, false}},
        Case{"MonoCapture", "typical", alsa::CardFacts{true, 1}, {"Master", true, true, 1, true}},
        Case{"NoCapture", "usb", alsa::CardFacts{true, 0}, {"PCM", false, false, 0, false}},
        Case{"NothingOpens", "", alsa::CardFacts{false, 0}, {"", false, false, 0, false}}),
    [](const auto& p) { return std::string(p.param.name); });

// Without a mixer the switches of the start-up change nothing and read as the
// start-up leaves them: the output sounds, the line input is not monitored.
TEST(CardMapping, LinesWithoutControlsTakeWritesAndChangeNothing) {
  alsa::CardMixer mixer(nullptr, kStereoCard);
  platform::Services services{};
  services.mixer = &mixer;
  platform::ScopedServices installed(services);
  bool muted = true;
  ASSERT_TRUE(SetMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, true));
  ASSERT_TRUE(GetMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, muted));
  EXPECT_FALSE(muted);
  ASSERT_TRUE(SetMute(MIXERLINE_COMPONENTTYPE_SRC_LINE, false));
  ASSERT_TRUE(GetMute(MIXERLINE_COMPONENTTYPE_SRC_LINE, muted));
  EXPECT_TRUE(muted);
  EXPECT_FALSE(SetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 65535, 0));  // no volume to set
  EXPECT_FALSE(HasMute(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT));
}

// A card with only "PCM": the speaker writes of the start-up reach it.
TEST(CardMapping, TheOnlyOutputVolumeServesAsTheSpeakers) {
  LaidOutCard card("usb");
  ASSERT_TRUE(card.Open());
  alsa::CardMixer mixer(&card.Mixer(), kStereoCard);
  platform::Services services{};
  services.mixer = &mixer;
  platform::ScopedServices installed(services);
  ASSERT_TRUE(SetMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, false));
  ASSERT_TRUE(SetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 65535, 0));
  uint16_t left = 0, right = 1;
  ASSERT_TRUE(GetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, left, right));
  EXPECT_EQ(left, 65535);
  EXPECT_EQ(right, 0);
  platform::MixerLine l{};
  l.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
  ASSERT_EQ(card.Mixer().GetLineInfo(0, &l), platform::MMSYSERR_NOERROR);  // it is the PCM line
}

}  // namespace
