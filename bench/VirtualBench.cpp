#include "bench/VirtualBench.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>

#include "bench/ToneDetect.h"
#include "platform/WaveHeaderRules.h"
#include "platform/WaveImage.h"

namespace bench {
namespace {

using platform::CopyText;
using platform::MMRESULT;
using platform::WaveHeader;

// The card's recording format: the only one it records.
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBits = 16;
constexpr uint16_t kBlockAlign = 4;

// The tone the circuit is designed for until an image brings one.
constexpr double kIdleDesignHz = 1000.0;

// An input noise in dBFS rms as an rms in input LSB; none is 0.
double NoiseRms(std::optional<double> dbfs) {
  return dbfs ? 32768.0 * std::pow(10.0, *dbfs / 20.0) : 0.0;
}

const char* ErrorText(MMRESULT code) {
  switch (code) {
    case platform::MMSYSERR_NOERROR:
      return "the command completed successfully";
    case platform::MMSYSERR_BADDEVICEID:
      return "the device identifier is out of range";
    case platform::MMSYSERR_ALLOCATED:
      return "the virtual bench's recording device is already in use";
    case platform::MMSYSERR_INVALHANDLE:
      return "the device handle is invalid";
    case platform::MMSYSERR_NOMEM:
      return "unable to allocate or lock memory";
    case platform::MMSYSERR_INVALFLAG:
      return "the flags are invalid (the virtual bench notifies a window only)";
    case platform::MMSYSERR_INVALPARAM:
      return "a parameter is invalid";
    case platform::WAVERR_BADFORMAT:
      return "the virtual bench records 16-bit PCM, 2 channels, 44100 frames per second only";
    case platform::WAVERR_STILLPLAYING:
      return "the buffer is still queued with the device";
    case platform::WAVERR_UNPREPARED:
      return "the buffer header is not prepared";
    default:
      return "undefined error";
  }
}

}  // namespace

// The floor of v + 0.5 (see the header). The
// floor comes from a truncating conversion, one down where that rounded up
// (the same integer as std::floor, which without SSE4.1 is a long sequence
// of its own, twice per frame).
int16_t Quantise(double v) {
  const double x = v + 0.5;
  if (x >= 32767.0) return 32767;
  if (!(x >= -32767.0)) return -32768;  // below, or not a number
  const auto t = static_cast<int32_t>(x);
  return static_cast<int16_t>(static_cast<double>(t) > x ? t - 1 : t);
}

// ---------------------------------------------------------------------------
// Wave input

class VirtualBench::WaveIn final : public platform::WaveInDevice {
 public:
  explicit WaveIn(VirtualBench& bench) : b_(bench) {}

  uint32_t GetNumDevs() override { return 1; }

  MMRESULT Open(platform::HWAVEIN* handle, uint32_t deviceId, const platform::WaveFormatEx* format,
                platform::WindowHandle callback, uintptr_t, uint32_t flags) override {
    if (handle == nullptr || format == nullptr) return platform::MMSYSERR_INVALPARAM;
    if (deviceId != platform::WAVE_MAPPER && deviceId != 0) return platform::MMSYSERR_BADDEVICEID;
    if (format->wFormatTag != platform::WAVE_FORMAT_PCM || format->nChannels != kChannels ||
        format->nSamplesPerSec != kSampleRate || format->wBitsPerSample != kBits ||
        format->nBlockAlign != kBlockAlign) {
      return platform::WAVERR_BADFORMAT;
    }
    if ((flags & platform::CALLBACK_WINDOW) == 0) return platform::MMSYSERR_INVALFLAG;
    if (callback == nullptr) return platform::MMSYSERR_INVALPARAM;
    std::lock_guard lock(b_.mutex_);
    if (b_.open_) return platform::MMSYSERR_ALLOCATED;
    b_.open_ = true;
    b_.OpenedLocked();
    b_.recording_ = false;
    b_.owner_ = callback;
    b_.queued_.clear();
    b_.headFilled_ = 0;
    b_.credit_ = false;
    b_.awaitingHandBack_ = false;
    *handle = Handle();
    return platform::MMSYSERR_NOERROR;
  }

  MMRESULT PrepareHeader(platform::HWAVEIN handle, WaveHeader* header, uint32_t size) override {
    std::lock_guard lock(b_.mutex_);
    if (!Valid(handle)) return platform::MMSYSERR_INVALHANDLE;
    return platform::PrepareWaveHeader(header, size);
  }

  MMRESULT UnprepareHeader(platform::HWAVEIN handle, WaveHeader* header, uint32_t size) override {
    std::lock_guard lock(b_.mutex_);
    if (!Valid(handle)) return platform::MMSYSERR_INVALHANDLE;
    return platform::UnprepareWaveHeader(header, size);
  }

  MMRESULT AddBuffer(platform::HWAVEIN handle, WaveHeader* header, uint32_t size) override {
    std::lock_guard lock(b_.mutex_);
    if (!Valid(handle)) return platform::MMSYSERR_INVALHANDLE;
    if (MMRESULT refused = platform::QueueWaveHeader(header, size, kBlockAlign)) return refused;
    b_.queued_.push_back(header);
    if (b_.config_.clock == Clock::kFast) {
      // Fast clock: one buffer is rendered per hand-back. A hand-back is an
      // AddBuffer made after the owner has taken the message of the last
      // buffer posted from its queue; the adds before that (such as the
      // capture object queuing its ring at the start) only queue. Buffers are
      // rendered and posted here, on the owner's thread.
      if (b_.awaitingHandBack_ && b_.owner_->Taken() > b_.lastPostSerial_) {
        b_.awaitingHandBack_ = false;
        b_.credit_ = true;
      }
      b_.TryRenderFastLocked();
    }
    return platform::MMSYSERR_NOERROR;
  }

  MMRESULT Start(platform::HWAVEIN handle) override {
    std::lock_guard lock(b_.mutex_);
    if (!Valid(handle)) return platform::MMSYSERR_INVALHANDLE;
    if (b_.recording_) return platform::MMSYSERR_NOERROR;
    b_.recording_ = true;
    if (b_.config_.clock == Clock::kFast) {
      // The first buffer is rendered when recording starts (or, if nothing is
      // queued then, when the first buffer is queued): it needs no hand-back.
      b_.credit_ = true;
      b_.awaitingHandBack_ = false;
      b_.TryRenderFastLocked();
    }
    return platform::MMSYSERR_NOERROR;
  }

  MMRESULT Reset(platform::HWAVEIN handle) override {
    std::lock_guard lock(b_.mutex_);
    if (!Valid(handle)) return platform::MMSYSERR_INVALHANDLE;
    b_.recording_ = false;
    b_.credit_ = false;
    b_.awaitingHandBack_ = false;
    bool front = true;
    while (!b_.queued_.empty()) {
      WaveHeader* h = b_.queued_.front();
      b_.queued_.pop_front();
      platform::CompleteWaveHeader(h, front ? b_.headFilled_ * kBlockAlign : 0);
      front = false;
      b_.owner_->Post(platform::MM_WIM_DATA, reinterpret_cast<uintptr_t>(Handle()),
                      reinterpret_cast<intptr_t>(h));
    }
    b_.headFilled_ = 0;
    return platform::MMSYSERR_NOERROR;
  }

  MMRESULT Close(platform::HWAVEIN handle) override {
    std::lock_guard lock(b_.mutex_);
    if (!Valid(handle)) return platform::MMSYSERR_INVALHANDLE;
    if (!b_.queued_.empty()) return platform::WAVERR_STILLPLAYING;
    b_.open_ = false;
    b_.recording_ = false;
    b_.owner_ = nullptr;
    return platform::MMSYSERR_NOERROR;
  }

  MMRESULT GetErrorText(MMRESULT code, char* text, uint32_t size) override {
    if (text == nullptr || size == 0) return platform::MMSYSERR_INVALPARAM;
    CopyText(ErrorText(code), text, size);
    return platform::MMSYSERR_NOERROR;
  }

  platform::HWAVEIN Handle() { return static_cast<platform::HWAVEIN>(this); }

 private:
  bool Valid(platform::HWAVEIN handle) { return b_.open_ && handle == Handle(); }
  VirtualBench& b_;
};

// ---------------------------------------------------------------------------
// Wave output: the volume pair

class VirtualBench::WaveOut final : public platform::WaveOutDevice {
 public:
  explicit WaveOut(VirtualBench& bench) : b_(bench) {}

  uint32_t GetNumDevs() override { return 1; }

  MMRESULT SetVolume(uint32_t deviceId, uint32_t volume) override {
    if (!Known(deviceId)) return platform::MMSYSERR_BADDEVICEID;
    std::lock_guard lock(b_.mutex_);
    b_.volume_ = volume;
    return platform::MMSYSERR_NOERROR;
  }

  MMRESULT GetVolume(uint32_t deviceId, uint32_t* volume) override {
    if (!Known(deviceId)) return platform::MMSYSERR_BADDEVICEID;
    if (volume == nullptr) return platform::MMSYSERR_INVALPARAM;
    std::lock_guard lock(b_.mutex_);
    *volume = b_.volume_;
    return platform::MMSYSERR_NOERROR;
  }

  MMRESULT GetDevCaps(uint32_t deviceId, platform::WaveOutCaps* caps) override {
    if (!Known(deviceId)) return platform::MMSYSERR_BADDEVICEID;
    if (caps == nullptr) return platform::MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof *caps);
    CopyText("Zintra virtual bench", caps->szPname, sizeof caps->szPname);
    caps->wChannels = 2;
    caps->dwSupport = platform::WAVECAPS_VOLUME | platform::WAVECAPS_LRVOLUME;
    return platform::MMSYSERR_NOERROR;
  }

 private:
  static bool Known(uint32_t deviceId) {
    return deviceId == 0 || deviceId == platform::WAVE_MAPPER;
  }
  VirtualBench& b_;
};

// ---------------------------------------------------------------------------
// Sound player

class VirtualBench::Player final : public platform::SoundPlayer {
 public:
  explicit Player(VirtualBench& bench) : b_(bench) {}

  bool PlaySound(const void* image, uint32_t flags) override {
    if (image == nullptr) {
      std::lock_guard lock(b_.mutex_);
      StopLocked();
      return true;
    }
    const bool async = (flags & platform::SND_ASYNC) != 0;
    const bool loop = (flags & platform::SND_LOOP) != 0;
    platform::WaveImage wav;
    std::string why;
    // Files are not supported, and a loop must be asynchronous (it would never return).
    const bool usable = (flags & platform::SND_MEMORY) != 0 && (async || !loop) &&
                        platform::ParseWaveImage(image, wav, why);
    // The image is the caller's and stays unchanged while it plays: reading it
    // here, before taking the lock, keeps the card running meanwhile.
    const double hz = usable ? DetectToneFrequency(wav) : 0.0;
    const bool period = usable && loop && wav.rate == kSampleRate && wav.frames >= 128 &&
                        wav.frames <= 65536 && (wav.frames & (wav.frames - 1)) == 0;

    std::unique_lock lock(b_.mutex_);
    if (!usable || !b_.tone_.Start(wav, loop)) {
      StopLocked();  // as on the platform: a failed start still ends the current sound
      return false;
    }
    const uint64_t serial = ++b_.playSerial_;
    b_.changed_.notify_all();
    const int periodFrames = period ? static_cast<int>(wav.frames) : 0;
    const bool retuned = hz > 0.0 && hz < kSampleRate / 2.0 && hz != b_.toneHz_;
    if (retuned) b_.toneHz_ = hz;
    if (retuned || periodFrames != b_.periodFrames_) {
      b_.periodFrames_ = periodFrames;
      b_.RedesignLocked();
    }
    if (async) return true;
    // A synchronous sound cannot wait for hand-backs in the fast clock (its
    // caller is often the consumer itself), so for its duration the clock runs
    // freely on the caller's thread: it renders as fast as it can until the
    // sound has ended, fills the queued buffers in order and posts them, and
    // counts the frames it finds no buffer for as dropped, just as a card
    // would while the program is blocked. With nothing recording it simply
    // lets the time pass.
    if (b_.config_.clock == Clock::kFast) {
      while (b_.playSerial_ == serial && b_.tone_.Playing()) {
        b_.RenderLocked(b_.HeadFramesLocked());
        lock.unlock();  // let other callers in between two buffers
        lock.lock();
      }
    } else {
      b_.changed_.wait(
          lock, [&] { return b_.playSerial_ != serial || !b_.tone_.Playing() || b_.stopWorker_; });
    }
    return true;
  }

 private:
  void StopLocked() {
    b_.tone_.Stop();
    ++b_.playSerial_;
    b_.changed_.notify_all();
  }
  VirtualBench& b_;
};

// ---------------------------------------------------------------------------
// The bench

VirtualBench::VirtualBench(const BenchConfig& config)
    : config_(config),
      meterReferenceOhms_(config.referenceOhms),
      referenceOhms_(FittedReferenceOhms(config.referenceOhms, config.card.referenceOhms)),
      waveIn_(std::make_unique<WaveIn>(*this)),
      waveOut_(std::make_unique<WaveOut>(*this)),
      player_(std::make_unique<Player>(*this)),
      dut_(config.dut),
      leads_(config.leads),
      noise_(config.noiseSeed),
      benchNoise_(config.noiseDbfs) {
  const auto latency = static_cast<size_t>(std::lround(config_.latencySeconds * kSampleRate));
  delay_.assign(latency, 0.0);
  {
    std::lock_guard lock(mutex_);
    CardLocked(config_.card);
    RedesignLocked();
  }
  if (config_.clock == Clock::kRealTime) worker_ = std::thread([this] { WorkerLoop(); });
}

VirtualBench::~VirtualBench() {
  {
    std::lock_guard lock(mutex_);
    stopWorker_ = true;
    changed_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
}

platform::Services VirtualBench::Services() {
  platform::Services s;
  s.waveIn = waveIn_.get();
  s.waveOut = waveOut_.get();
  s.player = player_.get();
  s.mixer = nullptr;
  return s;
}

void VirtualBench::SetOutputGainSource(const OutputGainSource* source) {
  std::lock_guard lock(mutex_);
  gainSource_ = source;
}

void VirtualBench::SetDut(const Dut& dut) {
  std::lock_guard lock(mutex_);
  dut_ = dut;
  RedesignLocked();
  RerecordWaitingLocked();
}

Dut VirtualBench::CurrentDut() const {
  std::lock_guard lock(mutex_);
  return dut_;
}

void VirtualBench::SetLeads(const Leads& leads) {
  std::lock_guard lock(mutex_);
  leads_ = leads;
  RedesignLocked();
  RerecordWaitingLocked();
}

void VirtualBench::SetNoise(std::optional<double> dbfs) {
  std::lock_guard lock(mutex_);
  benchNoise_ = dbfs;
  noiseRms_ = NoiseRms(dbfs);
  RerecordWaitingLocked();
}

void VirtualBench::SetCard(const CardFlaws& card) {
  std::lock_guard lock(mutex_);
  CardLocked(card);
  RedesignLocked();       // which tunes the card to the tone
  waiting_.card = card_;  // a buffer recorded again is recorded with this card
  waiting_.pink = pink_;
  RerecordWaitingLocked();
}

void VirtualBench::CardLocked(const CardFlaws& card) {
  cardFlaws_ = card;
  const double rate = card.CaptureRate(kSampleRate);
  card_ = CardStage(card, rate);
  referenceOhms_ = FittedReferenceOhms(meterReferenceOhms_, card.referenceOhms);
  noiseRms_ = NoiseRms(card.noiseGiven ? card.noiseDbfs : benchNoise_);
  // A seed of the card's own draws the white noise afresh too, so that runs
  // with different seeds are independent measurements; the default keeps
  // the bench's.
  if (card.seed != 1) noise_.Seed(config_.noiseSeed ^ (card.seed * 0xD1B54A32D192ED03ull));
  // Its own seed beside the white noise's, so that either may change alone.
  pink_ = card.flickerHz ? PinkNoise(*card.flickerHz, rate,
                                     card.seed * 0x9E3779B97F4A7C15ull ^ config_.noiseSeed)
                         : PinkNoise();
  sourced_ = card.outputOhms > 0.0;
  cardLatency_ = card.latencyMinSeconds.has_value();
  if (cardLatency_) {
    const auto longest =
        static_cast<size_t>(std::lround(card.latencyMaxSeconds.value_or(0.0) * kSampleRate));
    lag_.assign(std::max<size_t>(longest, *card.LatencyFrames(kSampleRate, 0)) + 1, 0.0);
    lagPos_ = 0;
    latencyFrames_ = *card.LatencyFrames(kSampleRate, openings_ == 0 ? 0 : openings_ - 1);
  }
  // A new clock starts with the frames played so far (none of them kept).
  clock_ = CaptureClock(card.clockPpm);
  played_.assign(CaptureClock::kTaps, 0.0);
  playBase_ = playEnd_ - CaptureClock::kTaps;
  clock_.Restart(framesSimulated_, static_cast<double>(playEnd_));
}

void VirtualBench::OpenedLocked() {
  if (cardLatency_) latencyFrames_ = *cardFlaws_.LatencyFrames(kSampleRate, openings_);
  ++openings_;
}

uint32_t VirtualBench::LatencyFrames() const {
  std::lock_guard lock(mutex_);
  return cardLatency_ ? latencyFrames_ : static_cast<uint32_t>(delay_.size());
}

void VirtualBench::FitReference(double meterOhms) {
  if (!(meterOhms > 0.0) || !std::isfinite(meterOhms)) return;
  std::lock_guard lock(mutex_);
  meterReferenceOhms_ = meterOhms;
  const double fitted = FittedReferenceOhms(meterOhms, cardFlaws_.referenceOhms);
  if (fitted == referenceOhms_) return;
  referenceOhms_ = fitted;
  RedesignLocked();
  RerecordWaitingLocked();
}

double VirtualBench::ReferenceOhms() const {
  std::lock_guard lock(mutex_);
  return referenceOhms_;
}

Leads VirtualBench::CurrentLeads() const {
  std::lock_guard lock(mutex_);
  return leads_;
}

void VirtualBench::SetReferenceBridged(bool bridged) {
  std::lock_guard lock(mutex_);
  bridged_ = bridged;
  RedesignLocked();
  RerecordWaitingLocked();
}

bool VirtualBench::ReferenceBridged() const {
  std::lock_guard lock(mutex_);
  return bridged_;
}

std::complex<double> VirtualBench::CardChannelRatio(double hz) const {
  std::lock_guard lock(mutex_);
  return card_.ChannelRatio(hz);
}

std::complex<double> VirtualBench::TrueImpedance(double hz) const {
  std::lock_guard lock(mutex_);
  return LoadImpedance(dut_, leads_, hz);
}

std::complex<double> VirtualBench::TrueImpedanceAtTone() const {
  std::lock_guard lock(mutex_);
  return LoadImpedance(dut_, leads_, toneHz_);
}

double VirtualBench::ToneFrequency() const {
  std::lock_guard lock(mutex_);
  return toneHz_;
}

uint32_t VirtualBench::OutputVolume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

uint64_t VirtualBench::DroppedFrames() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

uint64_t VirtualBench::BuffersProduced() const {
  std::lock_guard lock(mutex_);
  return produced_;
}

uint64_t VirtualBench::FramesSimulated() const {
  std::lock_guard lock(mutex_);
  return framesSimulated_;
}

bool VirtualBench::SoundPlaying() const {
  std::lock_guard lock(mutex_);
  return tone_.Playing();
}

std::complex<double> VirtualBench::CircuitResponseAtTone() const {
  std::lock_guard lock(mutex_);
  return filter_.Response(filter_.ToneHz());
}

std::complex<double> VirtualBench::AnalyticDividerAtTone() const {
  std::lock_guard lock(mutex_);
  return filter_.AnalyticResponse(filter_.ToneHz());
}

void VirtualBench::RedesignLocked() {
  const double hz = toneHz_ > 0.0 ? toneHz_ : kIdleDesignHz;
  // The tone is inside the band (PlaySound keeps no other), so the design holds.
  std::string why;
  const double rate = cardFlaws_.CaptureRate(kSampleRate);
  [[maybe_unused]] const bool designed =
      filter_.Design(dut_, leads_, referenceOhms_, hz, rate, why, cardFlaws_.inputLeft);
  assert(designed);
  if (sourced_) {
    // The output drives the right input and the reference with the junction's
    // load after it (bridged: that load alone).
    std::complex<double> junction = LoadImpedance(dut_, leads_, hz);
    if (cardFlaws_.inputLeft) junction = InParallel(junction, cardFlaws_.inputLeft->At(hz));
    std::complex<double> load =
        bridged_ || std::isinf(junction.real()) ? junction : referenceOhms_ + junction;
    if (cardFlaws_.inputRight) load = InParallel(load, cardFlaws_.inputRight->At(hz));
    [[maybe_unused]] const bool sourced =
        source_.DesignSource(load, cardFlaws_.outputOhms, hz, rate, why);
    assert(sourced);
  }
  if (periodFrames_ > 0) {
    periodic_.Design(periodFrames_, rate, [this](double f) { return filter_.AnalyticResponse(f); });
  } else {
    periodic_.Off();
  }
  card_.Tune(hz);
}

uint32_t VirtualBench::HeadFramesLocked() const {
  if (queued_.empty()) return kDefaultBufferFrames;
  return queued_.front()->dwBufferLength / kBlockAlign - headFilled_;
}

void VirtualBench::TryRenderFastLocked() {
  if (!recording_ || !credit_ || queued_.empty()) return;
  credit_ = false;
  WaveHeader* const head = queued_.front();
  const bool whole = headFilled_ == 0;
  const GaussianNoise noiseBefore = noise_;
  const PinkNoise pinkBefore = pink_;
  const CardStage cardBefore = card_;
  RenderLocked(HeadFramesLocked());
  // Keep what it takes to record this buffer's circuit part again.
  waiting_.valid = whole && awaitingHandBack_;
  waiting_.header = head;
  waiting_.serial = lastPostSerial_;
  waiting_.noise = noiseBefore;
  waiting_.pink = pinkBefore;
  waiting_.card = cardBefore;
}

// Changing the device under test (or the leads) is a control of the bench,
// not an event of the card, and takes effect with the first buffer the owner
// has not taken yet: when the buffer rendered at the last hand-back still
// waits in the owner's queue, its circuit part (circuit, noise, ADC) is
// recorded again for the new device, under the queue's lock so that the owner
// never sees it change. A script can therefore change the device and go on at
// once, as in a calibration (open, continue, short, continue). A change made
// while the owner handles a buffer is heard from the next one.
void VirtualBench::RerecordWaitingLocked() {
  if (config_.clock != Clock::kFast || !waiting_.valid || owner_ == nullptr) return;
  waiting_.valid = false;
  if (waiting_.serial != lastPostSerial_ || drive_.size() * 4 != waiting_.header->dwBytesRecorded) {
    return;
  }
  // The circuit starts at rest with the new device, from the buffer's first frame.
  const DividerFilter filterAfter = filter_;
  const PeriodicCircuit periodicAfter = periodic_;
  const DividerFilter sourceAfter = source_;
  const GaussianNoise noiseAfter = noise_;
  const PinkNoise pinkAfter = pink_;
  const CardStage cardAfter = card_;
  noise_ = waiting_.noise;
  pink_ = waiting_.pink;
  // The card's memory from before the buffer, its tuning from now: the tone
  // may have changed since (the circuit above is designed for the new one).
  card_ = waiting_.card;
  card_.Tune(toneHz_ > 0.0 ? toneHz_ : kIdleDesignHz);
  CircuitLocked(static_cast<uint32_t>(drive_.size()), framesSimulated_ - drive_.size());
  WaveHeader* const h = waiting_.header;
  const bool rewritten = owner_->IfNotTaken(waiting_.serial, [&] {
    WriteFrames(reinterpret_cast<uint8_t*>(h->lpData), 0, static_cast<uint32_t>(drive_.size()));
  });
  if (!rewritten) {  // the owner has it already: the change starts with the next buffer
    filter_ = filterAfter;
    periodic_ = periodicAfter;
    source_ = sourceAfter;
    noise_ = noiseAfter;
    pink_ = pinkAfter;
    card_ = cardAfter;
    return;
  }
  // The card went on from the buffer's own tuning; what follows is played at
  // the tone now (a new tone may have come since that buffer was made).
  card_.Tune(toneHz_ > 0.0 ? toneHz_ : kIdleDesignHz);
}

void VirtualBench::PlayLocked(double* out, size_t n) {
  tone_.Render(out, n);
  const double volume = (volume_ & 0xFFFFu) / 65535.0;
  const double mixer = gainSource_ != nullptr ? gainSource_->OutputGain(0) : 1.0;
  const double gain = config_.drivePeak * volume * mixer * 32768.0;  // in input LSB
  const size_t delayLength = delay_.size();
  for (size_t i = 0; i < n; ++i) {
    double drive = gain * out[i];
    if (cardLatency_) {
      lag_[lagPos_] = drive;
      drive = lag_[(lagPos_ + lag_.size() - latencyFrames_) % lag_.size()];
      if (++lagPos_ == lag_.size()) lagPos_ = 0;
    } else if (delayLength != 0) {
      std::swap(drive, delay_[delayPos_]);
      if (++delayPos_ == delayLength) delayPos_ = 0;
    }
    out[i] = drive;  // now the drive as the circuit receives it
  }
  playEnd_ += static_cast<int64_t>(n);
}

void VirtualBench::RenderLocked(uint32_t frames) {
  drive_.resize(frames);
  if (!clock_.Active()) {
    PlayLocked(drive_.data(), frames);
  } else {
    // The playback frames around each capture frame's instant, played as
    // far as the last one needs.
    using Clock = CaptureClock;
    const uint64_t first = framesSimulated_;
    const int64_t need = Clock::First(clock_.Position(first + frames - 1)) + Clock::kTaps;
    if (need > playEnd_) {
      const size_t at = played_.size();
      played_.resize(at + static_cast<size_t>(need - playEnd_));
      PlayLocked(played_.data() + at, static_cast<size_t>(need - playEnd_));
    }
    for (uint32_t i = 0; i < frames; ++i) {
      const double position = clock_.Position(first + i);
      drive_[i] = Clock::At(played_.data() + (Clock::First(position) - playBase_), position);
    }
    const int64_t keep = Clock::First(clock_.Position(first + frames));
    if (keep > playBase_) {
      played_.erase(played_.begin(), played_.begin() + (keep - playBase_));
      playBase_ = keep;
    }
  }
  CircuitLocked(frames, framesSimulated_);
  framesSimulated_ += frames;
  waiting_.valid = false;
  DeliverLocked(frames);
  if (!tone_.Playing()) changed_.notify_all();  // a synchronous play may be waiting
}

void VirtualBench::CircuitLocked(uint32_t frames, uint64_t firstFrame) {
  captured_.resize(static_cast<size_t>(frames) * 2);
  const bool periodic = periodic_.Active() && !bridged_;
  if (periodic) {
    circuitIn_.resize(frames);
    circuitOut_.resize(frames);
    for (uint32_t i = 0; i < frames; ++i) {
      circuitIn_[i] = sourced_ ? source_.Process(drive_[i]) : drive_[i];
    }
    periodic_.Process(circuitIn_.data(), circuitOut_.data(), circuitIn_.data(), frames);
  }
  for (uint32_t i = 0; i < frames; ++i) {
    double drive, junction;
    if (periodic) {
      drive = circuitIn_[i];
      junction = circuitOut_[i];
    } else {
      drive = drive_[i];
      if (sourced_) drive = source_.Process(drive);
      junction = bridged_ ? drive : filter_.Process(drive);
    }
    card_.Process(junction, drive, firstFrame + i);
    double noiseLeft = 0.0, noiseRight = 0.0;
    if (noiseRms_ > 0.0) {
      noise_.NextPair(&noiseLeft, &noiseRight);
      noiseLeft *= noiseRms_;
      noiseRight *= noiseRms_;
      if (pink_.Active()) {
        double pinkLeft = 0.0, pinkRight = 0.0;
        pink_.NextPair(noiseRms_, &pinkLeft, &pinkRight);
        noiseLeft += pinkLeft;
        noiseRight += pinkRight;
      }
    }
    captured_[2 * i] = Quantise(junction + noiseLeft);
    captured_[2 * i + 1] = Quantise(drive + noiseRight);
  }
}

void VirtualBench::WriteFrames(uint8_t* out, uint32_t from, uint32_t count) const {
  for (uint32_t i = 0; i < count; ++i) {
    const auto left = static_cast<uint16_t>(captured_[2 * (from + i)]);
    const auto right = static_cast<uint16_t>(captured_[2 * (from + i) + 1]);
    out[4 * i] = static_cast<uint8_t>(left & 0xFF);
    out[4 * i + 1] = static_cast<uint8_t>(left >> 8);
    out[4 * i + 2] = static_cast<uint8_t>(right & 0xFF);
    out[4 * i + 3] = static_cast<uint8_t>(right >> 8);
  }
}

void VirtualBench::DeliverLocked(uint32_t frames) {
  uint32_t done = 0;
  while (done < frames) {
    if (!recording_) return;  // not recording: nothing is lost
    if (queued_.empty()) {
      dropped_ += frames - done;
      return;
    }
    WaveHeader* h = queued_.front();
    const uint32_t capacity = h->dwBufferLength / kBlockAlign;
    const uint32_t take = std::min(frames - done, capacity - headFilled_);
    WriteFrames(reinterpret_cast<uint8_t*>(h->lpData) + static_cast<size_t>(headFilled_) * 4, done,
                take);
    headFilled_ += take;
    done += take;
    if (headFilled_ == capacity) CompleteHeadLocked();
  }
}

void VirtualBench::CompleteHeadLocked() {
  WaveHeader* h = queued_.front();
  queued_.pop_front();
  platform::CompleteWaveHeader(h, headFilled_ * kBlockAlign);
  headFilled_ = 0;
  ++produced_;
  lastPostSerial_ =
      owner_->PostCounted(platform::MM_WIM_DATA, reinterpret_cast<uintptr_t>(waveIn_->Handle()),
                          reinterpret_cast<intptr_t>(h));
  awaitingHandBack_ = true;
}

void VirtualBench::WorkerLoop() {
  using namespace std::chrono;
  const auto period = duration_cast<steady_clock::duration>(
      duration<double>(static_cast<double>(kPeriodFrames) / kSampleRate));
  std::unique_lock lock(mutex_);
  auto next = steady_clock::now();
  while (!stopWorker_) {
    next += period;
    if (changed_.wait_until(lock, next, [this] { return stopWorker_; })) break;
    RenderLocked(kPeriodFrames);
    // After a long stall (a suspended process) do not race to catch up.
    const auto now = steady_clock::now();
    if (now - next > seconds(1)) next = now;
  }
}

}  // namespace bench
