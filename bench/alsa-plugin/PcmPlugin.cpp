// The virtual bench as an alsa-lib PCM ("type zintrabench"): playback drives
// the bench's circuit, capture records it (left input = the junction of the
// reference resistor and the device under test, right input = the drive), at
// the pace of the wall clock (or a multiple of it). The circuit, the noise and the parsers are the
// bench's own (bench); the state shared with the other streams and
// programs on the same bench is in SharedBench.
//
//   pcm.NAME {
//     type zintrabench
//     card "KEY"              # streams and controls with one key share one bench;
//                             # without it: the user's default bench
//     component "C=100n"      # the device under test (open, short, R=, C=, L=)
//     leads "r=0.05,c=20p"    # optional, over the bench's default leads
//     noise "-90"             # optional: input noise in dBFS rms, or "off"
//     flaws "typical"         # optional: the card's flaws (bench/Card.h), e.g. "usb"
//     mixer "typical"         # the control layout: typical, usb or speaker-mic
//     rate 44100              # the only rate the device runs at
//     latency 0.02            # seconds from the DAC to the ADC
//     drive 0.9               # the inputs' full scale driven by a full-scale output
//     speed 1                 # the bench's clock against the wall clock (tests: faster)
//     patience 0              # seconds the clock waits for a stream that fell behind
//   }
//
// With patience 0 the bench keeps time as a card does: a program that reads
// too late overruns, one that writes too late underruns. With patience the
// bench's clock stops while a running stream is behind (capture: a buffer
// unread, playback: nothing more written) and goes on from where it stopped
// once the stream has caught up, or after that many seconds without it; the
// tests run their programs so, to see on a loaded machine what an idle one
// shows.
//
// The device offers interleaved S16_LE stereo at its one rate; put a "plug"
// in front of it for other formats and rates (the asoundrc snippet does).
//
// The control device's "Bench Card" control makes the card go away (capture
// fails with ENODEV and no stream opens, as a USB card pulled out) or stall
// (capture delivers nothing; when it goes on, what it missed is an overrun),
// or hang (the capture's calls do not return until it is back, as a plugin's
// whose sound server died; nothing opens meanwhile), and come back.

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/Card.h"
#include "bench/Circuit.h"
#include "bench/Dut.h"
#include "bench/Noise.h"
#include "bench/alsa-plugin/PluginConfig.h"
#include "bench/alsa-plugin/SharedBench.h"

namespace {

using benchalsa::Locked;
using benchalsa::SharedBench;

// Says once per process and bench, on standard error, that other processes
// hold the bench this stream opened: they all drive and record one circuit.
// (Printed directly: programs often hide alsa-lib's own messages.)
void WarnShared(const std::string& key, const std::vector<pid_t>& others) {
  if (others.empty()) return;
  static std::mutex mutex;
  static std::vector<std::string> warned;
  std::lock_guard<std::mutex> lock(mutex);
  if (std::find(warned.begin(), warned.end(), key) != warned.end()) return;
  warned.push_back(key);
  std::fprintf(stderr, "%s\n", benchalsa::SharedWithText(key, others).c_str());
}

constexpr double kIdleDesignHz = 1000.0;  // the circuit's design before a tone is heard
constexpr double kRedesignTolerance = 1e-4;

int16_t Quantise(double v) {
  const double r = std::floor(v + 0.5);
  if (r >= 32767.0) return 32767;
  if (r <= -32768.0) return -32768;
  return static_cast<int16_t>(r);
}

int16_t* Sample(const snd_pcm_channel_area_t& area, snd_pcm_uframes_t frame) {
  return reinterpret_cast<int16_t*>(static_cast<char*>(area.addr) + area.first / 8 +
                                    frame * (area.step / 8));
}

// Finds the tone in the drive: rising zero crossings, interpolated, over
// windows of a tenth of a second in which the tone is steady; and, when a
// tone starts after silence, a first estimate from its first kFirstCrossings
// crossings, so the circuit is designed for it within a few hundredths of a
// second.
class ToneTracker {
 public:
  static constexpr int kFirstCrossings = 16;

  struct Found {
    double hz = 0.0;           // 0: no tone in the window
    bool windowEnded = false;  // else a first estimate
  };

  explicit ToneTracker(unsigned rate) : rate_(rate), window_(rate / 10) {}

  // At the end of a window, the tone found in it; within one, a first
  // estimate once a tone starts after silence; else nothing.
  std::optional<Found> Add(double x) {
    std::optional<Found> found;
    if (last_ < 0.0 && x >= 0.0) {
      const double at = static_cast<double>(position_) - 1.0 + last_ / (last_ - x);
      if (crossings_ == 0) {
        first_ = at;
        longest_ = 0.0;
      } else {
        longest_ = std::max(longest_, at - latest_);
      }
      latest_ = at;
      ++crossings_;
      if (!heard_ && crossings_ == kFirstCrossings && Steady()) {
        heard_ = true;
        found = Found{Estimate(), false};
      }
    }
    last_ = x;
    if (++position_ % window_ == 0) {
      found = Found{crossings_ >= 3 && latest_ > first_ && Steady() ? Estimate() : 0.0, true};
      heard_ = found->hz > 0.0;
      crossings_ = 0;
    }
    return found;
  }

 private:
  double Estimate() const { return (crossings_ - 1) / (latest_ - first_) * rate_; }
  // No period much longer than the others: a gap in the playback (or a tone
  // that starts or stops within the window) gives no estimate.
  bool Steady() const { return longest_ <= 1.5 * (latest_ - first_) / (crossings_ - 1); }

  double rate_;
  int64_t window_;
  int64_t position_ = 0;
  double last_ = 0.0;
  double first_ = 0.0, latest_ = 0.0;
  double longest_ = 0.0;  // the longest period between two crossings in the window
  int crossings_ = 0;
  bool heard_ = false;  // a tone in the last window (or its first estimate in this one)
};

struct Pcm {
  snd_pcm_ioplug_t io{};
  SharedBench bench;
  benchalsa::BenchSettings settings;
  int timerFd = -1;
  double speed = 1.0;    // the bench's clock against the wall clock
  bool patient = false;  // the bench's clock waits for late streams
  bool playback = false;
  bool running = false;
  bool hung = false;  // a call waited for a hung card: the stream holds no patient clock
  int64_t startFrame = 0;
  uint64_t transferred = 0;    // frames written or read since the start
  int64_t lastHw = 0;          // the hardware position last reported, from the start
  std::vector<float> pending;  // playback frames written before the start

  // Capture: the bench's input stage.
  uint64_t circuitSerial = ~uint64_t{0};
  bench::Dut dut;
  bench::Leads leads;
  double noiseRms = 0.0;
  bench::GaussianNoise noise;
  bench::PinkNoise pink;
  bench::DividerFilter filter;
  bench::DividerFilter source;  // the output's source resistance and its load (a card's)
  // The circuit's last inputs and outputs, most recent first, now and at the
  // start of the tracker's window, and the drive since then: a redesign for
  // the tone goes on from them (DesignLocked).
  struct Recent {
    std::array<double, bench::DividerFilter::kMaxOrder> in{}, out{}, sourceIn{}, sourceOut{};
  } recent, atWindowStart;
  std::vector<double> windowDrive;
  bench::CardFlaws flaws;  // of the inputs: the same stage as the in-process bench
  bench::CardStage card;
  bench::CaptureClock clock;
  double captureRate = 44100.0;
  std::optional<uint32_t> latencyFrames;  // the card's, drawn at this opening
  double designHz = 0.0;
  std::optional<ToneTracker> tracker;
  std::vector<float> drive;

  explicit Pcm(const benchalsa::BenchSettings& s) : settings(s) {}
};

Pcm* Self(snd_pcm_ioplug_t* io) {
  return static_cast<Pcm*>(io->private_data);
}

void ArmTimer(Pcm& p) {
  itimerspec spec{};
  if (p.running) {
    const double seconds = static_cast<double>(p.io.period_size) / p.io.rate / p.speed;
    const auto ns = static_cast<long>(seconds * 1e9);
    spec.it_interval.tv_sec = ns / 1000000000;
    spec.it_interval.tv_nsec = ns % 1000000000;
    spec.it_value = spec.it_interval;
  } else {
    spec.it_value.tv_nsec = 1;  // readable at once and until running: poll never waits
  }
  timerfd_settime(p.timerFd, 0, &spec, nullptr);
}

uint64_t HoldId(const Pcm& p) {
  return reinterpret_cast<uintptr_t>(&p);
}

// With the lock held: how far this stream, running with `transferred` frames
// written or read, lets a patient clock go.
void HoldLocked(Pcm& p, uint64_t transferred) {
  if (p.hung) return;
  auto until = p.startFrame + static_cast<int64_t>(transferred);
  if (!p.playback) until += static_cast<int64_t>(p.io.buffer_size);
  p.bench.HoldLocked(HoldId(p), until);
}

// Frames since the start by the stream's own clock (a card's capture clock
// may run apart from the playback's, which is the bench's).
int64_t Elapsed(Pcm& p) {
  if (!p.running) return 0;
  int64_t played = 0;
  {
    Locked lock(p.bench);
    played = p.bench.NowLocked(p.io.rate, p.speed) - p.startFrame;
  }
  if (p.playback || !p.clock.Active()) return played;
  return static_cast<int64_t>(std::floor(static_cast<double>(played) * p.captureRate / p.io.rate));
}

// Designs the circuit (and the output's source, when the card has one) for
// the tone `hz`. With `smoothly`, the new design takes over as if it had been
// in place since the tracker's window began: it goes on from the signals'
// history at that moment and runs over the window's drive. The slow part of
// the circuit's response, which every design for a nearby tone shares, goes
// on unbroken; what starting afresh stirs up in the fast part (the leads'
// inductance resonates near half the sample rate) has died down by now.
// Started at rest instead, the junction would jump by half its level at
// each redesign, which the tracker's wandering estimate makes every few seconds.
void DesignLocked(Pcm& p, double hz, bool smoothly) {
  std::string why;
  const double reference = p.flaws.referenceOhms.value_or(10000.0);
  // A design the filter refuses keeps the one before.
  const bool designed =
      p.filter.Design(p.dut, p.leads, reference, hz, p.captureRate, why, p.flaws.inputLeft);
  const bool sourced = p.flaws.outputOhms > 0.0;
  if (sourced) {
    std::complex<double> junction = bench::LoadImpedance(p.dut, p.leads, hz);
    if (p.flaws.inputLeft) junction = bench::InParallel(junction, p.flaws.inputLeft->At(hz));
    std::complex<double> load = std::isinf(junction.real()) ? junction : reference + junction;
    if (p.flaws.inputRight) load = bench::InParallel(load, p.flaws.inputRight->At(hz));
    p.source.DesignSource(load, p.flaws.outputOhms, hz, p.captureRate, why);
  }
  p.card.Tune(hz);
  if (!smoothly || !designed) return;
  const Pcm::Recent& start = p.atWindowStart;
  p.filter.ContinueFrom(start.in.data(), start.out.data());
  if (sourced) p.source.ContinueFrom(start.sourceIn.data(), start.sourceOut.data());
  for (const double x : p.windowDrive) p.filter.Process(sourced ? p.source.Process(x) : x);
}

// x pushed in front of the most recent values.
void Remember(std::array<double, bench::DividerFilter::kMaxOrder>& recent, double x) {
  for (size_t i = recent.size() - 1; i > 0; --i) recent[i] = recent[i - 1];
  recent[0] = x;
}

// The circuit for the component and leads now on the bench (with the lock held).
void UpdateCircuitLocked(Pcm& p) {
  benchalsa::SharedState& s = p.bench.State();
  if (s.circuitSerial == p.circuitSerial) return;
  p.circuitSerial = s.circuitSerial;
  std::string why;
  bench::Dut dut;
  if (bench::ParseDut(benchalsa::FieldText(s.component, sizeof s.component), dut, why)) p.dut = dut;
  bench::Leads leads;
  const std::string leadsText = benchalsa::FieldText(s.leads, sizeof s.leads);
  if (leadsText.empty() || bench::ParseLeads(leadsText, leads, why)) p.leads = leads;
  std::optional<double> noise = -90.0;
  const std::string noiseText = benchalsa::FieldText(s.noise, sizeof s.noise);
  if (!noiseText.empty() && !bench::ParseNoise(noiseText, noise, why)) noise = -90.0;
  if (p.flaws.noiseGiven) noise = p.flaws.noiseDbfs;
  p.noiseRms = noise ? 32768.0 * std::pow(10.0, *noise / 20.0) : 0.0;
  // Another part on the bench: the circuit starts at rest with it.
  DesignLocked(p, p.designHz > 0.0 ? p.designHz : kIdleDesignHz, false);
}

int32_t CardState(const Pcm& p) {
  Locked lock(p.bench);
  return p.bench->cardState;
}

// A hung card's capture calls return only when it is no longer hung. A
// program gives such a stream up: it holds the clock no more.
void WhileHung(Pcm& p) {
  while (!p.playback && CardState(p) == benchalsa::kCardHung) {
    if (!p.hung) {
      p.hung = true;
      Locked lock(p.bench);
      p.bench.ReleaseLocked(HoldId(p));
    }
    usleep(10000);
  }
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
  Pcm& p = *Self(io);
  WhileHung(p);
  if (!p.playback && p.running && CardState(p) == benchalsa::kCardStalled) {
    // Nothing new has been recorded: the hardware position stays where it was.
    return static_cast<snd_pcm_sframes_t>(p.lastHw % static_cast<int64_t>(io->buffer_size));
  }
  const int64_t elapsed = Elapsed(p);
  int64_t hw = 0;
  if (p.playback) {
    const auto written = static_cast<int64_t>(p.transferred);
    if (elapsed > written && io->state == SND_PCM_STATE_RUNNING) return -EPIPE;  // underrun
    hw = std::min(elapsed, written);
  } else {
    if (elapsed - static_cast<int64_t>(p.transferred) > static_cast<int64_t>(io->buffer_size)) {
      return -EPIPE;  // overrun: the program did not read in time
    }
    hw = elapsed;
  }
  // alsa-lib takes the position modulo the buffer: a whole buffer or more
  // since the last call would read as none. On a wall clock that is an xrun
  // (above); a patient clock can let a whole buffer pass while the program
  // is late, and the rest of it is told at the next call.
  if (p.patient) hw = std::min(hw, p.lastHw + static_cast<int64_t>(io->buffer_size) - 1);
  p.lastHw = hw;
  return static_cast<snd_pcm_sframes_t>(hw % static_cast<int64_t>(io->buffer_size));
}

snd_pcm_sframes_t TransferPlayback(Pcm& p, const snd_pcm_channel_area_t* areas,
                                   snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  const size_t at = p.running ? 0 : p.pending.size();
  if (p.running) {
    p.drive.resize(size);
  } else {
    p.pending.resize(at + size);
  }
  float* out = p.running ? p.drive.data() : p.pending.data() + at;
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    out[i] = static_cast<float>(*Sample(areas[0], offset + i) / 32768.0);
  }
  if (p.running) {
    Locked lock(p.bench);
    p.bench.WriteDriveLocked(p.startFrame + static_cast<int64_t>(p.transferred), out, size);
    HoldLocked(p, p.transferred + size);
  }
  p.transferred += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

snd_pcm_sframes_t TransferCapture(Pcm& p, const snd_pcm_channel_area_t* areas,
                                  snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  p.drive.resize(size);
  double gain = 0.0;
  std::vector<float> played;  // at the playback clock, when the capture's runs apart
  int64_t playedFirst = 0;
  {
    Locked lock(p.bench);
    const benchalsa::SharedState& s = p.bench.State();
    if (s.cardState == benchalsa::kCardGone) return -ENODEV;
    const auto latency = p.latencyFrames
                             ? static_cast<int64_t>(*p.latencyFrames)
                             : static_cast<int64_t>(std::lround(s.latencySeconds * p.io.rate));
    if (!p.clock.Active()) {
      const int64_t at = p.startFrame + static_cast<int64_t>(p.transferred) - latency;
      p.bench.ReadDriveLocked(at, p.drive.data(), size);
    } else {
      // Capture frame k of this run is taken at playback frame start - latency + k / ratio.
      p.clock.Restart(0, static_cast<double>(p.startFrame - latency));
      playedFirst = bench::CaptureClock::First(p.clock.Position(p.transferred));
      const int64_t end = bench::CaptureClock::First(p.clock.Position(p.transferred + size - 1)) +
                          bench::CaptureClock::kTaps;
      played.resize(static_cast<size_t>(end - playedFirst));
      p.bench.ReadDriveLocked(playedFirst, played.data(), played.size());
    }
    gain = p.bench.OutputGainLocked() * s.drivePeak * 32768.0;  // in input LSB
    UpdateCircuitLocked(p);
    HoldLocked(p, p.transferred + size);
  }
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    if (p.clock.Active()) {
      const double position = p.clock.Position(p.transferred + i);
      p.drive[i] = static_cast<float>(bench::CaptureClock::At(
          played.data() + (bench::CaptureClock::First(position) - playedFirst), position));
    }
    const double d = p.drive[i];
    if (const std::optional<ToneTracker::Found> found = p.tracker->Add(d)) {
      // The tracker counts the capture's frames; the tone is the playback's.
      const double hz = p.clock.Active() ? found->hz * p.captureRate / p.io.rate : found->hz;
      if (hz > 0.0 && hz < p.captureRate / 2.0 &&
          std::fabs(hz - p.designHz) > kRedesignTolerance * p.designHz) {
        p.designHz = hz;
        DesignLocked(p, hz, true);
      }
      if (found->windowEnded) {
        p.atWindowStart = p.recent;
        p.windowDrive.clear();
      }
    }
    double driven = gain * d;
    p.windowDrive.push_back(driven);
    if (p.flaws.outputOhms > 0.0) {
      const double x = driven;
      driven = p.source.Process(x);
      Remember(p.recent.sourceIn, x);
      Remember(p.recent.sourceOut, driven);
    }
    double junction = p.filter.Process(driven);
    Remember(p.recent.in, driven);
    Remember(p.recent.out, junction);
    p.card.Process(junction, driven, p.transferred + i);
    double noiseLeft = 0.0, noiseRight = 0.0;
    if (p.noiseRms > 0.0) {
      p.noise.NextPair(&noiseLeft, &noiseRight);
      noiseLeft *= p.noiseRms;
      noiseRight *= p.noiseRms;
      if (p.pink.Active()) {
        double pinkLeft = 0.0, pinkRight = 0.0;
        p.pink.NextPair(p.noiseRms, &pinkLeft, &pinkRight);
        noiseLeft += pinkLeft;
        noiseRight += pinkRight;
      }
    }
    *Sample(areas[0], offset + i) = Quantise(junction + noiseLeft);
    *Sample(areas[1], offset + i) = Quantise(driven + noiseRight);
  }
  p.transferred += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  Pcm& p = *Self(io);
  return p.playback ? TransferPlayback(p, areas, offset, size)
                    : TransferCapture(p, areas, offset, size);
}

int Start(snd_pcm_ioplug_t* io) {
  Pcm& p = *Self(io);
  {
    Locked lock(p.bench);
    p.startFrame = p.bench.NowLocked(io->rate, p.speed);
    if (p.playback && !p.pending.empty()) {
      p.bench.WriteDriveLocked(p.startFrame, p.pending.data(), p.pending.size());
    }
    HoldLocked(p, p.transferred);
  }
  p.lastHw = 0;
  p.running = true;
  p.pending.clear();
  ArmTimer(p);
  return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
  Pcm& p = *Self(io);
  if (p.playback && p.running) {
    // What was written ahead is not played any more.
    const int64_t played = std::min(Elapsed(p), static_cast<int64_t>(p.transferred));
    Locked lock(p.bench);
    p.bench.TruncateDriveLocked(p.startFrame + played);
  }
  if (p.running) {
    Locked lock(p.bench);
    p.bench.ReleaseLocked(HoldId(p));
  }
  p.running = false;
  ArmTimer(p);
  return 0;
}

int Prepare(snd_pcm_ioplug_t* io) {
  Pcm& p = *Self(io);
  if (p.running) Stop(io);
  p.transferred = 0;
  p.pending.clear();
  return 0;
}

int Drain(snd_pcm_ioplug_t* io) {
  Pcm& p = *Self(io);
  if (!p.playback) return 0;
  if (!p.running) Start(io);
  while (Elapsed(p) < static_cast<int64_t>(p.transferred)) {
    if (io->nonblock) return -EAGAIN;
    const int64_t left = static_cast<int64_t>(p.transferred) - Elapsed(p);
    usleep(static_cast<useconds_t>(std::min<int64_t>(left * 1000000 / io->rate + 1, 50000)));
  }
  return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                unsigned short* revents) {
  Pcm& p = *Self(io);
  *revents = 0;
  if (nfds != 1) return -EINVAL;
  WhileHung(p);
  if (p.running && (pfd[0].revents & POLLIN)) {
    uint64_t expirations = 0;
    [[maybe_unused]] ssize_t n = read(p.timerFd, &expirations, sizeof expirations);
  }
  const int64_t elapsed = Elapsed(p);
  const auto size = static_cast<int64_t>(io->buffer_size);
  if (p.playback) {
    const int64_t queued = static_cast<int64_t>(p.transferred) -
                           std::min(elapsed, static_cast<int64_t>(p.transferred));
    if (size - queued > 0) *revents = POLLOUT;
  } else if (!p.running || (elapsed - static_cast<int64_t>(p.transferred) > 0 &&
                            CardState(p) != benchalsa::kCardStalled)) {
    *revents = POLLIN;
  }
  return 0;
}

int Close(snd_pcm_ioplug_t* io) {
  Pcm* p = Self(io);
  if (p->bench.operator->() != nullptr) Stop(io);
  if (p->playback && p->bench.operator->() != nullptr) {
    Locked lock(p->bench);
    if (p->bench->playbackPid == getpid() &&
        p->bench->playbackId == reinterpret_cast<uintptr_t>(p)) {
      p->bench->playbackPid = 0;
    }
  }
  if (p->timerFd >= 0) close(p->timerFd);
  delete p;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = Start;
  c.stop = Stop;
  c.pointer = Pointer;
  c.transfer = Transfer;
  c.close = Close;
  c.prepare = Prepare;
  c.drain = Drain;
  c.poll_revents = PollRevents;
  return c;
}();

int SetConstraints(snd_pcm_ioplug_t* io, unsigned rate) {
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, rate, rate);
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * 4, 65536 * 4);
  }
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128 * 4, 131072 * 4);
  }
  return err;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(zintrabench) {
  (void)root;
  benchalsa::BenchSettings settings;
  std::string error;
  if (!benchalsa::ReadSettings(conf, settings, error)) {
    SNDERR("zintrabench: %s", error.c_str());
    return -EINVAL;
  }
  auto p = std::make_unique<Pcm>(settings);
  if (int err = p->bench.Attach(settings, error); err < 0) {
    SNDERR("zintrabench: %s", error.c_str());
    return err;
  }
  p->playback = stream == SND_PCM_STREAM_PLAYBACK;
  {
    Locked lock(p->bench);
    // Pulled out, or its server gone.
    if (p->bench->cardState == benchalsa::kCardGone ||
        p->bench->cardState == benchalsa::kCardHung) {
      return -ENODEV;
    }
  }
  if (p->playback) {
    Locked lock(p->bench);
    if (p->bench->playbackPid != 0) {
      SNDERR("zintrabench: the %s is already played by process %d",
             benchalsa::BenchLabel(settings.key).c_str(), static_cast<int>(p->bench->playbackPid));
      return -EBUSY;
    }
    p->bench->playbackPid = getpid();
    p->bench->playbackId = reinterpret_cast<uintptr_t>(p.get());
  }
  WarnShared(settings.key, p->bench.OthersAtAttach());
  p->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (p->timerFd < 0) return -errno;
  p->tracker.emplace(settings.rate);
  if (std::string why; !settings.flaws.empty()) bench::ParseCard(settings.flaws, p->flaws, why);
  p->captureRate = p->flaws.CaptureRate(settings.rate);
  p->card = bench::CardStage(p->flaws, p->captureRate);
  p->clock = bench::CaptureClock(p->flaws.clockPpm);
  {
    Locked lock(p->bench);
    p->noise.Seed(static_cast<uint64_t>(getpid()) * 2654435761u + 1);
    p->speed = p->bench->speed;  // the first opener's
    p->patient = p->bench->patienceSeconds > 0.0;
    if (!p->playback) {
      // The card's latency for this opening: the bench counts the openings
      // of its capture, so the draws follow the card's seed in every process.
      p->latencyFrames = p->flaws.LatencyFrames(settings.rate, p->bench->captureOpenings++);
      if (p->flaws.flickerHz) {
        p->pink = bench::PinkNoise(*p->flaws.flickerHz, p->captureRate,
                                   p->flaws.seed * 0x9E3779B97F4A7C15ull ^
                                       (static_cast<uint64_t>(getpid()) * 2654435761u + 1));
      }
    }
  }

  p->io.version = SND_PCM_IOPLUG_VERSION;
  p->io.name = "Zintra virtual bench";
  p->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  p->io.mmap_rw = 0;
  p->io.callback = &kCallbacks;
  p->io.private_data = p.get();
  p->io.poll_fd = p->timerFd;
  p->io.poll_events = POLLIN;
  int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
  if (err < 0) {
    if (p->playback) {
      Locked lock(p->bench);
      p->bench->playbackPid = 0;
    }
    close(p->timerFd);
    return err;
  }
  p->running = false;
  ArmTimer(*p);
  err = SetConstraints(&p->io, settings.rate);
  if (err < 0) {
    snd_pcm_ioplug_delete(&p->io);  // calls Close, which frees p
    p.release();
    return err;
  }
  *pcmp = p->io.pcm;
  p.release();  // owned by the PCM now; freed in Close
  return 0;
}
SND_PCM_PLUGIN_SYMBOL(zintrabench);

}  // extern "C"
