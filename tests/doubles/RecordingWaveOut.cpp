/*
 * Keeps a volume pair and a log of attempts in memory, with public fields that let a test choose
 * the device count, the capabilities and a failure of GetVolume.
 */
#include "tests/doubles/RecordingWaveOut.h"

#include <cstring>

namespace platform {

MMRESULT RecordingWaveOut::SetVolume(uint32_t deviceId, uint32_t pair) {
  setCalls_.push_back({deviceId, pair});
  if (deviceId >= devices) return MMSYSERR_BADDEVICEID;
  volume = pair;
  return MMSYSERR_NOERROR;
}

MMRESULT RecordingWaveOut::GetVolume(uint32_t deviceId, uint32_t* pair) {
  ++getCount_;
  // Refused reads are counted too, a bad device number wins over getVolumeResult, and both
  // failures leave *pair untouched.
  if (deviceId >= devices) return MMSYSERR_BADDEVICEID;
  if (getVolumeResult != MMSYSERR_NOERROR) return getVolumeResult;
  *pair = volume;
  return MMSYSERR_NOERROR;
}

MMRESULT RecordingWaveOut::GetDevCaps(uint32_t deviceId, WaveOutCaps* caps) {
  if (deviceId >= devices) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof *caps);
  // The copy stops one byte short, so the zero from memset always ends the name.
  std::strncpy(caps->szPname, "recording output", sizeof caps->szPname - 1);
  caps->wChannels = 2;
  caps->dwSupport = WAVECAPS_VOLUME | (lrVolume ? WAVECAPS_LRVOLUME : 0u);
  return MMSYSERR_NOERROR;
}

std::vector<uint32_t> RecordingWaveOut::SetPairs() const {
  std::vector<uint32_t> pairs;
  pairs.reserve(setCalls_.size());
  for (const SetCall& c : setCalls_) pairs.push_back(c.volume);
  return pairs;
}

}  // namespace platform
