/*
 * Simulates a sound card's mixer in memory and turns its speaker and wave-output settings into a
 * gain for the simulated output. A caller looks up a line by type to get its index, asks for that
 * line's mute or volume control to get an id, then reads or writes values under that id. One mutex
 * guards the lines and the write counter. A successful write recomputes both gains before the lock
 * is released; OutputGain reads them from atomics without it.
 */
#include "bench/BenchMixer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace bench {
namespace {

using platform::MMRESULT;

// Control identifiers: the line's index and the kind of control.
constexpr uint32_t kMuteKind = 1;
constexpr uint32_t kVolumeKind = 2;
constexpr uint32_t ControlId(uint32_t lineIndex, uint32_t kind) {
  return (lineIndex << 4) | kind;
}

constexpr uint32_t kFullVolume = 0xFFFF;

// At most 63 bytes are copied, so the zeros written first also end a name that is cut short.
void CopyName(const std::string& from, char (&to)[64]) {
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from.data(), std::min(from.size(), sizeof to - 1));
}

// A raw value above 65535, which a configuration may hold, counts as full volume: 0x12000 gives 1,
// not 1.125.
double LinearVolume(uint32_t value) {
  return static_cast<double>(std::min(value, kFullVolume)) / kFullVolume;
}

}  // namespace

BenchMixerConfig BenchMixerConfig::Typical() {
  using namespace platform;
  BenchMixerConfig c;
  c.lines = {
      {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers", 2, true, true, false, 0xB000, 0xA800},
      {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", 2, true, true, false, 0xE000, 0xD000},
      {MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", 2, true, true, true, 0x6000, 0x5000},
      {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Microphone", 2, true, true, true, 0x3000, 0x3100},
      {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD Audio", 2, true, true, false, 0x8000, 0x7000},
      {MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, "Aux", 2, false, true, false, 0x4000, 0x4400},
      {MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER, "PC Speaker", 1, true, true, false, 0x2000, 0x2000},
  };
  return c;
}

// Drops each line of that type, while Mono and Start change just the first one found.
BenchMixerConfig& BenchMixerConfig::Without(uint32_t componentType) {
  std::erase_if(lines, [&](const BenchMixerLine& l) { return l.componentType == componentType; });
  return *this;
}

// Copying the left volume matches what Start does for a mono line, so the two edits may come in
// either order.
BenchMixerConfig& BenchMixerConfig::Mono(uint32_t componentType) {
  if (BenchMixerLine* l = Find(componentType)) {
    l->channels = 1;
    l->volumeRight = l->volumeLeft;
  }
  return *this;
}

BenchMixerConfig& BenchMixerConfig::Start(uint32_t componentType, bool muted, uint32_t left,
                                          uint32_t right) {
  if (BenchMixerLine* l = Find(componentType)) {
    l->muted = muted;
    l->volumeLeft = left;
    l->volumeRight = l->channels == 1 ? left : right;
  }
  return *this;
}

BenchMixerLine* BenchMixerConfig::Find(uint32_t componentType) {
  for (BenchMixerLine& l : lines) {
    if (l.componentType == componentType) return &l;
  }
  return nullptr;
}

// Clamping to 1 or 2 channels keeps later accesses within volume[2]. A mono line gets its left
// value in both slots. The lock is taken because PublishGains expects it held.
BenchMixer::BenchMixer(BenchMixerConfig config) {
  for (BenchMixerLine& l : config.lines) {
    Line line;
    line.config = std::move(l);
    line.config.channels = std::clamp<uint32_t>(line.config.channels, 1, 2);
    line.muteValue = line.config.muted ? 1 : 0;
    line.volume[0] = line.config.volumeLeft;
    line.volume[1] = line.config.channels == 1 ? line.config.volumeLeft : line.config.volumeRight;
    lines_.push_back(std::move(line));
  }
  std::lock_guard lock(mutex_);
  PublishGains();
}

const BenchMixer::Line* BenchMixer::LineOfType(uint32_t componentType) const {
  for (const Line& l : lines_) {
    if (l.config.componentType == componentType) return &l;
  }
  return nullptr;
}

// With the typical start values the left gain is 0xB000 / 65535 x 0xE000 / 65535, about 0.602.
// Mute is checked before volume, so a muted line without a volume control still gives 0. The
// channels are stored one after the other, so a reader may briefly see a new left gain beside an
// old right one.
void BenchMixer::PublishGains() {
  const Line* speakers = LineOfType(platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  const Line* wave = LineOfType(platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
  auto factor = [](const Line& l, int channel) {
    if (l.config.hasMute && l.muteValue != 0) return 0.0;
    if (!l.config.hasVolume) return 1.0;
    return LinearVolume(l.volume[l.config.channels == 1 ? 0 : channel]);
  };
  for (int c = 0; c < 2; ++c) {
    double g = speakers == nullptr ? 0.0 : factor(*speakers, c);
    if (wave != nullptr) g *= factor(*wave, c);
    gain_[c].store(g, std::memory_order_release);
  }
}

// The caller puts the wanted type in dwComponentType. The index serves as the line's id and stays
// valid because lines_ keeps its number and order after construction.
MMRESULT BenchMixer::GetLineInfo(uint32_t mixerId, platform::MixerLine* line) {
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if (line == nullptr) return platform::MMSYSERR_INVALPARAM;
  std::lock_guard lock(mutex_);
  for (uint32_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    if (l.config.componentType != line->dwComponentType) continue;
    line->dwLineID = i;
    line->cChannels = l.config.channels;
    line->cControls = (l.config.hasMute ? 1u : 0u) + (l.config.hasVolume ? 1u : 0u);
    CopyName(l.config.name, line->szName);
    return platform::MMSYSERR_NOERROR;
  }
  return platform::MIXERR_INVALLINE;
}

MMRESULT BenchMixer::GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                    platform::MixerControl* control) {
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if (control == nullptr) return platform::MMSYSERR_INVALPARAM;
  std::lock_guard lock(mutex_);
  if (lineId >= lines_.size()) return platform::MIXERR_INVALLINE;
  const Line& l = lines_[lineId];
  // Cleared before the type is matched, so a refused request comes back with just the asked type
  // filled in.
  std::memset(control, 0, sizeof *control);
  control->dwControlType = controlType;
  if (controlType == platform::MIXERCONTROL_CONTROLTYPE_MUTE && l.config.hasMute) {
    control->dwControlID = ControlId(lineId, kMuteKind);
    control->fdwControl = platform::MIXERCONTROL_CONTROLF_UNIFORM;
    control->dwMaximum = 1;
    CopyName(l.config.name + " Mute", control->szName);
    return platform::MMSYSERR_NOERROR;
  }
  if (controlType == platform::MIXERCONTROL_CONTROLTYPE_VOLUME && l.config.hasVolume) {
    control->dwControlID = ControlId(lineId, kVolumeKind);
    control->fdwControl = l.config.channels == 1 ? platform::MIXERCONTROL_CONTROLF_UNIFORM : 0;
    control->dwMaximum = kFullVolume;
    CopyName(l.config.name + " Volume", control->szName);
    return platform::MMSYSERR_NOERROR;
  }
  return platform::MIXERR_INVALCONTROL;
}

MMRESULT BenchMixer::FindControlLocked(uint32_t mixerId, uint32_t controlId, const void* values,
                                       Line*& line, uint32_t& kind) {
  if (mixerId != 0) return platform::MMSYSERR_BADDEVICEID;
  if (values == nullptr) return platform::MMSYSERR_INVALPARAM;
  const uint32_t index = controlId >> 4;
  if (index >= lines_.size()) return platform::MIXERR_INVALCONTROL;
  line = &lines_[index];
  kind = controlId & 0xF;
  return platform::MMSYSERR_NOERROR;
}

MMRESULT BenchMixer::GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       uint32_t* values) {
  std::lock_guard lock(mutex_);
  Line* line = nullptr;
  uint32_t kind = 0;
  if (MMRESULT r = FindControlLocked(mixerId, controlId, values, line, kind)) return r;
  const Line& l = *line;
  if (kind == kMuteKind && l.config.hasMute) {
    if (channels != 1) return platform::MMSYSERR_INVALPARAM;
    values[0] = l.muteValue;
    return platform::MMSYSERR_NOERROR;
  }
  if (kind == kVolumeKind && l.config.hasVolume) {
    if (channels == 0 || channels > l.config.channels) return platform::MMSYSERR_INVALPARAM;
    for (uint32_t c = 0; c < channels; ++c) values[c] = l.volume[c];
    return platform::MMSYSERR_NOERROR;
  }
  return platform::MIXERR_INVALCONTROL;
}

MMRESULT BenchMixer::SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       const uint32_t* values) {
  std::lock_guard lock(mutex_);
  Line* line = nullptr;
  uint32_t kind = 0;
  if (MMRESULT r = FindControlLocked(mixerId, controlId, values, line, kind)) return r;
  Line& l = *line;
  if (kind == kMuteKind && l.config.hasMute) {
    if (channels != 1) return platform::MMSYSERR_INVALPARAM;
    l.muteValue = values[0];
  } else if (kind == kVolumeKind && l.config.hasVolume) {
    if (channels == 0 || channels > l.config.channels) return platform::MMSYSERR_INVALPARAM;
    // The values are checked before the first is stored, so a refused write leaves the line as it
    // was.
    for (uint32_t c = 0; c < channels; ++c) {
      if (values[c] > kFullVolume) return platform::MIXERR_INVALVALUE;
    }
    // One value for a stereo line sets the whole line, as on a uniform control.
    l.volume[0] = values[0];
    l.volume[1] = channels == 2 ? values[1] : values[0];
  } else {
    return platform::MIXERR_INVALCONTROL;
  }
  // Refused calls have returned by now; rewriting the same value still counts.
  ++writes_;
  PublishGains();
  return platform::MMSYSERR_NOERROR;
}

// Takes no lock, so a mixer call can't hold up the audio thread. Channels other than 0 and 1 are
// silent.
double BenchMixer::OutputGain(int channel) const {
  if (channel < 0 || channel > 1) return 0.0;
  return gain_[channel].load(std::memory_order_acquire);
}

// A control the line lacks is reported as false or 0, whatever its configuration holds.
std::vector<BenchLineState> BenchMixer::Snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<BenchLineState> out;
  for (const Line& l : lines_) {
    BenchLineState s;
    s.componentType = l.config.componentType;
    s.name = l.config.name;
    s.hasMute = l.config.hasMute;
    s.muted = l.config.hasMute && l.muteValue != 0;
    s.hasVolume = l.config.hasVolume;
    s.volumeLeft = l.config.hasVolume ? l.volume[0] : 0;
    s.volumeRight = l.config.hasVolume ? l.volume[1] : 0;
    out.push_back(std::move(s));
  }
  return out;
}

uint64_t BenchMixer::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace bench
