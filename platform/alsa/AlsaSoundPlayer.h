#pragma once
// The sound player on an ALSA PCM: plays a RIFF/WAVE image from memory once
// (waiting for it or in the background) or in a loop on a playback thread.
//
// The image's frames are copied when the sound starts, so the player never
// reads the caller's image after PlaySound returns: a stop followed by freeing
// the image is always safe, and so is a rebuild while a tone plays. Every
// format of the tone generator plays (mono or stereo, 8-bit unsigned or
// 16-bit signed, any rate): mono is played on both channels, the output
// volume pair of AlsaWaveOut is applied per channel, and when the device does
// not take the image's rate the sound is resampled with libsoxr (alsa-lib's
// own rate conversion is never used for playback).
//
// PlaySound calls are serialised; SND_LOOP implies SND_ASYNC (a synchronous
// loop would never return).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WaveOut.h"
#include "platform/alsa/AlsaWaveOut.h"
#include "platform/alsa/PcmSource.h"

namespace alsa {

struct PlaybackCounters {
  uint64_t framesWritten = 0;       // frames handed to the PCM, at the device rate
  uint64_t underrunsRecovered = 0;  // the PCM ran dry and was restarted
  unsigned deviceRate = 0;          // rate of the last sound's stream
};

class AlsaSoundPlayer final : public platform::SoundPlayer {
 public:
  AlsaSoundPlayer(PcmSource source, AlsaWaveOut& output);
  ~AlsaSoundPlayer() override;
  AlsaSoundPlayer(const AlsaSoundPlayer&) = delete;
  AlsaSoundPlayer& operator=(const AlsaSoundPlayer&) = delete;

  bool PlaySound(const void* image, uint32_t flags) override;

  // True while a sound plays in the background.
  bool Playing() const;
  // Why the last PlaySound failed, or why the sound playing stopped early
  // (the device went away); empty otherwise.
  std::string LastError() const;
  // Of the sound playing, or of the last one.
  PlaybackCounters Counters() const;

 private:
  class Session;
  // What the device granted for a sound.
  struct Stream {
    unsigned rate = 0;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t bufferFrames = 0;
  };
  void StopCurrent();  // with callMutex_ held
  // Opens and sets up the PCM for a sound at `imageRate`.
  bool OpenStream(unsigned imageRate, PcmHandle& pcm, Stream& stream, std::string& error);
  // Hands the PCM and the frames to a session and starts its playback thread.
  bool StartSession(PcmHandle pcm, std::vector<int16_t> frames, unsigned imageRate,
                    const Stream& stream, bool loop, std::string& error);

  PcmSource source_;
  AlsaWaveOut& output_;
  std::mutex callMutex_;
  mutable std::mutex stateMutex_;  // guards session_ for the readers, error_, last_
  std::unique_ptr<Session> session_;
  std::string error_;
  PlaybackCounters last_;
};

}  // namespace alsa
