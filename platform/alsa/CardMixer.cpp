/*
 * Answers mixer calls by joining an inner mixer device with fixed facts about what the card plays
 * and records. GetLineInfo decides whether a line comes from the inner mixer or is made up here,
 * and the line id carries that choice onward. GetLineControl, GetControlDetails and
 * SetControlDetails then test just the kVirtual bit, so no record of earlier calls is kept. Ids
 * without the bit go to the inner mixer unchanged.
 */
#include "platform/alsa/CardMixer.h"

#include <cstring>

namespace alsa {
namespace {

using platform::MMRESULT;

constexpr uint32_t kSpeakers = platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr uint32_t kLineIn = platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kWaveOut = platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;

// Lines and controls of our own carry this bit; the mixer's ids never do.
constexpr uint32_t kVirtual = 0x80000000u;
constexpr uint32_t VirtualMute(uint32_t line) {
  return kVirtual | (line << 2) | 1u;
}

// strncpy leaves no terminator when the text fills its limit, so the last byte is set by hand;
// longer text is cut to 63 characters.
void Name(const char* text, char (&out)[64]) {
  std::strncpy(out, text, sizeof out - 1);
  out[sizeof out - 1] = '\0';
}

}  // namespace

// `line` is written only on success, so a caller can try a second type with the same variable. A
// null mixer_ gives the same answer as a mixer that lacks the line, which lets GetLineInfo make up
// lines without a mixer.
MMRESULT CardMixer::Inner(uint32_t type, platform::MixerLine* line) {
  if (mixer_ == nullptr) return platform::MIXERR_INVALLINE;
  platform::MixerLine l{};
  l.dwComponentType = type;
  const MMRESULT r = mixer_->GetLineInfo(0, &l);
  if (r == platform::MMSYSERR_NOERROR) *line = l;
  return r;
}

MMRESULT CardMixer::GetLineInfo(uint32_t mixerId, platform::MixerLine* line) {
  if (line == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  const uint32_t type = line->dwComponentType;
  platform::MixerLine found{};
  // A line of our own stands in only for one the mixer does not have, not for
  // one it cannot answer about (a sound server gone): writes to it would be
  // taken for writes that reached the mixer.
  if (type == kSpeakers) {
    const MMRESULT speakers = Inner(kSpeakers, &found);
    const MMRESULT waveOut =
        speakers == platform::MMSYSERR_NOERROR ? speakers : Inner(kWaveOut, &found);
    if (speakers == platform::MMSYSERR_NOERROR || waveOut == platform::MMSYSERR_NOERROR) {
      // The wave-out line may be the one that answered, so the type is set back to the one asked
      // for. The line id stays the mixer's, and later calls reach its real controls.
      found.dwComponentType = type;
      *line = found;
      return platform::MMSYSERR_NOERROR;
    }
    if (speakers != platform::MIXERR_INVALLINE) return speakers;
    if (waveOut != platform::MIXERR_INVALLINE) return waveOut;
    if (!facts_.playbackOpens) return platform::MIXERR_INVALLINE;
    line->dwLineID = kVirtual | type;
    line->cChannels = 2;
    line->cControls = 1;
    Name("Playback", line->szName);
    return platform::MMSYSERR_NOERROR;
  }
  if (type == kWaveOut) {
    platform::MixerLine speakers{};
    // A card whose only output control is "PCM" has it as its speakers.
    if (Inner(kSpeakers, &speakers) != platform::MMSYSERR_NOERROR) {
      return platform::MIXERR_INVALLINE;
    }
  }
  if (type == kLineIn) {
    // Checked before the mixer is asked: a card that records nothing has no line input, even if
    // its mixer has a "Line" control.
    if (facts_.captureChannels == 0) return platform::MIXERR_INVALLINE;
    const MMRESULT lineIn = Inner(kLineIn, &found);
    if (lineIn == platform::MMSYSERR_NOERROR) {
      found.dwComponentType = type;
      found.cChannels = facts_.captureChannels;
      *line = found;
      return platform::MMSYSERR_NOERROR;
    }
    if (lineIn != platform::MIXERR_INVALLINE) return lineIn;
    line->dwLineID = kVirtual | type;
    line->cChannels = facts_.captureChannels;
    line->cControls = 1;
    Name("Capture", line->szName);
    return platform::MMSYSERR_NOERROR;
  }
  if (mixer_ == nullptr) return platform::MIXERR_INVALLINE;
  return mixer_->GetLineInfo(mixerId, line);
}

MMRESULT CardMixer::GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                   platform::MixerControl* control) {
  if (control == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if ((lineId & kVirtual) != 0) {
    if (controlType != platform::MIXERCONTROL_CONTROLTYPE_MUTE) {
      return platform::MIXERR_INVALCONTROL;
    }
    std::memset(control, 0, sizeof *control);
    control->dwControlID = VirtualMute(lineId & ~kVirtual);
    control->dwControlType = controlType;
    control->fdwControl = platform::MIXERCONTROL_CONTROLF_UNIFORM;
    control->dwMaximum = 1;
    Name("Mute (nothing to switch)", control->szName);
    return platform::MMSYSERR_NOERROR;
  }
  if (mixer_ == nullptr) return platform::MIXERR_INVALLINE;
  return mixer_->GetLineControl(mixerId, lineId, controlType, control);
}

MMRESULT CardMixer::GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                      uint32_t* values) {
  if (values == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if ((controlId & kVirtual) != 0) {
    // The control is declared uniform, so it has one value for all channels.
    if (channels != 1) return platform::MMSYSERR_INVALPARAM;
    // The output sounds; the line input is not monitored.
    values[0] = ((controlId & ~kVirtual) >> 2) == kLineIn ? 1u : 0u;
    return platform::MMSYSERR_NOERROR;
  }
  if (mixer_ == nullptr) return platform::MIXERR_INVALCONTROL;
  return mixer_->GetControlDetails(mixerId, controlId, channels, values);
}

MMRESULT CardMixer::SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                      const uint32_t* values) {
  if (values == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if ((controlId & kVirtual) != 0) {
    // The write is accepted and dropped; a later read still gives the line's fixed value.
    return channels == 1 ? platform::MMSYSERR_NOERROR : platform::MMSYSERR_INVALPARAM;
  }
  if (mixer_ == nullptr) return platform::MIXERR_INVALCONTROL;
  return mixer_->SetControlDetails(mixerId, controlId, channels, values);
}

}  // namespace alsa
