#pragma once
// The wave-input device on an ALSA PCM.
//
// A capture thread reads periods of about 1024 frames and copies them into
// the queued buffers, filling each completely and in queue order, then posts
// MM_WIM_DATA for it to the owner's queue. Audio that arrives while no buffer
// is queued is lost, as on the original platform, and counted. Overruns and
// suspends are recovered and the stream restarted; nothing stalls silently:
// every recovery and every failure is counted, and the buffer completed next
// after sound was lost carries WHDR_GAP (with the frames lost, when known). A
// failed stream is restarted every 100 ms; a device that is gone (-ENODEV,
// -ENXIO) or about two seconds of failures in a row stop it, and the owner is
// told with MM_WIM_FAULT (its code's text names the device and the reason).
// So is a capture thread that has been inside one alsa-lib call for 4 s (a
// plugin whose sound server died may wait for ever): the stream is let go,
// its buffers handed back by the owner's reset, and the thread, should it
// ever return, ends without touching anything. A stream that records nothing
// for 2 s (a card or a sound server that stalled) stops the same way, and
// until that device records again, a start fails unless frames come within
// 300 ms, so a stalled card is not started over and over.
//
// All ALSA calls on an open stream happen on its capture thread; the owner's
// calls hand it commands and wait for them to be done, so Reset and Close
// return only when every header is handed back. The calls for an
// open handle come from one thread, the owner's (Close is not raced).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/WaveIn.h"
#include "platform/alsa/PcmSource.h"
#include "platform/alsa/ResultTexts.h"

namespace alsa {

struct CaptureCounters {
  uint64_t framesCaptured = 0;     // frames read from the PCM
  uint64_t framesLost = 0;         // read while no buffer was queued
  uint64_t overrunsRecovered = 0;  // the PCM overran and was restarted
  uint64_t suspendsRecovered = 0;  // the PCM was suspended and resumed
  uint64_t streamFailures = 0;     // errors that recovery could not mend at once
};

class AlsaWaveIn final : public platform::WaveInDevice {
 public:
  explicit AlsaWaveIn(PcmSource source = {});
  ~AlsaWaveIn() override;
  AlsaWaveIn(const AlsaWaveIn&) = delete;
  AlsaWaveIn& operator=(const AlsaWaveIn&) = delete;

  uint32_t GetNumDevs() override;
  platform::MMRESULT Open(platform::HWAVEIN* handle, uint32_t deviceId,
                          const platform::WaveFormatEx* format, platform::WindowHandle callback,
                          uintptr_t instance, uint32_t flags) override;
  platform::MMRESULT PrepareHeader(platform::HWAVEIN handle, platform::WaveHeader* header,
                                   uint32_t size) override;
  platform::MMRESULT UnprepareHeader(platform::HWAVEIN handle, platform::WaveHeader* header,
                                     uint32_t size) override;
  platform::MMRESULT AddBuffer(platform::HWAVEIN handle, platform::WaveHeader* header,
                               uint32_t size) override;
  platform::MMRESULT Start(platform::HWAVEIN handle) override;
  platform::MMRESULT Reset(platform::HWAVEIN handle) override;
  // Closing with buffers still queued hands them back first (their messages
  // are posted), so that no buffer is ever left with a closed device.
  platform::MMRESULT Close(platform::HWAVEIN handle) override;
  platform::MMRESULT GetErrorText(platform::MMRESULT code, char* text, uint32_t size) override;

  // The counters of the open stream (or of the last one, once closed).
  CaptureCounters Counters() const;
  // Frames per read of the open stream; 0 when closed.
  unsigned PeriodFrames() const;

  const PcmSource& Source() const { return source_; }

 private:
  class Stream;
  Stream* Find(platform::HWAVEIN handle) const;
  // Keeps a stream whose capture thread could not be ended.
  static void Keep(std::unique_ptr<Stream> s);
  // Hands the configured PCM to a new stream and starts its capture thread.
  platform::MMRESULT Launch(PcmHandle pcm, const platform::WaveFormatEx& format,
                            platform::WindowHandle callback, snd_pcm_uframes_t period,
                            platform::HWAVEIN* handle);

  PcmSource source_;
  ResultTexts texts_;
  mutable std::mutex mutex_;  // guards stream_ and last_
  std::unique_ptr<Stream> stream_;
  CaptureCounters last_;
  // The last stream stalled (recorded nothing for two seconds), until one records again.
  std::shared_ptr<std::atomic<bool>> stalled_ = std::make_shared<std::atomic<bool>>(false);
};

// Recovers a PCM after `err` from a read or write (overrun or underrun,
// suspend, interrupted call) and starts a capture stream again. Returns 0 when
// the stream runs again, else the ALSA error.
int RecoverStream(snd_pcm_t* pcm, int err);

}  // namespace alsa
