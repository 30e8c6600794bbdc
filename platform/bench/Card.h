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

}  // namespace bench
