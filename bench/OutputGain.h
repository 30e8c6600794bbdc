#pragma once
// What the simulated card's mixer does to the output signal: the linear gain
// on output channel 0 (left) or 1 (right), 0 when a line in the path is muted.
// Read from the bench's audio thread, so implementations must be thread-safe.

namespace bench {

class OutputGainSource {
 public:
  virtual ~OutputGainSource() = default;
  virtual double OutputGain(int channel) const = 0;
};

}  // namespace bench
