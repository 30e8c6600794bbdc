/*
 * Builds the capture, volume and playback objects and hands out pointers to them, so the backend
 * must outlive every use of those services.
 */
#include "platform/alsa/AlsaBackend.h"

namespace alsa {

AlsaBackend::AlsaBackend(const std::string& pcmName)
    : AlsaBackend(PcmSource::Named(pcmName), PcmSource::Named(pcmName)) {}

AlsaBackend::AlsaBackend(PcmSource capture, PcmSource playback)
    : waveIn_(std::move(capture)), waveOut_(playback), player_(playback, waveOut_) {}

platform::Services AlsaBackend::Services() {
  platform::Services s;
  s.waveIn = &waveIn_;
  s.waveOut = &waveOut_;
  s.player = &player_;
  return s;
}

}  // namespace alsa
