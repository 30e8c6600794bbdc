#pragma once
// The sound card's mixer through alsa-lib's simple-mixer interface.
//
// Component types are mapped to simple mixer elements; the first name of a row
// that names an element with a playback control of its own is the line:
//
//   component type                   simple element(s), in order of preference
//   -------------------------------  ------------------------------------------
//   speakers        (DST_SPEAKERS)   "Master", "Speaker", "Headphone", "Front"
//   digital out     (DST_DIGITAL)    "IEC958"
//   wave out        (SRC_WAVEOUT)    "PCM"
//   line in         (SRC_LINE)       "Line"       (see below)
//   microphone      (SRC_MICROPHONE) "Mic"
//   CD              (SRC_COMPACTDISC)"CD"
//   synthesizer     (SRC_SYNTHESIZER)"Synth"
//   telephone       (SRC_TELEPHONE)  "Phone"
//   PC speaker      (SRC_PCSPEAKER)  "PC Speaker", "Beep"
//   auxiliary       (SRC_AUXILIARY)  "Aux"
//   every other type                 no line
//
// Headphones (DST_HEADPHONES) and line out (DST_LINE) have no line on purpose:
// start-up mutes every line and opens only the speakers, so an output jack of
// its own would stay silent for the whole run, and the measuring circuit may
// be plugged into it. "Headphone" serves as the speakers on a card without
// "Master" or "Speaker".
// The recording destination (DST_WAVEIN) has no line on purpose too: this layer
// only ever touches playback controls, so that muting every line can never
// silence the recording. A volume common to playback and capture (a lone
// "Mic Volume") counts as absent for the same reason; a lone direction-less
// switch is a playback switch to alsa-lib and is used as one.
//
// Controls of a line:
//  - mute: the element's playback switch, switch off = muted. One value for the
//    line: it reads 1 (muted) only when every channel's switch is off, and a
//    write sets every channel (non-zero: off, 0: on). So a switch split by the
//    user (one channel off) reads as sounding and is given back with every
//    channel on: never left muted, but not split either.
//  - volume: the playback volume of front left and front right, scaled linearly
//    between 0..65535 and the element's range. A value read and written back
//    returns the element to exactly the step it was read at, even on ranges
//    wider than 65535 steps (PipeWire's 0..65536): the last raw value read of
//    each channel is remembered and written when the value asked for is the
//    one it was reported as. A mono element, or one whose
//    channels share one volume, is uniform: a two-channel access fails, a
//    one-channel access reads front left or sets every channel. A stereo
//    element's one-channel write sets every channel, its read gives front left.
//  - cChannels of a line: 2 when the element has a front-right channel, else 1.
//
// The line input without a playback switch (the "default" mixer of PipeWire
// and PulseAudio has only "Master" and "Capture"; many cards record the line
// input without a monitoring path) still counts as present: its monitoring
// mute reads as on and writes succeed without touching anything. Its volume is
// the "Line" playback volume when there is one, else absent. Without a "Line"
// playback element, its channel count comes from the capture controls of
// "Line", else of "Capture"; with neither the line input is absent.
//
// Failures of alsa-lib calls show only as non-zero results (kAlsaResultBase plus
// the errno value). The state is re-read (pending events handled) at the start
// of every call, so that a change made by another program is seen.
// User-interface thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Mixer.h"

typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_config snd_config_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;

namespace alsa {

// Result codes of failed alsa-lib calls: this base plus the (positive) errno value.
inline constexpr platform::MMRESULT kAlsaResultBase = platform::kFirstBackendResult;

// The mixer that belongs to a capture device: its card's control device when
// the capture device is a "hw" or "plughw" device ("hw:1,0" -> "hw:1",
// "plughw:CARD=USB,DEV=0" -> "hw:USB"), else "default".
std::string DefaultMixerName(const std::string& capturePcm);

class AlsaMixer final : public platform::MixerDevice {
 public:
  AlsaMixer() = default;
  ~AlsaMixer() override;
  AlsaMixer(const AlsaMixer&) = delete;
  AlsaMixer& operator=(const AlsaMixer&) = delete;

  // Opens the control device `name` as mixer device 0, looking the name up in
  // `config` (nullptr: the system's alsa configuration; else it must outlive
  // this object). Closes what was open. A refresh or a write that alsa-lib
  // fails opens the same name again (a sound server restarted since reaches
  // the one running now) and, for a write, tries it once more there; while
  // it cannot be opened again, the calls fail and each one tries once more.
  platform::MMRESULT Open(const std::string& name, snd_config_t* config = nullptr);
  void Close();
  bool IsOpen() const { return mixer_ != nullptr; }  // false also while it cannot be reopened

  platform::MMRESULT GetLineInfo(uint32_t mixerId, platform::MixerLine* line) override;
  platform::MMRESULT GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                    platform::MixerControl* control) override;
  platform::MMRESULT GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       uint32_t* values) override;
  platform::MMRESULT SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       const uint32_t* values) override;

 private:
  struct Line;
  platform::MMRESULT Refresh(uint32_t mixerId);
  platform::MMRESULT OpenNamed();  // name_ in config_
  void CloseHandle();              // keeps the name
  bool Reopen();
  platform::MMRESULT SetOnce(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                             const uint32_t* values);
  bool Resolve(uint32_t componentType, Line& line) const;
  // The line and the kind of control (mute or volume) a details call names.
  platform::MMRESULT FindControl(uint32_t mixerId, uint32_t controlId, const void* values,
                                 Line& line, uint32_t& kind);

  long ToRaw(std::string_view element, int channel, uint32_t value, long min, long max) const;
  uint32_t FromRaw(std::string_view element, int channel, long raw, long min, long max);

  snd_mixer_t* mixer_ = nullptr;
  std::string name_;  // what Open was given, for Reopen
  snd_config_t* config_ = nullptr;
  // Last raw volume read, by element name and channel.
  std::map<std::pair<std::string, int>, long, std::less<>> lastRead_;
};

}  // namespace alsa
