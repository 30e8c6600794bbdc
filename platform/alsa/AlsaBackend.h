#pragma once
// The sound card through alsa-lib: the wave-input device, the wave output
// device (count and volume) and the sound player on one PCM name (or on one
// capture and one playback source), ready to install as the device services.
// The mixer is not part of it: the application fills Services::mixer.

#include "platform/Services.h"
#include "platform/alsa/AlsaSoundPlayer.h"
#include "platform/alsa/AlsaWaveIn.h"
#include "platform/alsa/AlsaWaveOut.h"
#include "platform/alsa/PcmSource.h"

namespace alsa {

class AlsaBackend {
 public:
  explicit AlsaBackend(const std::string& pcmName = "default");
  AlsaBackend(PcmSource capture, PcmSource playback);
  AlsaBackend(const AlsaBackend&) = delete;
  AlsaBackend& operator=(const AlsaBackend&) = delete;

  // waveIn, waveOut and player set; mixer null.
  platform::Services Services();

  AlsaWaveIn& WaveIn() { return waveIn_; }
  AlsaWaveOut& WaveOut() { return waveOut_; }
  AlsaSoundPlayer& Player() { return player_; }

 private:
  AlsaWaveIn waveIn_;
  AlsaWaveOut waveOut_;
  AlsaSoundPlayer player_;  // after waveOut_: it plays at waveOut_'s volume
};

}  // namespace alsa
