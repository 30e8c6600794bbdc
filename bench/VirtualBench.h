#pragma once
// The virtual bench: a simulated sound card wired to the measuring circuit.
//
// Signal chain, per frame at 44100 Hz:
//   WAV image given to the player (its own rate and format; left channel)
//   -> libsoxr resampler to 44100 Hz (restarted with every new sound)
//   -> output volume, left half of the pair set through the wave-out device (linear)
//   -> the mixer's output gain for channel 0 (OutputGainSource; none = 1)
//   -> DAC: full scale of the image at full volume drives `drivePeak` of the
//      inputs' full scale (default 0.9: a right-input peak of about 90 %)
//   -> playback-to-capture latency (default 20 ms; a card may draw its own
//      at each opening of the capture)
//   -> the capture clock (a card's may run apart from the playback's: the
//      drive is then taken between playback samples, CaptureClock)
//   -> the output's source resistance loaded by the right input (a card's)
//   -> the circuit: right input = drive, left input = the junction of the
//      10 kOhm reference and the load (DividerFilter, exact at the tone),
//      with the left input's own impedance across it (a card's)
//   -> the card's input flaws (Card.h; none in the `ideal` card): anti-alias
//      poles, crosstalk, AC coupling, left gain and delay against the right
//      input, DC offsets, mains hum
//   -> input noise on each input (white, seeded; default -90 dBFS rms; a
//      card may add 1/f noise)
//   -> 16-bit ADC: rounded to nearest, clipped to -32768 .. 32767.
// The right output channel is not wired to anything and is not simulated.
//
// The bench finds the tone frequency in each image it is given (see
// DetectToneFrequency) and designs the circuit's filter for it; a silent image
// keeps the previous design. A looped image of 128 to 65536 frames (a power of
// two) at 44100 Hz is taken as a period: the circuit is then exact at every
// line of that period (PeriodicCircuit), so a multitone measures exactly too.
//
// Clocks.
//  - kRealTime: a worker thread renders 4096-frame periods (93 ms, a quarter
//    of the meter's 16384-frame buffer, so each buffer is still posted the
//    moment its last frame is due) at the pace of the steady clock into the
//    oldest queued capture buffer and posts each full buffer. Fewer, longer
//    periods keep the card's share of the processor small. With no buffer queued while recording,
//    the period is lost and counted in DroppedFrames().
//  - kFast: no worker thread; simulated time advances by one buffer each time
//    the consumer hands a buffer back, so everything the consumer changes
//    while handling buffer k (volume, tone, device under test) is heard from
//    buffer k + 1 on, and a test or script runs as fast as it can compute. A
//    change of the device under test is heard in the first buffer the owner
//    has not taken yet. What counts as a hand-back, how a waiting buffer is
//    recorded again and how a synchronous PlaySound lets time pass are told
//    beside the code (VirtualBench.cpp).
//
// Threading: every service call and every render take one lock, so calls may
// come from any thread, and the device under test can be changed while the
// card runs. Messages are posted while the lock is held, so after Reset or
// Close returns nothing more is posted for that opening, and no header or
// buffer is touched after Close returns. The queue's wakeup hook must
// therefore not call back into the bench.

#include <array>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/Card.h"
#include "bench/Circuit.h"
#include "bench/Dut.h"
#include "bench/Noise.h"
#include "bench/OutputGain.h"
#include "bench/PeriodicCircuit.h"
#include "bench/TonePlayer.h"
#include "platform/Services.h"

namespace bench {

// The sample value the card's converter records for the level v (in LSB):
// the nearest integer, halves rounded up, clipped to 16 bits.
int16_t Quantise(double v);

enum class Clock { kRealTime, kFast };

struct BenchConfig {
  Clock clock = Clock::kFast;
  Dut dut = Dut::Open();
  Leads leads;
  double referenceOhms = 10000.0;
  std::optional<double> noiseDbfs = -90.0;  // nullopt: no input noise
  uint64_t noiseSeed = 1;
  double drivePeak = 0.9;  // input full-scale fraction driven by a full-scale image at full volume
  double latencySeconds = 0.020;
  // The card's flaws; its reference and noise, when given, replace the two above.
  CardFlaws card;
};

class VirtualBench {
 public:
  static constexpr uint32_t kSampleRate = 44100;
  static constexpr uint32_t kPeriodFrames = 4096;  // real-time rendering step
  static constexpr uint32_t kDefaultBufferFrames = 16384;

  explicit VirtualBench(const BenchConfig& config = {});
  ~VirtualBench();
  VirtualBench(const VirtualBench&) = delete;
  VirtualBench& operator=(const VirtualBench&) = delete;

  // The services to install: wave input, wave output and player; the mixer is
  // left null (the application installs the bench mixer there).
  platform::Services Services();

  // The mixer's output gain (null = gain 1). Must outlive the bench or be reset.
  void SetOutputGainSource(const OutputGainSource* source);

  // Thread-safe; takes effect from the next rendered frame. The circuit starts
  // at rest with the new component (as when it is connected).
  void SetDut(const Dut& dut);
  Dut CurrentDut() const;
  void SetLeads(const Leads& leads);
  Leads CurrentLeads() const;
  // The input noise in dBFS rms; nullopt: none. Thread-safe, as SetDut. It
  // replaces a card's own noise until the next SetCard.
  void SetNoise(std::optional<double> dbfs);
  // Another card: its flaws, and its reference and noise where it gives them
  // (else the bench's own). Thread-safe, as SetDut; the card's stage starts
  // at rest.
  void SetCard(const CardFlaws& card);
  // A wire across the reference resistor (for the channel calibration): both
  // inputs then see the drive. Takes effect like a change of the device.
  void SetReferenceBridged(bool bridged);
  bool ReferenceBridged() const;
  // The reference resistor the meter is set to: the bench fits one of that
  // value (FittedReferenceOhms with the card's tolerance). Thread-safe, as
  // SetDut; the circuit starts at rest with it.
  void FitReference(double meterOhms);
  // The true reference resistance the circuit uses.
  double ReferenceOhms() const;
  // The card's left/right response for the same signal at `hz` (1 on an ideal card).
  std::complex<double> CardChannelRatio(double hz) const;
  // Playback to capture in frames, as of the capture's last opening.
  uint32_t LatencyFrames() const;

  // What the bench simulates, for tests and scripts.
  // The load at the lead ends (component and leads), at `hz` or at the tone.
  std::complex<double> TrueImpedance(double hz) const;
  std::complex<double> TrueImpedanceAtTone() const;
  double ToneFrequency() const;   // the tone found in the last image; 0 before any tone
  uint32_t OutputVolume() const;  // the pair last set through the wave-out device
  uint64_t DroppedFrames() const;
  uint64_t BuffersProduced() const;
  uint64_t FramesSimulated() const;  // simulated time in frames at 44100 Hz
  bool SoundPlaying() const;
  // The digital circuit's response at the tone and the analytic divider there.
  std::complex<double> CircuitResponseAtTone() const;
  std::complex<double> AnalyticDividerAtTone() const;

 private:
  class WaveIn;
  class WaveOut;
  class Player;
  friend class WaveIn;
  friend class WaveOut;
  friend class Player;

  // All below with mutex_ held.
  void RedesignLocked();
  void CardLocked(const CardFlaws& card);
  void OpenedLocked();  // the capture was opened
  // The next `n` frames of the drive at the playback clock, after the latency.
  void PlayLocked(double* out, size_t n);
  void RenderLocked(uint32_t frames);  // renders drive_ and captured_, distributes
  // drive_ -> captured_ (circuit, card, noise, ADC); `firstFrame` is the
  // simulated time of drive_[0] in frames.
  void CircuitLocked(uint32_t frames, uint64_t firstFrame);
  void WriteFrames(uint8_t* out, uint32_t from, uint32_t count) const;
  void RerecordWaitingLocked();
  void DeliverLocked(uint32_t frames);
  void CompleteHeadLocked();
  void TryRenderFastLocked();
  uint32_t HeadFramesLocked() const;
  void WorkerLoop();

  const BenchConfig config_;
  double meterReferenceOhms_;  // what the meter is set to (FitReference)
  double referenceOhms_;
  std::unique_ptr<WaveIn> waveIn_;
  std::unique_ptr<WaveOut> waveOut_;
  std::unique_ptr<Player> player_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // sound ended or replaced, worker stop

  // Output
  TonePlayer tone_;
  uint64_t playSerial_ = 0;  // advances with every start or stop of a sound
  uint32_t volume_ = 0xFFFFFFFFu;
  const OutputGainSource* gainSource_ = nullptr;

  // Circuit
  Dut dut_;
  Leads leads_;
  double toneHz_ = 0.0;
  DividerFilter filter_;
  // A looped image of a power-of-two length at the card's rate (a multitone
  // on the capture transform's lines): the circuit is then the periodic one,
  // exact at every line of the period, instead of filter_.
  int periodFrames_ = 0;
  PeriodicCircuit periodic_;
  std::vector<double> circuitIn_, circuitOut_;  // one render's circuit input and junction
  std::vector<double> delay_;                   // latency line of the drive signal
  size_t delayPos_ = 0;

  bool bridged_ = false;

  // The card's input flaws (nothing when ideal).
  CardFlaws cardFlaws_;
  CardStage card_;
  // The output's source resistance over the right input and the circuit (a card's).
  bool sourced_ = false;
  DividerFilter source_;
  // A card's own latency, drawn at each opening: the drive's last frames.
  bool cardLatency_ = false;
  uint32_t latencyFrames_ = 0;
  uint64_t openings_ = 0;
  std::vector<double> lag_;
  size_t lagPos_ = 0;
  // A card's capture clock: the drive at the playback clock from frame
  // playBase_ on, and the frames played so far.
  CaptureClock clock_;
  std::vector<double> played_;
  int64_t playBase_ = 0;
  int64_t playEnd_ = 0;

  // Input
  GaussianNoise noise_;
  PinkNoise pink_;
  std::optional<double> benchNoise_;  // the bench's own setting, dBFS
  double noiseRms_ = 0.0;             // in LSB of the 16-bit input

  // Capture
  bool open_ = false;
  bool recording_ = false;
  platform::WindowHandle owner_ = nullptr;
  std::deque<platform::WaveHeader*> queued_;
  uint32_t headFilled_ = 0;  // frames already written into queued_.front()
  bool credit_ = false;      // fast clock: may render the next buffer
  bool awaitingHandBack_ = false;
  uint64_t lastPostSerial_ = 0;

  // Counters
  uint64_t dropped_ = 0;
  uint64_t produced_ = 0;
  uint64_t framesSimulated_ = 0;

  // Fast clock: the last buffer rendered, while its message waits in the
  // owner's queue, with the noise generator's state before it.
  struct Waiting {
    bool valid = false;
    platform::WaveHeader* header = nullptr;
    uint64_t serial = 0;
    GaussianNoise noise;
    PinkNoise pink;
    CardStage card;
  } waiting_;

  std::vector<double> drive_;      // one render's drive at the circuit's input
  std::vector<int16_t> captured_;  // one render's input frames, left then right

  bool stopWorker_ = false;
  std::thread worker_;
};

}  // namespace bench
