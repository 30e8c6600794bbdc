#pragma once
// Networks of components and a loudspeaker model for the bench's device under
// test, so that an impedance sweep can be tried without hardware.
//
// Grammar (spaces allowed between the parts):
//   network  := series
//   series   := parallel ('+' parallel)*          in series
//   parallel := factor ('|' factor)*              in parallel; binds tighter than '+'
//   factor   := '(' network ')' | element
//   element  := R=VALUE | C=VALUE[,esr=OHM] | L=VALUE[,r=OHM] | short | open
//             | speaker(re=OHM,le=HENRY,fs=HZ,qms=Q,qes=Q[,mms=GRAM][,mass=GRAM])
//             | curve(FILE)
// so "R=8+L=1m" is 8 Ω in series with 1 mH, "R=1k|C=100n" 1 kΩ across
// 100 nF, and "(R=1k+L=10m)|C=1u" a lossy coil with a capacitor across it.
// Values are written as for a single component.
//
// The loudspeaker is the lumped model of a driver in free air: Re + jωLe in
// series with the parallel R-L-C of the motional impedance,
//   Zm = Res / (1 + j Qms (f/fs − fs/f)),  Res = Re Qms / Qes.
// With the moving mass `mms` given, `mass` adds a mass to the cone: fs falls
// by √(mms / (mms + mass)) and both Qs rise by the inverse of that factor,
// as they do on a real driver (Res stays).
//
// curve(FILE) is a measured impedance curve (a ZMA file, three columns of
// f, |Z| and phase, or a saved sweep table; engine/sweep/CurveFile.h), read
// when the text is parsed. Between its points the impedance is interpolated
// in log frequency, |Z| in log and the phase linearly. A curve that does not
// cover the tone's band, 20 .. 20000 Hz, is refused with the range it has.
// The file's name is taken as written, relative to the folder of the program
// that parses the text: the ALSA bench device's plugin reads it in every
// program that opens the device, so give it a full path there.

#include <complex>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Dut;

class Network {
 public:
  virtual ~Network() = default;
  // The impedance at `hz` (an open circuit has an infinite real part).
  virtual std::complex<double> Impedance(double hz) const = 0;
};

// True when `text` is a network or a loudspeaker rather than one component.
bool IsNetworkText(std::string_view text);

// Parses a network; on failure the error names the bad part.
bool ParseNetwork(std::string_view text, std::shared_ptr<const Network>& out, std::string& error);

}  // namespace bench
