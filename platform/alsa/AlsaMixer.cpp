/*
 * Reads and writes a sound card's mute switches and playback volumes through alsa-lib, and derives
 * the mixer's device name from a capture device's name. A query first passes through Refresh,
 * which handles pending events or reopens the device, and then Resolve, which looks up the element
 * behind a component type afresh. Line ids and control ids are computed from the component type,
 * so no table of handed-out ids exists and ids stay usable after a reopen. Reads leave their raw
 * steps in lastRead_, which later writes consult to land on the same step.
 */
#include "platform/alsa/AlsaMixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace alsa {
namespace {

using platform::MMRESULT;

struct Mapping {
  uint32_t componentType;
  // A row of four names has no terminator; the loop in Resolve then ends with the array itself.
  std::array<const char*, 4> names;  // nullptr-terminated when shorter
};

// The table of the header comment; keep the two in step.
constexpr Mapping kMappings[] = {
    {platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, {"Master", "Speaker", "Headphone", "Front"}},
    {platform::MIXERLINE_COMPONENTTYPE_DST_DIGITAL, {"IEC958"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, {"PCM"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_LINE, {"Line"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, {"Mic"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, {"CD"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, {"Synth"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE, {"Phone"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER, {"PC Speaker", "Beep"}},
    {platform::MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, {"Aux"}},
};

// The kind sits in the two low bits of a control id, so it must stay within 0..3.
constexpr uint32_t kMuteKind = 1;
constexpr uint32_t kVolumeKind = 2;
// Packs the component type above the kind; FindControl takes the two apart again. Type 5 gives 21
// for mute and 22 for volume, and 21 >> 2 is 5, 21 & 3 is 1. The type must fit in 30 bits, or the
// shift drops its top bits.
constexpr uint32_t ControlId(uint32_t type, uint32_t kind) {
  return (type << 2) | kind;
}

constexpr uint32_t kFullVolume = 0xFFFF;

// alsa-lib reports errors as negative errno values, so -19 becomes the base plus 19.
// SetControlDetails relies on these codes lying at or above the base to tell them from refusals of
// the arguments.
MMRESULT Failure(int err) {
  return kAlsaResultBase + static_cast<MMRESULT>(err < 0 ? -err : err);
}

const Mapping* MappingOf(uint32_t componentType) {
  for (const Mapping& m : kMappings) {
    if (m.componentType == componentType) return &m;
  }
  return nullptr;
}

// Returns nullptr when the mixer has no element of that name with index 0. The id lives on this
// function's stack, so nothing has to be freed and the pointer must not leave the function.
snd_mixer_elem_t* FindElement(snd_mixer_t* mixer, const char* name) {
  snd_mixer_selem_id_t* sid = nullptr;
  snd_mixer_selem_id_alloca(&sid);
  snd_mixer_selem_id_set_name(sid, name);
  snd_mixer_selem_id_set_index(sid, 0);
  return snd_mixer_find_selem(mixer, sid);
}

// Playback controls of its own: never one shared with the capture direction.
bool HasPlaybackSwitch(snd_mixer_elem_t* e) {
  return snd_mixer_selem_has_playback_switch(e) && !snd_mixer_selem_has_common_switch(e);
}
bool HasPlaybackVolume(snd_mixer_elem_t* e) {
  return snd_mixer_selem_has_playback_volume(e) && !snd_mixer_selem_has_common_volume(e);
}
// Either control is enough: Resolve uses the answer only as a sign that the input exists, and
// nothing is written through it.
bool HasCaptureControl(snd_mixer_elem_t* e) {
  return snd_mixer_selem_has_capture_volume(e) || snd_mixer_selem_has_capture_switch(e);
}

// Maps a raw step to 0..0xFFFF, rounded to nearest by adding half the span before dividing. With a
// range of 0..87, step 43 gives (43 * 65535 + 43) / 87 = 32391. An empty range gives 0, which also
// avoids dividing by zero; a step outside the range is clamped first.
uint32_t Scale(long raw, long min, long max) {
  if (max <= min) return 0;
  raw = std::clamp(raw, min, max);
  // The span and the product are computed in 64 bits, since long may have only 32 and a wide range
  // times 65535 would overflow it.
  const int64_t span = static_cast<int64_t>(max) - min;
  return static_cast<uint32_t>(((static_cast<int64_t>(raw) - min) * kFullVolume + span / 2) / span);
}

// The inverse of Scale, also rounded to nearest: on 0..87 the value 32391 gives (32391 * 87 +
// 32767) / 65535 = 43 again. Callers keep value at or below kFullVolume, otherwise the result
// would lie above max.
long Unscale(uint32_t value, long min, long max) {
  if (max <= min) return min;
  const int64_t span = static_cast<int64_t>(max) - min;
  return static_cast<long>(min +
                           (static_cast<int64_t>(value) * span + kFullVolume / 2) / kFullVolume);
}

// Copies at most 63 characters into a cleared array, so the text is always terminated and a longer
// name is cut.
void CopyName(std::string_view from, char (&to)[64]) {
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from.data(), std::min(from.size(), sizeof to - 1));
}

// The card text is pasted behind "hw:" into a device name, so characters that have a meaning
// there, such as a comma, an equals sign or a quote, must not get through.
bool SafeCardName(std::string_view card) {
  return !card.empty() && card.size() <= 32 && std::all_of(card.begin(), card.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace

// Returns a name for Open without checking that the card exists. "hw:DEV=0,CARD=1" gives "hw:1":
// the first argument is named and switches off the positional reading, the second supplies the
// card. "hw:DEV=0" names no card and gives "hw", while "hw:" has an empty positional card and
// gives "default".
std::string DefaultMixerName(const std::string& capturePcm) {
  std::string_view s = capturePcm;
  std::string_view args;
  if (s == "hw" || s == "plughw") return "hw";
  if (s.starts_with("hw:")) {
    args = s.substr(3);
  } else if (s.starts_with("plughw:")) {
    args = s.substr(7);
  } else {
    return "default";
  }
  std::string_view card;
  bool positional = true;
  size_t start = 0;
  // Using <= lets an empty argument list run once; after the last argument, start is size + 1 and
  // the loop ends.
  for (bool first = true; start <= args.size(); first = false) {
    const size_t end = std::min(args.find(',', start), args.size());
    std::string_view arg = args.substr(start, end - start);
    // Tested before the general search for '=', which this argument would match as well.
    if (arg.starts_with("CARD=")) {
      card = arg.substr(5);
      break;
    }
    if (arg.find('=') != std::string_view::npos) {
      positional = false;  // named arguments from here on
    } else if (first && positional) {
      card = arg;
      break;
    }
    start = end + 1;
  }
  // A quoted card, as in CARD="USB", loses its quotes here, because SafeCardName would refuse
  // them.
  if (card.size() >= 2 && card.front() == '"' && card.back() == '"') {
    card = card.substr(1, card.size() - 2);
  }
  if (card.empty() && !positional) return "hw";  // named arguments without a card
  if (!SafeCardName(card)) return "default";
  return "hw:" + std::string(card);
}

// What Resolve found for one component type. The element belongs to the open mixer, so a Line must
// not outlive the call that resolved it: a reopen frees the element. At most one of mute and
// monitoringMute is set, and mute or volume implies that playback is not null. The name refers to
// a string literal.
struct AlsaMixer::Line {
  std::string_view name;
  snd_mixer_elem_t* playback = nullptr;  // element carrying the line's playback controls
  bool mute = false;                     // a playback switch
  bool monitoringMute = false;           // line input without a playback switch
  bool volume = false;
  bool uniformVolume = false;
  uint32_t channels = 0;
};

AlsaMixer::~AlsaMixer() {
  Close();
}

// The name and configuration are stored before the attempt, so that after a failed open later
// calls can still try again through Reopen.
MMRESULT AlsaMixer::Open(const std::string& name, snd_config_t* config) {
  Close();
  name_ = name;
  config_ = config;
  return OpenNamed();
}

// Builds the chain control device, hctl, mixer. Each layer takes over the one below, so a failure
// closes just the outermost layer that owns the rest. On failure mixer_ stays null, because
// CloseHandle cleared it first.
MMRESULT AlsaMixer::OpenNamed() {
  CloseHandle();
  snd_ctl_t* ctl = nullptr;
  int err = config_ != nullptr ? snd_ctl_open_lconf(&ctl, name_.c_str(), 0, config_)
                               : snd_ctl_open(&ctl, name_.c_str(), 0);
  if (err < 0) return Failure(err);
  snd_hctl_t* hctl = nullptr;
  if ((err = snd_hctl_open_ctl(&hctl, ctl)) < 0) {
    snd_ctl_close(ctl);
    return Failure(err);
  }
  snd_mixer_t* mixer = nullptr;
  if ((err = snd_mixer_open(&mixer, 0)) < 0) {
    snd_hctl_close(hctl);
    return Failure(err);
  }
  if ((err = snd_mixer_attach_hctl(mixer, hctl)) < 0) {
    // alsa-lib has closed the hctl already on this path.
    snd_mixer_close(mixer);
    return Failure(err);
  }
  // The simple-element class must be registered before loading, since it is what turns the card's
  // raw controls into the elements FindElement searches.
  if ((err = snd_mixer_selem_register(mixer, nullptr, nullptr)) < 0 ||
      (err = snd_mixer_load(mixer)) < 0) {
    snd_mixer_close(mixer);
    return Failure(err);
  }
  mixer_ = mixer;
  return platform::MMSYSERR_NOERROR;
}

void AlsaMixer::Close() {
  CloseHandle();
  name_.clear();
  config_ = nullptr;
}

// Closing the mixer also closes the attached hctl and its control device. The remembered steps go
// too, as they describe the elements of the old handle.
void AlsaMixer::CloseHandle() {
  if (mixer_ != nullptr) snd_mixer_close(mixer_);
  mixer_ = nullptr;
  lastRead_.clear();
}

uint32_t AlsaMixer::FromRaw(std::string_view element, int channel, long raw, long min, long max) {
  lastRead_[{std::string(element), channel}] = raw;
  return Scale(raw, min, max);
}

// Picks the raw step for a write. On 0..65536, steps 32768 and 32769 both read as 32768, and
// Unscale alone would give 32769; the remembered step restores the one actually read. It is used
// only if it still lies in the range and still scales to the requested value.
long AlsaMixer::ToRaw(std::string_view element, int channel, uint32_t value, long min,
                      long max) const {
  auto it = lastRead_.find(std::pair{std::string(element), channel});
  if (it != lastRead_.end() && it->second >= min && it->second <= max &&
      Scale(it->second, min, max) == value) {
    return it->second;
  }
  return Unscale(value, min, max);
}

// Must succeed before Resolve is called, which uses mixer_ without a null check. Only device 0
// exists.
MMRESULT AlsaMixer::Refresh(uint32_t mixerId) {
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if (mixer_ == nullptr && !Reopen()) return platform::MMSYSERR_BADDEVICEID;
  const int err = snd_mixer_handle_events(mixer_);
  // A reopened mixer has just been loaded, so there are no older events to handle. If reopening
  // fails, mixer_ is null and the next call starts with another attempt.
  if (err < 0 && Reopen()) return platform::MMSYSERR_NOERROR;
  return err < 0 ? Failure(err) : platform::MMSYSERR_NOERROR;
}

// A control device whose calls fail may belong to a sound server that has
// been restarted since it was opened: the same name opened again reaches the
// server that runs now. While it cannot be opened, every call tries again.
bool AlsaMixer::Reopen() {
  if (name_.empty()) return false;
  return OpenNamed() == platform::MMSYSERR_NOERROR;
}

bool AlsaMixer::Resolve(uint32_t componentType, Line& line) const {
  const Mapping* m = MappingOf(componentType);
  if (m == nullptr) return false;
  line = Line{};
  for (const char* name : m->names) {
    if (name == nullptr) break;
    snd_mixer_elem_t* e = FindElement(mixer_, name);
    // An element that exists but has no playback control of its own is passed over, so the next
    // name in the row gets its chance.
    if (e == nullptr || (!HasPlaybackSwitch(e) && !HasPlaybackVolume(e))) continue;
    line.name = name;
    line.playback = e;
    line.mute = HasPlaybackSwitch(e);
    line.volume = HasPlaybackVolume(e);
    const bool stereo = snd_mixer_selem_has_playback_channel(e, SND_MIXER_SCHN_FRONT_RIGHT);
    line.channels = stereo ? 2 : 1;
    // Uniform means that left and right cannot differ, so a two-channel volume access is refused
    // later.
    line.uniformVolume = !stereo || snd_mixer_selem_is_playback_mono(e) ||
                         snd_mixer_selem_has_playback_volume_joined(e);
    break;
  }
  if (componentType != platform::MIXERLINE_COMPONENTTYPE_SRC_LINE) return line.playback != nullptr;

  if (line.playback != nullptr) {
    // A "Line" element with only a volume keeps that real volume but gets the simulated mute.
    line.monitoringMute = !line.mute;
    return true;
  }
  // Capture elements prove that the input is there and give its channel count. The playback
  // pointer stays null, so this line offers no volume and its mute must never reach alsa-lib.
  for (const char* name : {"Line", "Capture"}) {
    snd_mixer_elem_t* e = FindElement(mixer_, name);
    if (e == nullptr || !HasCaptureControl(e)) continue;
    line.name = name;
    line.monitoringMute = true;
    line.channels = snd_mixer_selem_has_capture_channel(e, SND_MIXER_SCHN_FRONT_RIGHT) ? 2 : 1;
    return true;
  }
  return false;
}

MMRESULT AlsaMixer::GetLineInfo(uint32_t mixerId, platform::MixerLine* line) {
  if (line == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (MMRESULT r = Refresh(mixerId)) return r;
  Line l;
  if (!Resolve(line->dwComponentType, l)) return platform::MIXERR_INVALLINE;
  // The line id is the component type itself, which lets GetLineControl hand it straight to
  // Resolve.
  line->dwLineID = line->dwComponentType;
  line->cChannels = l.channels;
  line->cControls = ((l.mute || l.monitoringMute) ? 1u : 0u) + (l.volume ? 1u : 0u);
  CopyName(l.name, line->szName);
  return platform::MMSYSERR_NOERROR;
}

MMRESULT AlsaMixer::GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                   platform::MixerControl* control) {
  if (control == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (MMRESULT r = Refresh(mixerId)) return r;
  Line l;
  if (!Resolve(lineId, l)) return platform::MIXERR_INVALLINE;
  // Cleared before the type is checked, so a refused type still leaves the caller's structure
  // zeroed except for dwControlType.
  std::memset(control, 0, sizeof *control);
  control->dwControlType = controlType;
  if (controlType == platform::MIXERCONTROL_CONTROLTYPE_MUTE && (l.mute || l.monitoringMute)) {
    control->dwControlID = ControlId(lineId, kMuteKind);
    control->fdwControl = platform::MIXERCONTROL_CONTROLF_UNIFORM;
    control->dwMaximum = 1;
    CopyName(std::string(l.name) + (l.mute ? " Playback Switch" : " Monitoring"), control->szName);
    return platform::MMSYSERR_NOERROR;
  }
  if (controlType == platform::MIXERCONTROL_CONTROLTYPE_VOLUME && l.volume) {
    control->dwControlID = ControlId(lineId, kVolumeKind);
    control->fdwControl = l.uniformVolume ? platform::MIXERCONTROL_CONTROLF_UNIFORM : 0;
    control->dwMaximum = kFullVolume;
    CopyName(std::string(l.name) + " Playback Volume", control->szName);
    return platform::MMSYSERR_NOERROR;
  }
  return platform::MIXERR_INVALCONTROL;
}

// Splits a control id into line and kind. Kinds 0 and 3 pass here and are refused at the end of
// the callers; a type without a line counts as an invalid control.
MMRESULT AlsaMixer::FindControl(uint32_t mixerId, uint32_t controlId, const void* values,
                                Line& line, uint32_t& kind) {
  if (values == nullptr) return platform::MMSYSERR_INVALPARAM;
  if (MMRESULT r = Refresh(mixerId)) return r;
  if (!Resolve(controlId >> 2, line)) return platform::MIXERR_INVALCONTROL;
  kind = controlId & 3;
  return platform::MMSYSERR_NOERROR;
}

MMRESULT AlsaMixer::GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                      uint32_t* values) {
  Line l;
  uint32_t kind = 0;
  if (MMRESULT r = FindControl(mixerId, controlId, values, l, kind)) return r;
  if (kind == kMuteKind && (l.mute || l.monitoringMute)) {
    if (channels != 1) return platform::MMSYSERR_INVALPARAM;
    // Answered before any element access, because playback may be null here.
    if (l.monitoringMute) {
      values[0] = 1;
      return platform::MMSYSERR_NOERROR;
    }
    bool anyOn = false;
    // Goes through every channel alsa-lib knows, not just the front pair, so a sounding rear
    // channel keeps the line from reading as muted.
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
      const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
      if (!snd_mixer_selem_has_playback_channel(l.playback, ch)) continue;
      int on = 0;
      if (int err = snd_mixer_selem_get_playback_switch(l.playback, ch, &on); err < 0) {
        return Failure(err);
      }
      anyOn = anyOn || on != 0;
    }
    values[0] = anyOn ? 0 : 1;
    return platform::MMSYSERR_NOERROR;
  }
  if (kind == kVolumeKind && l.volume) {
    if (channels == 0 || channels > 2 || (channels == 2 && l.uniformVolume)) {
      return platform::MMSYSERR_INVALPARAM;
    }
    long min = 0, max = 0;
    if (int err = snd_mixer_selem_get_playback_volume_range(l.playback, &min, &max); err < 0) {
      return Failure(err);
    }
    const snd_mixer_selem_channel_id_t order[2] = {SND_MIXER_SCHN_FRONT_LEFT,
                                                   SND_MIXER_SCHN_FRONT_RIGHT};
    for (uint32_t c = 0; c < channels; ++c) {
      long raw = 0;
      if (int err = snd_mixer_selem_get_playback_volume(l.playback, order[c], &raw); err < 0) {
        return Failure(err);
      }
      // Reading through FromRaw is what records the step for a later exact write-back.
      values[c] = FromRaw(l.name, order[c], raw, min, max);
    }
    return platform::MMSYSERR_NOERROR;
  }
  return platform::MIXERR_INVALCONTROL;
}

MMRESULT AlsaMixer::SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                      const uint32_t* values) {
  const MMRESULT r = SetOnce(mixerId, controlId, channels, values);
  // Only alsa-lib failures lead to a second attempt; refused arguments would be refused again. The
  // retry resolves the line anew, since reopening freed the old elements, and finds no remembered
  // steps, so the volume comes from Unscale.
  if (r < kAlsaResultBase || !Reopen()) return r;
  return SetOnce(mixerId, controlId, channels, values);
}

MMRESULT AlsaMixer::SetOnce(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                            const uint32_t* values) {
  Line l;
  uint32_t kind = 0;
  if (MMRESULT r = FindControl(mixerId, controlId, values, l, kind)) return r;
  if (kind == kMuteKind && (l.mute || l.monitoringMute)) {
    if (channels != 1) return platform::MMSYSERR_INVALPARAM;
    if (l.monitoringMute) return platform::MMSYSERR_NOERROR;  // nothing to silence
    // The senses are opposite: a non-zero mute value turns the switch off.
    const int err = snd_mixer_selem_set_playback_switch_all(l.playback, values[0] != 0 ? 0 : 1);
    return err < 0 ? Failure(err) : platform::MMSYSERR_NOERROR;
  }
  if (kind == kVolumeKind && l.volume) {
    if (channels == 0 || channels > 2 || (channels == 2 && l.uniformVolume)) {
      return platform::MMSYSERR_INVALPARAM;
    }
    // All values are checked before the first write, so a bad right value cannot leave the left
    // channel changed.
    for (uint32_t c = 0; c < channels; ++c) {
      if (values[c] > kFullVolume) return platform::MIXERR_INVALVALUE;
    }
    long min = 0, max = 0;
    if (int err = snd_mixer_selem_get_playback_volume_range(l.playback, &min, &max); err < 0) {
      return Failure(err);
    }
    // One raw step, chosen from front left's remembered reading, goes to all channels.
    if (channels == 1) {
      const int err = snd_mixer_selem_set_playback_volume_all(
          l.playback, ToRaw(l.name, SND_MIXER_SCHN_FRONT_LEFT, values[0], min, max));
      return err < 0 ? Failure(err) : platform::MMSYSERR_NOERROR;
    }
    // Kept as a raw step so that the left channel can be put back without rounding if the right
    // one fails.
    long oldLeft = 0;
    int err = snd_mixer_selem_get_playback_volume(l.playback, SND_MIXER_SCHN_FRONT_LEFT, &oldLeft);
    if (err < 0) return Failure(err);
    err = snd_mixer_selem_set_playback_volume(
        l.playback, SND_MIXER_SCHN_FRONT_LEFT,
        ToRaw(l.name, SND_MIXER_SCHN_FRONT_LEFT, values[0], min, max));
    if (err < 0) return Failure(err);
    err = snd_mixer_selem_set_playback_volume(
        l.playback, SND_MIXER_SCHN_FRONT_RIGHT,
        ToRaw(l.name, SND_MIXER_SCHN_FRONT_RIGHT, values[1], min, max));
    if (err < 0) {
      // The write succeeds or fails as a whole.
      snd_mixer_selem_set_playback_volume(l.playback, SND_MIXER_SCHN_FRONT_LEFT, oldLeft);
      return Failure(err);
    }
    return platform::MMSYSERR_NOERROR;
  }
  return platform::MIXERR_INVALCONTROL;
}

}  // namespace alsa
