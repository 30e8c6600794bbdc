/*
 * Presents the mixers of two endpoints as one mixer with id 0, offering a speakers line and a line
 * input. GetLineInfo hands out line ids, GetLineControl turns those into control ids, and the two
 * details calls route by the top bits of a control id. An id with kVirtual is answered here, one
 * with kRecording goes to the recording mixer without that bit, and an untagged one goes to the
 * playback mixer unchanged. The facts given at construction decide which lines exist, and no call
 * here changes them.
 */
#include "platform/winmm/EndpointMixer.h"

#include <cstring>
#include <span>

namespace winmm {
namespace {

using platform::MMRESULT;

constexpr uint32_t kSpeakers = platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr uint32_t kLineIn = platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kMute = platform::MIXERCONTROL_CONTROLTYPE_MUTE;
constexpr uint32_t kVolume = platform::MIXERCONTROL_CONTROLTYPE_VOLUME;

// What a playback endpoint's destination is called depends on its form:
// speakers, headphones, a digital or a line output.
constexpr uint32_t kPlaybackDestinations[] = {
    kSpeakers,
    platform::MIXERLINE_COMPONENTTYPE_DST_HEADPHONES,
    platform::MIXERLINE_COMPONENTTYPE_DST_DIGITAL,
    platform::MIXERLINE_COMPONENTTYPE_DST_LINE,
    platform::MIXERLINE_COMPONENTTYPE_DST_UNDEFINED,
};
// A recording endpoint's one source, by what it is plugged into.
constexpr uint32_t kRecordingSources[] = {
    platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
    kLineIn,
    platform::MIXERLINE_COMPONENTTYPE_SRC_ANALOG,
    platform::MIXERLINE_COMPONENTTYPE_SRC_DIGITAL,
    platform::MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY,
    platform::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED,
};
constexpr uint32_t kRecordingDestinations[] = {
    platform::MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
    platform::MIXERLINE_COMPONENTTYPE_DST_VOICEIN,
};

// Lines of our own. winmm numbers destinations from 0xFFFF0000 up and
// sources from 0 up: these are neither.
constexpr uint32_t kLineInLine = 0xFFFFFE00u | (kLineIn & 0xFFu);
constexpr uint32_t kSpeakersLine = 0xFFFFFE00u | kSpeakers;

// Controls of our own carry the top bit, the recording endpoint's the next;
// winmm's control ids are small numbers and carry neither.
constexpr uint32_t kVirtual = 0x80000000u;
constexpr uint32_t kRecording = 0x40000000u;
// An id from a real mixer that already has one of these bits would be routed to the wrong place
// later, so RecordingVolume and GetLineControl refuse it.
constexpr uint32_t kTags = kVirtual | kRecording;
// The type sits above the two low bits, so each type gets its own id: type 4 gives 0x80000011. A
// type of 0x10000000 or more would reach the tag bits.
constexpr uint32_t VirtualMute(uint32_t type) {
  return kVirtual | (type << 2) | 1u;
}

void Name(const char* text, char (&out)[64]) {
  // At most 63 characters are copied, which leaves room for the end mark; a longer name is cut.
  const size_t n = strnlen(text, sizeof out - 1);
  std::memmove(out, text, n);
  out[n] = '\0';
}

}  // namespace

MMRESULT EndpointMixer::FindLine(uint32_t mixerId, std::span<const uint32_t> types,
                                 platform::MixerLine* line) {
  if (mixerId == kNoMixer) return platform::MIXERR_INVALLINE;
  MMRESULT r = platform::MIXERR_INVALLINE;
  // The order of the types is the order of preference: the first one the mixer knows wins.
  for (const uint32_t type : types) {
    // Each try starts from a cleared line, so nothing from a failed query reaches the next, and
    // the caller's line is written only on success.
    platform::MixerLine l{};
    l.dwComponentType = type;
    r = mixers_->GetLineInfo(mixerId, &l);
    if (r == platform::MMSYSERR_NOERROR) {
      *line = l;
      return r;
    }
  }
  // The error of the last type tried stands for the whole search.
  return r;
}

MMRESULT EndpointMixer::RecordingVolume(platform::MixerControl* control) {
  platform::MixerLine line{};
  const uint32_t mixer = facts_.recordingMixer;
  // The source's own volume first, then the whole endpoint's.
  for (const std::span<const uint32_t> types :
       {std::span<const uint32_t>(kRecordingSources),
        std::span<const uint32_t>(kRecordingDestinations)}) {
    // A missing line or a line without a volume moves on to the next group; only when both groups
    // fail is there no control.
    if (FindLine(mixer, types, &line) != platform::MMSYSERR_NOERROR) continue;
    platform::MixerControl c{};
    if (mixers_->GetLineControl(mixer, line.dwLineID, kVolume, &c) != platform::MMSYSERR_NOERROR ||
        (c.dwControlID & kTags) != 0) {
      continue;
    }
    // The tag lets the details calls find the recording mixer again: id 5 goes out as 0x40000005
    // and comes back to the device as 5.
    c.dwControlID |= kRecording;
    *control = c;
    return platform::MMSYSERR_NOERROR;
  }
  return platform::MIXERR_INVALCONTROL;
}

MMRESULT EndpointMixer::GetLineInfo(uint32_t mixerId, platform::MixerLine* line) {
  if (line == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  // The caller's line is both question and answer, so the type is read before anything is written
  // to it.
  const uint32_t type = line->dwComponentType;
  if (type == kSpeakers) {
    platform::MixerLine found{};
    if (FindLine(facts_.playbackMixer, kPlaybackDestinations, &found) ==
        platform::MMSYSERR_NOERROR) {
      // Headphones or a digital output may have been found, but the caller asked for speakers and
      // gets that type back. The line id stays the real one, so its controls are looked up on the
      // playback mixer.
      found.dwComponentType = type;
      *line = found;
      return platform::MMSYSERR_NOERROR;
    }
    // With no destination found, a line is made up only if the device opens. It has one control,
    // the mute that GetLineControl makes up for it.
    if (!facts_.playbackOpens) return platform::MIXERR_INVALLINE;
    line->dwLineID = kSpeakersLine;
    line->cChannels = 2;
    line->cControls = 1;
    Name("Playback", line->szName);
    return platform::MMSYSERR_NOERROR;
  }
  if (type == kLineIn) {
    // Recording ability alone decides whether the line input exists; a missing mixer or source
    // only costs it the volume or the name.
    if (facts_.recordingChannels == 0) return platform::MIXERR_INVALLINE;
    platform::MixerLine source{};
    const bool named =
        FindLine(facts_.recordingMixer, kRecordingSources, &source) == platform::MMSYSERR_NOERROR;
    platform::MixerControl volume{};
    line->dwLineID = kLineInLine;
    line->cChannels = facts_.recordingChannels;
    // The made-up mute is counted in both cases, the volume only when RecordingVolume finds one.
    line->cControls = RecordingVolume(&volume) == platform::MMSYSERR_NOERROR ? 2 : 1;
    Name(named && source.szName[0] != '\0' ? source.szName : "Recording", line->szName);
    return platform::MMSYSERR_NOERROR;
  }
  // Speakers were handled above, so any other type below the first source type is a destination
  // this mixer does not offer.
  if (type < platform::MIXERLINE_COMPONENTTYPE_SRC_FIRST || facts_.playbackMixer == kNoMixer) {
    return platform::MIXERR_INVALLINE;
  }
  return mixers_->GetLineInfo(facts_.playbackMixer, line);
}

MMRESULT EndpointMixer::GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                       platform::MixerControl* control) {
  if (control == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if (lineId == kLineInLine || lineId == kSpeakersLine) {
    // Only the line input has a volume among the made-up lines, and its control belongs to the
    // recording endpoint. The made-up speakers line has nothing but the mute.
    if (lineId == kLineInLine && controlType == kVolume) return RecordingVolume(control);
    if (controlType != kMute) return platform::MIXERR_INVALCONTROL;
    std::memset(control, 0, sizeof *control);
    control->dwControlID = VirtualMute(lineId == kLineInLine ? kLineIn : kSpeakers);
    control->dwControlType = controlType;
    // Uniform means one value for all channels, which is why the details calls accept only a
    // channel count of 1 for this control.
    control->fdwControl = platform::MIXERCONTROL_CONTROLF_UNIFORM;
    control->dwMaximum = 1;
    Name("Mute (nothing to switch)", control->szName);
    return platform::MMSYSERR_NOERROR;
  }
  if (facts_.playbackMixer == kNoMixer) return platform::MIXERR_INVALLINE;
  // A local control takes the answer, so the caller's stays untouched when the query fails or the
  // id is refused.
  platform::MixerControl c{};
  const MMRESULT r = mixers_->GetLineControl(facts_.playbackMixer, lineId, controlType, &c);
  if (r != platform::MMSYSERR_NOERROR) return r;
  if ((c.dwControlID & kTags) != 0) return platform::MIXERR_INVALCONTROL;  // not ours to route
  *control = c;
  return platform::MMSYSERR_NOERROR;
}

MMRESULT EndpointMixer::GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                          uint32_t* values) {
  if (values == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  // This test comes first because made-up controls need no device and must work even when both
  // mixers are missing.
  if ((controlId & kVirtual) != 0) {
    if (channels != 1) return platform::MMSYSERR_INVALPARAM;
    // The output sounds; the line input is not monitored.
    values[0] = controlId == VirtualMute(kLineIn) ? 1u : 0u;
    return platform::MMSYSERR_NOERROR;
  }
  if ((controlId & kRecording) != 0) {
    if (facts_.recordingMixer == kNoMixer) return platform::MIXERR_INVALCONTROL;
    // The device knows its control only by the id without the tag.
    return mixers_->GetControlDetails(facts_.recordingMixer, controlId & ~kRecording, channels,
                                      values);
  }
  if (facts_.playbackMixer == kNoMixer) return platform::MIXERR_INVALCONTROL;
  return mixers_->GetControlDetails(facts_.playbackMixer, controlId, channels, values);
}

MMRESULT EndpointMixer::SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                          const uint32_t* values) {
  if (values == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if ((controlId & kVirtual) != 0) {
    // The write is accepted and dropped: a later read gives the same fixed value, whatever was
    // set.
    return channels == 1 ? platform::MMSYSERR_NOERROR : platform::MMSYSERR_INVALPARAM;
  }
  if ((controlId & kRecording) != 0) {
    if (facts_.recordingMixer == kNoMixer) return platform::MIXERR_INVALCONTROL;
    return mixers_->SetControlDetails(facts_.recordingMixer, controlId & ~kRecording, channels,
                                      values);
  }
  if (facts_.playbackMixer == kNoMixer) return platform::MIXERR_INVALCONTROL;
  return mixers_->SetControlDetails(facts_.playbackMixer, controlId, channels, values);
}

}  // namespace winmm
