#pragma once
// The mixer service: lines found by component type, their controls found by
// control type, and the values of a control read or written for 1 or 2 channels.
//
// Semantics every backend keeps:
//  - GetLineInfo finds the first line of line.dwComponentType and fills the rest.
//  - GetLineControl finds the control of one type on a line; its dwControlID is
//    what the details calls take.
//  - A switch holds one 32-bit value, a volume one unsigned 32-bit value per channel.
//  - A write succeeds or fails as a whole. A two-channel read or write of a
//    control that is not per-channel (MIXERCONTROL_CONTROLF_UNIFORM) fails, so
//    that a one-channel access can follow; a one-channel write of such a control
//    applies to the whole control.

#include <cstdint>

#include "platform/Result.h"

namespace platform {

inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_FIRST = 0x0000;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0x0000;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 0x0001;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_LINE = 0x0002;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_MONITOR = 0x0003;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x0004;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 0x0005;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 0x0006;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 0x0007;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 0x0008;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_FIRST = 0x1000;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;
inline constexpr uint32_t MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002u;
inline constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;

inline constexpr uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001u;

struct MixerLine {
  uint32_t dwComponentType;  // in: the type looked for
  uint32_t dwLineID;         // out
  uint32_t cChannels;        // out
  uint32_t cControls;        // out
  char szName[64];           // out: the backend's name for the line
};

struct MixerControl {
  uint32_t dwControlID;
  uint32_t dwControlType;
  uint32_t fdwControl;  // MIXERCONTROL_CONTROLF_* flags
  uint32_t dwMinimum;
  uint32_t dwMaximum;
  char szName[64];
};

class MixerDevice {
 public:
  virtual ~MixerDevice() = default;
  virtual MMRESULT GetLineInfo(uint32_t mixerId, MixerLine* line) = 0;
  virtual MMRESULT GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                  MixerControl* control) = 0;
  // values: `channels` 32-bit values, left first.
  virtual MMRESULT GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                     uint32_t* values) = 0;
  virtual MMRESULT SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                     const uint32_t* values) = 0;
};

}  // namespace platform
