#pragma once
// The mixer as the start-up checks see it on Windows. Since Vista every audio
// endpoint has a mixer of its own: a playback endpoint's has its speakers (or
// headphones, or digital output) destination with the wave-out source, a
// recording endpoint's a wave-in destination with one source, usually called
// a microphone. No mixer has a line input. So the line input is judged by what
// the recording device can record, as on Linux:
//
//   speakers (DST_SPEAKERS)  the playback endpoint's destination; else, when the
//                            playback device opens, a line with a mute switch
//                            that reads as sounding and whose writes change
//                            nothing; else none.
//   line in (SRC_LINE)       present when the recording device records 16-bit
//                            at 44100 Hz, with as many channels as it records
//                            (2: stereo). Its volume is the recording endpoint's
//                            (its source's volume control, else its
//                            destination's); its mute is a monitoring mute that
//                            reads as muted and whose writes change nothing, for
//                            muting the recording endpoint would silence the line.
//   every other source       the playback endpoint's (its wave-out line).
//   other destinations       none.
// The recording endpoint is reached through the line input only: the meter
// mutes every line it finds, and a microphone there is the line input itself.
//
// Mixer ids are winmm's; the object is mixer 0 of the meter.

#include <cstdint>
#include <span>

#include "platform/Mixer.h"

namespace winmm {

inline constexpr uint32_t kNoMixer = 0xFFFFFFFFu;

struct EndpointFacts {
  uint32_t playbackMixer = kNoMixer;   // the mixer of the playback device
  uint32_t recordingMixer = kNoMixer;  // the mixer of the recording device
  bool playbackOpens = false;
  uint32_t recordingChannels = 0;  // 2 or 1 at 44100 Hz 16-bit; 0: it does not record
};

class EndpointMixer final : public platform::MixerDevice {
 public:
  // `mixers` addresses winmm's mixers by id; it must outlive this object.
  EndpointMixer(platform::MixerDevice* mixers, EndpointFacts facts)
      : mixers_(mixers), facts_(facts) {}

  platform::MMRESULT GetLineInfo(uint32_t mixerId, platform::MixerLine* line) override;
  platform::MMRESULT GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                    platform::MixerControl* control) override;
  platform::MMRESULT GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       uint32_t* values) override;
  platform::MMRESULT SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       const uint32_t* values) override;

  const EndpointFacts& Facts() const { return facts_; }

 private:
  // The first line of one of `types` on mixer `mixerId`.
  platform::MMRESULT FindLine(uint32_t mixerId, std::span<const uint32_t> types,
                              platform::MixerLine* line);
  // The recording endpoint's volume control, as the line input's.
  platform::MMRESULT RecordingVolume(platform::MixerControl* control);

  platform::MixerDevice* mixers_;
  EndpointFacts facts_;
};

}  // namespace winmm
