// The start-up checks' view of an ALSA card: the bench's control plugin laid
// out like several cards, through real alsa-lib and the ALSA mixer, with the
// PCMs' facts deciding what plays and records.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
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
  // Another handle on the same control device, as another program would have.
  snd_ctl_t* OpenControl() {
    snd_ctl_t* ctl = nullptr;
    if (!loaded_ || snd_ctl_open_lconf(&ctl, "card", 0, config_) < 0) return nullptr;
    return ctl;
  }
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

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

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

// A program waiting in poll() hears of a change another program made, and
// reads it as an event of that control.
TEST(BenchControlDevice, AnnouncesChangesMadeByOthers) {
  LaidOutCard card("typical");
  snd_ctl_t* watcher = card.OpenControl();
  snd_ctl_t* writer = card.OpenControl();
  ASSERT_NE(watcher, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(snd_ctl_subscribe_events(watcher, 1), 0);
  const auto waitForEvent = [&](int ms) {
    pollfd fds[4];
    const int n = snd_ctl_poll_descriptors(watcher, fds, 4);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (::poll(fds, static_cast<nfds_t>(n), ms) <= 0) continue;
      unsigned short revents = 0;
      snd_ctl_poll_descriptors_revents(watcher, fds, static_cast<unsigned>(n), &revents);
      if (revents & POLLIN) return true;
    }
    return false;
  };
  EXPECT_FALSE(waitForEvent(300));  // nothing changed: the timer's wakeups are not events

  snd_ctl_elem_value_t* value = nullptr;
  snd_ctl_elem_value_alloca(&value);
  snd_ctl_elem_value_set_interface(value, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_value_set_name(value, "Bench Component");
  snd_ctl_elem_value_set_enumerated(value, 0, 1);  // "short"
  ASSERT_GE(snd_ctl_elem_write(writer, value), 0);
  ASSERT_TRUE(waitForEvent(2000));
  snd_ctl_event_t* event = nullptr;
  snd_ctl_event_alloca(&event);
  ASSERT_EQ(snd_ctl_read(watcher, event), 1);
  EXPECT_STREQ(snd_ctl_event_elem_get_name(event), "Bench Component");
  EXPECT_TRUE(snd_ctl_event_elem_get_mask(event) & SND_CTL_EVENT_MASK_VALUE);
  EXPECT_FALSE(waitForEvent(300));  // told once

  // The text control reads the part that was chosen by name.
  snd_ctl_elem_value_set_name(value, "Bench Component Text");
  ASSERT_GE(snd_ctl_elem_read(watcher, value), 0);
  EXPECT_STREQ(static_cast<const char*>(snd_ctl_elem_value_get_bytes(value)), "short");
  snd_ctl_close(writer);
  snd_ctl_close(watcher);
}

}  // namespace
