#pragma once
// The mixer as the start-up checks see it on ALSA: the PCMs are the truth
// about what the card can play and record, the card's mixer (if one can be
// opened) only says what can be muted and turned up.
//
//   speakers (DST_SPEAKERS)  the mixer's speaker line (Master, Speaker,
//                            Headphone, Front); else its "PCM" line, which is
//                            then the card's one output volume (no wave-out
//                            line of its own); else, when the playback PCM
//                            opens, a line with a mute switch that reads as
//                            sounding and whose writes change nothing; else none.
//   line in (SRC_LINE)       present when the capture PCM records at all, with
//                            as many channels as it records (2: stereo),
//                            whatever the mixer calls its capture controls.
//                            Its mute and volume are the mixer's "Line"
//                            playback controls when it has them; else a
//                            monitoring mute that reads as muted and whose
//                            writes change nothing.
//   every other line         the mixer's, as AlsaMixer maps it; none without a mixer.
// No capture control is ever written (AlsaMixer never does).

#include <cstdint>

#include "platform/Mixer.h"

namespace alsa {

struct CardFacts {
  bool playbackOpens = false;
  uint32_t captureChannels = 0;  // the most the capture PCM records; 0: it does not open
};

class CardMixer final : public platform::MixerDevice {
 public:
  // `mixer` may be null (no mixer could be opened); it must outlive this object.
  CardMixer(platform::MixerDevice* mixer, CardFacts facts) : mixer_(mixer), facts_(facts) {}

  platform::MMRESULT GetLineInfo(uint32_t mixerId, platform::MixerLine* line) override;
  platform::MMRESULT GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                    platform::MixerControl* control) override;
  platform::MMRESULT GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       uint32_t* values) override;
  platform::MMRESULT SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       const uint32_t* values) override;

 private:
  platform::MMRESULT Inner(uint32_t type, platform::MixerLine* line);

  platform::MixerDevice* mixer_;
  CardFacts facts_;
};

}  // namespace alsa
