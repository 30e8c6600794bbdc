/*
 * Reads and sets mixer lines and controls through the Windows mixer library, translating between
 * the platform's records and the library's. A caller finds a line by component type, uses its line
 * id to look up one control by type, and uses that control's id to read or set values. Nothing is
 * kept between calls, and the library's error codes are returned unchanged.
 */
#include <cstring>

#include "platform/winmm/Winmm.h"

#include <windows.h>
// The multimedia calls need the types of <windows.h> first.
#include <mmsystem.h>

namespace winmm {
namespace {

// The mixer's number in place of a handle (MIXER_OBJECTF_MIXER, flag value 0).
HMIXEROBJ AsObject(uint32_t mixerId) {
  return reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(mixerId));
}

// Copies the whole source array and ends it at the source's last byte, so a name that fills its
// field loses one character but is still terminated. The assertion keeps the copy inside the
// target.
template <size_t N, size_t M>
void CopyName(char (&to)[N], const char (&from)[M]) {
  static_assert(N >= M);
  std::memcpy(to, from, M);
  to[M - 1] = '\0';
}

}  // namespace

platform::MMRESULT Mixer::GetLineInfo(uint32_t mixerId, platform::MixerLine* line) {
  if (line == nullptr) return MMSYSERR_INVALPARAM;
  MIXERLINEA library{};
  library.cbStruct = sizeof(library);
  // The component type is the search key of this query; the other fields are filled in by the
  // library.
  library.dwComponentType = line->dwComponentType;
  const MMRESULT r = mixerGetLineInfoA(AsObject(mixerId), &library,
                                       MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE);
  // On failure the caller's record stays as it was.
  if (r != MMSYSERR_NOERROR) return r;
  line->dwLineID = library.dwLineID;
  line->cChannels = library.cChannels;
  line->cControls = library.cControls;
  CopyName(line->szName, library.szName);
  return MMSYSERR_NOERROR;
}

platform::MMRESULT Mixer::GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                         platform::MixerControl* control) {
  if (control == nullptr) return MMSYSERR_INVALPARAM;
  MIXERCONTROLA library{};
  library.cbStruct = sizeof(library);
  MIXERLINECONTROLSA controls{};
  controls.cbStruct = sizeof(controls);
  controls.dwLineID = lineId;
  controls.dwControlType = controlType;
  // One control is asked for, so the array behind pamxctrl is the single record above and cbmxctrl
  // is the size of one element.
  controls.cControls = 1;
  controls.cbmxctrl = sizeof(library);
  controls.pamxctrl = &library;
  const MMRESULT r = mixerGetLineControlsA(AsObject(mixerId), &controls,
                                           MIXER_OBJECTF_MIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE);
  if (r != MMSYSERR_NOERROR) return r;
  control->dwControlID = library.dwControlID;
  control->dwControlType = library.dwControlType;
  control->fdwControl = library.fdwControl;
  control->dwMinimum = library.Bounds.dwMinimum;
  control->dwMaximum = library.Bounds.dwMaximum;
  CopyName(control->szName, library.szName);
  return MMSYSERR_NOERROR;
}

namespace {

// Describes plain values, one uint32_t per channel, so `values` must hold `channels` entries: two
// channels take 8 bytes. cMultipleItems is 0 because the control is not a list. The const_cast
// lets reading and setting share this; when setting, the library only reads the values.
MIXERCONTROLDETAILS Details(uint32_t controlId, uint32_t channels, const uint32_t* values) {
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof(d);
  d.dwControlID = controlId;
  d.cChannels = channels;
  d.cMultipleItems = 0;
  d.cbDetails = sizeof(uint32_t);
  d.paDetails = const_cast<uint32_t*>(values);
  return d;
}

}  // namespace

platform::MMRESULT Mixer::GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                            uint32_t* values) {
  if (values == nullptr) return MMSYSERR_INVALPARAM;
  MIXERCONTROLDETAILS d = Details(controlId, channels, values);
  return mixerGetControlDetailsA(AsObject(mixerId), &d,
                                 MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE);
}

platform::MMRESULT Mixer::SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                            const uint32_t* values) {
  if (values == nullptr) return MMSYSERR_INVALPARAM;
  MIXERCONTROLDETAILS d = Details(controlId, channels, values);
  return mixerSetControlDetails(AsObject(mixerId), &d,
                                MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

}  // namespace winmm
