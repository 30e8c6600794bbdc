#pragma once
// The flaws of a real sound card's inputs, as stages of the bench's chain
// after the measuring circuit and before the converter:
//   left input:  circuit output -> gain mismatch -> delay mismatch -> + DC + hum + noise
//   right input: drive          ->               -> (one sample)   -> + DC + hum + noise
// and the tolerance of the reference resistor, which the circuit itself uses.
//
// Text form (`--bench-card`): a profile name, then parts that change it, or
// parts alone (changing `ideal`), separated by commas:
//   ideal | typical | [PROFILE,]PART[,PART...]
//   gain=DB      left input's gain against the right one, e.g. -0.25dB
//   delay=TIME   left input's delay against the right one, e.g. 2us (at most 10us either way)
//   dc=L[/R]     DC offsets as fractions of full scale, e.g. 0.003/-0.002 (one value: both)
//   hum=DBFS     50 Hz hum on both inputs, peak in dB of full scale, or off
//   noise=DBFS   input noise (rms, dBFS) instead of the bench's, or off
//   ref=OHM      the reference resistor's true value, e.g. 9950 or 9.95k
// `typical` is gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950.
// `ideal` has none of them: the bench is then exactly what it is without this.

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

  static CardFlaws Ideal() { return {}; }
  static CardFlaws Typical();
  // No stage changes the signal (reference and noise aside).
  bool InputsIdeal() const;
};

inline constexpr double kHumHz = 50.0;
inline constexpr double kMaxDelaySeconds = 10e-6;

// False with a one-line reason naming the bad part; `out` is then unchanged.
bool ParseCard(std::string_view text, CardFlaws& out, std::string& error);

// The input flaws as a stage of a bench's chain, per frame: what the left and
// right inputs receive before noise and converter. Copyable: a copy is the
// stage with its memory, so a recording can be made again from a saved one.
class CardStage {
 public:
  CardStage() : CardStage(CardFlaws{}, 44100) {}
  CardStage(const CardFlaws& flaws, uint32_t sampleRate);

  // False when the inputs are ideal: Process changes nothing then.
  bool Active() const { return active_; }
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
  bool active_ = false;
  uint32_t rate_ = 44100;
  double leftGain_ = 1.0;
  bool delayed_ = false;
  std::array<double, kDelayTaps> taps_{};
  double dcLeft_ = 0.0, dcRight_ = 0.0;
  double humAmplitude_ = 0.0;
  std::array<double, kDelayTaps> leftHistory_{};
  std::array<double, kDelayTaps> rightHistory_{};
  int at_ = 0;
};

}  // namespace bench
