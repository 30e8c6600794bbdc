#pragma once
// The flaws of a real sound card's inputs and outputs, as stages of the
// bench's chain between the DAC and the converter:
//   drive  -> the output's source resistance, loaded by the right input (zout=, zin=)
//          -> sampled by the capture clock (clock=), after a latency (latency=)
//   circuit: the junction loaded by the left input's own impedance (zin=)
//   left input:  junction -> anti-alias pole -> + crosstalk from the right ->
//                AC coupling -> gain mismatch -> delay mismatch -> + DC + hum + noise
//   right input: drive    -> anti-alias pole -> + crosstalk from the left ->
//                AC coupling ->               -> (one sample)   -> + DC + hum + noise
// and the tolerance of the reference resistor, which the circuit itself uses.
// Every stage that depends on frequency is exact at the tone (the bench
// tunes it there, as it does the circuit), except the AC coupling, a fixed
// first-order high-pass exact to a few parts in a million over the band.
//
// Text form (`--bench-card`): a profile name, then parts that change it, or
// parts alone (changing `ideal`), separated by commas; L/R pairs give the
// left and the right input (one value: both):
//   ideal | typical | usb | [PROFILE,]PART[,PART...]
//   gain=DB      left input's gain against the right one, e.g. -0.25dB
//   delay=TIME   left input's delay against the right one, e.g. 2us (at most 10us either way)
//   dc=L[/R]     DC offsets as fractions of full scale, e.g. 0.003/-0.002 (one value: both)
//   hum=DBFS     mains hum on both inputs, peak in dB of full scale, or off
//   mains=HZ     the hum's frequency: 50 or 60 (default 50)
//   harmonics=DBFS[/DBFS...]  the hum's 2nd, 3rd, ... harmonics (at most 8), or off
//   drift=HZ[/TIME]  the mains frequency's slow wander: peak deviation and
//                period (default 60s), e.g. 0.05Hz/60s, or off
//   noise=DBFS   input noise (rms, dBFS) instead of the bench's, or off
//   flicker=HZ   1/f noise beside the white: its corner, where the two are
//                equally dense, e.g. 50Hz, or off
//   ref=OHM      the reference resistor's true value, e.g. 9950 or 9.95k; a
//                reference of another decade carries the same error
//                (FittedReferenceOhms)
//   zin=R[|C][/R[|C]]  each input's own impedance, R in parallel with C,
//                e.g. 20k|100p, or off; it loads the circuit
//   zout=OHM     the output's source resistance (the right input's load then
//                lowers the drive), e.g. 100, or 0
//   xtalk=DB     crosstalk between the inputs at 1 kHz, rising 6 dB per octave
//                (capacitive), e.g. -85dB, or off
//   hp=HZ[/HZ]   the inputs' AC coupling: first-order high-pass corners, e.g. 3Hz/3.6Hz, or off
//   aa=HZ[/HZ]   the anti-alias filter before the converter: a first-order
//                pole's corner per input, e.g. 100k/95k, or off
//   clock=PPM    the capture clock against the playback clock, e.g. 35ppm
//                (at most 1000 either way)
//   latency=TIME[..TIME]  playback to capture, instead of the bench's; a range
//                draws a whole number of frames in it at each opening of the
//                capture, e.g. 12ms..18ms
//   seed=N       the seed of those draws and of the 1/f noise, and (other
//                than the default 1) of the white noise
// `typical` is gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950.
// `usb` is a common USB card's line input (docs/manual.md names where each
// value comes from).
// `ideal` has none of them: the bench is then exactly what it is without this.

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/Circuit.h"

namespace bench {

struct CardFlaws {
  double leftGainDb = 0.0;
  double leftDelaySeconds = 0.0;
  double dcLeft = 0.0;  // fraction of full scale
  double dcRight = 0.0;
  std::optional<double> humDbfs;  // peak of the 50 Hz hum
  bool noiseGiven = false;        // replaces the bench's own noise setting
  std::optional<double> noiseDbfs;
  std::optional<double> referenceOhms;

  double mainsHz = 50.0;
  std::vector<double> harmonicsDbfs;  // peaks of the 2nd, 3rd, ... harmonic
  double driftHz = 0.0;               // the mains frequency's peak deviation
  double driftPeriodSeconds = 60.0;
  std::optional<double> flickerHz;  // 1/f corner
  std::optional<InputImpedance> inputLeft, inputRight;
  double outputOhms = 0.0;
  std::optional<double> crosstalkDb;                     // at 1 kHz
  double highPassLeftHz = 0.0, highPassRightHz = 0.0;    // 0: none
  double antiAliasLeftHz = 0.0, antiAliasRightHz = 0.0;  // 0: none
  double clockPpm = 0.0;
  // Playback to capture, replacing the bench's; a range draws at each opening.
  std::optional<double> latencyMinSeconds, latencyMaxSeconds;
  uint64_t seed = 1;

  static CardFlaws Ideal() { return {}; }
  static CardFlaws Typical();
  static CardFlaws Usb();
  // No stage of the inputs changes the signal (reference, noise, the
  // circuit's load, clock and latency aside).
  bool InputsIdeal() const;
  // The frequency-dependent stages the bench tunes to the tone.
  bool Tuned() const;
  // The mains hum and its harmonics.
  bool Hums() const { return humDbfs || !harmonicsDbfs.empty(); }
  // The capture clock's rate for a playback rate.
  double CaptureRate(double playbackRate) const { return playbackRate * (1.0 + clockPpm * 1e-6); }
  // The latency in frames at the opening `opening` (0, 1, ...) of the capture;
  // nullopt when the card keeps the bench's.
  std::optional<uint32_t> LatencyFrames(uint32_t rate, uint64_t opening) const;
};

inline constexpr double kHumHz = 50.0;
inline constexpr double kMaxDelaySeconds = 10e-6;
inline constexpr size_t kMaxHarmonics = 8;
inline constexpr double kMaxClockPpm = 1000.0;
inline constexpr double kMaxCardLatencySeconds = 1.0;

// The true value of the reference resistor the bench fits when the meter is
// set to `meterOhms`, as a user fits the resistor they name: the resistor
// marked with that value, off by the card's tolerance. A resistor's marking
// is the decade value (10, 100 ... 1 M) within 10 % of its value, else its
// value itself. The card's `ref=` is the true value of one resistor; its
// error against its own marking is every resistor's (typical's 9950 is
// 10 kOhm's -0.5 %, so 10 Ohm reads 9.95 Ohm); without it, the resistors are
// exact. With the meter's default 10 kOhm the bench fits `ref=` itself.
double FittedReferenceOhms(double meterOhms, std::optional<double> cardOhms);

// False with a one-line reason naming the bad part; `out` is then unchanged.
bool ParseCard(std::string_view text, CardFlaws& out, std::string& error);

// The input flaws as a stage of a bench's chain, per frame: what the left and
// right inputs receive before noise and converter. Copyable: a copy is the
// stage with its memory, so a recording can be made again from a saved one.
class CardStage {
 public:
  CardStage() : CardStage(CardFlaws{}, 44100) {}
  // `sampleRate`: the capture clock's (CardFlaws::CaptureRate).
  CardStage(const CardFlaws& flaws, double sampleRate);

  // False when the inputs are ideal: Process changes nothing then.
  bool Active() const { return active_; }
  // Tunes the frequency-dependent stages to be exact at `hz` (they start
  // tuned to 1 kHz). The memory stays: a retuned stage goes on smoothly.
  void Tune(double hz);
  // One frame at simulated time `frame`: `left` is the circuit's output at
  // the junction, `right` the drive; both in input LSB.
  void Process(double& left, double& right, uint64_t frame);
  // The stage's left/right response to the same signal at `hz` (1 when ideal).
  std::complex<double> ChannelRatio(double hz) const;
  // The memory cleared (the inputs at rest).
  void Reset();

  // The left input's delay filter: a Blackman-windowed sinc of kDelayTaps
  // taps, kDelayCentre + d samples, against kDelayCentre whole samples on the
  // right; exact to about 2e-5 rad up to a quarter of the sample rate.
  static constexpr int kDelayTaps = 32;
  static constexpr int kDelayCentre = kDelayTaps / 2 - 1;

 private:
  // b0 x[n] + b1 x[n-1]: two taps give any response at one frequency.
  struct TwoTaps {
    double b0 = 1.0, b1 = 0.0, last = 0.0;
    void Match(std::complex<double> h, double w);
    double Process(double x) {
      const double y = b0 * x + b1 * last;
      last = x;
      return y;
    }
    std::complex<double> Response(double w) const { return b0 + b1 * std::polar(1.0, -w); }
  };
  // A first-order high-pass, bilinear and prewarped at the tone.
  struct HighPass {
    double cornerHz = 0.0;
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;  // none: a pass-through
    double lastIn = 0.0, lastOut = 0.0;
    void Tune(double hz, double rate);
    double Process(double x) {
      const double y = b0 * x + b1 * lastIn - a1 * lastOut;
      lastIn = x;
      lastOut = y;
      return y;
    }
    std::complex<double> Response(double w) const {
      const std::complex<double> z1 = std::polar(1.0, -w);
      return (b0 + b1 * z1) / (1.0 + a1 * z1);
    }
  };
  double Hum(uint64_t frame) const;

  bool active_ = false;
  double rate_ = 44100;
  double leftGain_ = 1.0;
  bool delayed_ = false;
  std::array<double, kDelayTaps> taps_{};
  double dcLeft_ = 0.0, dcRight_ = 0.0;
  double humAmplitude_ = 0.0;
  std::array<double, kDelayTaps> leftHistory_{};
  std::array<double, kDelayTaps> rightHistory_{};
  int at_ = 0;

  // The stages tuned to the tone.
  bool tuned_ = false;
  double antiAliasLeftHz_ = 0.0, antiAliasRightHz_ = 0.0;
  double crosstalkAt1k_ = 0.0;  // linear
  TwoTaps antiAliasLeft_, antiAliasRight_, crossToLeft_, crossToRight_;
  HighPass highPassLeft_, highPassRight_;
  // The hum with harmonics or drift (else the plain 50 Hz of humAmplitude_).
  bool mains_ = false;
  double mainsHz_ = kHumHz;
  double driftHz_ = 0.0, driftPeriod_ = 60.0;
  std::vector<double> harmonicAmplitudes_;  // 2nd, 3rd, ...
};

// The capture clock against the playback clock: capture frame n is taken at
// playback frame n / (1 + ppm 1e-6). What lies between two playback samples
// is found with a Blackman-windowed sinc of kTaps taps (tabulated at
// kPhases fractions and interpolated), exact to about 1e-5 up to a quarter
// of the sample rate.
class CaptureClock {
 public:
  static constexpr int kTaps = 32;
  static constexpr int kPhases = 2048;

  explicit CaptureClock(double ppm = 0.0) : ratio_(1.0 + ppm * 1e-6) {}
  bool Active() const { return ratio_ != 1.0; }
  // From now on capture frame `captureFrame` is taken at playback frame `playbackFrame`.
  void Restart(uint64_t captureFrame, double playbackFrame) {
    capture0_ = captureFrame;
    playback0_ = playbackFrame;
  }
  // Where capture frame `n` is taken, in playback frames.
  double Position(uint64_t n) const {
    return playback0_ + static_cast<double>(n - capture0_) / ratio_;
  }
  // The first playback frame the value at `position` needs (kTaps of them).
  static int64_t First(double position) {
    return static_cast<int64_t>(std::floor(position)) - kTaps / 2 + 1;
  }
  // The signal at `position` from x[0 .. kTaps), x[0] being frame First(position).
  template <typename T>
  static double At(const T* x, double position) {
    const double fraction = position - std::floor(position);
    const double phase = fraction * kPhases;
    const auto p = static_cast<int>(phase);
    const double t = phase - p;
    const double* lo = Table().data() + static_cast<size_t>(p) * kTaps;
    const double* hi = lo + kTaps;
    double y = 0.0;
    for (int k = 0; k < kTaps; ++k) y += (lo[k] + t * (hi[k] - lo[k])) * static_cast<double>(x[k]);
    return y;
  }

 private:
  static const std::vector<double>& Table();
  double ratio_;
  uint64_t capture0_ = 0;
  double playback0_ = 0.0;
};

}  // namespace bench
