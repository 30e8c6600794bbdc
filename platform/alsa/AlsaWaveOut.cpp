/*
 * Serves one playback device, id 0: the volume pair lives in an atomic and the capabilities are
 * filled in from constants and the PCM's name. Only the device count may have to probe the PCM.
 */
#include "platform/alsa/AlsaWaveOut.h"

#include <cstring>
#include <string>

namespace alsa {

using namespace platform;

AlsaWaveOut::AlsaWaveOut(PcmSource source) : source_(std::move(source)) {}

uint32_t AlsaWaveOut::GetNumDevs() {
  // A PCM that is already in use may refuse a second open as busy, so while it is held the probe
  // is skipped.
  if (held_.load(std::memory_order_relaxed) > 0) return 1;
  return ProbePcm(source_, SND_PCM_STREAM_PLAYBACK);
}

MMRESULT AlsaWaveOut::SetVolume(uint32_t deviceId, uint32_t volume) {
  if (deviceId != 0) return MMSYSERR_BADDEVICEID;
  // Both channels travel in one 32-bit word, so a reader never gets left from one call and right
  // from another.
  volume_.store(volume, std::memory_order_relaxed);
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveOut::GetVolume(uint32_t deviceId, uint32_t* volume) {
  if (deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (volume == nullptr) return MMSYSERR_INVALPARAM;
  *volume = volume_.load(std::memory_order_relaxed);
  return MMSYSERR_NOERROR;
}

MMRESULT AlsaWaveOut::GetDevCaps(uint32_t deviceId, WaveOutCaps* caps) {
  if (deviceId != 0) return MMSYSERR_BADDEVICEID;
  if (caps == nullptr) return MMSYSERR_INVALPARAM;
  *caps = WaveOutCaps{};
  std::string name = "ALSA " + source_.name;
  // The struct was zeroed above, so copying at most size - 1 bytes leaves a terminator; a longer
  // name is cut.
  std::strncpy(caps->szPname, name.c_str(), sizeof caps->szPname - 1);
  caps->wChannels = 2;
  caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
  return MMSYSERR_NOERROR;
}

}  // namespace alsa
