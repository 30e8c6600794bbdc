#pragma once
// The multitone sweep as a sequence of buffers: the whole curve at once. The
// owner plays one period of the excitation (MultitoneSamples) looped, so every
// captured buffer is a whole period, and hands the runner every buffer:
//
//   settle   the buffer in flight when the excitation started and the first
//            whole period pass unused (kFastSettleBuffers): the circuit settles;
//   level    the next buffer's drive peak is judged by the level search's
//            rule; outside the band the volume moves towards the 60 % target
//            and the excitation settles again (at most kLevelTries times,
//            then it is measured as it is and every point marked);
//   measure  that buffer and the next ones, `periods` in all, are transformed
//            unwindowed; the complex ratio left/right of each tone line is
//            averaged, the power on the free lines beside it measured.
//
// Each point has the flags of the stepped sweep's (level and clipping apply to
// all points at once), kFlagNoisy where its tone does not stand kNoiseMarginDb
// above the noise beside it in both inputs, and a noise-based uncertainty
// (also as the point's expanded uncertainty, k = 2).
// A calibration run (channels, open, short) stores into the excitation's own
// calibration; the channels come first, as in the stepped sweep.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sweep/Multitone.h"
#include "engine/sweep/SweepRunner.h"

namespace sweep {

inline constexpr int kFastSettleBuffers = 2;

// The periods averaged for `seconds` of averaging (at least one).
int PeriodsFor(double seconds, const MultitonePlan& plan);

struct FastRequest {
  bool play = false;    // start the excitation at `volume` now
  bool volume = false;  // only set the output volume to `level`
  int level = 0;        // percent
  bool finished = false;
};

// A point's figures beside its impedance.
struct FastPointInfo {
  double snrDb = 0.0;        // the weaker input's tone over its noise
  double noiseDbfs = 0.0;    // the left input's noise per line (a sine's peak, dBFS)
  double uncertainty = 0.0;  // relative standard uncertainty of |Z| (also of theta, in radians)
};

class FastRunner {
 public:
  // Starts over `plan` (which the owner plays) with `bufferFrames` per
  // captured buffer, which must be the plan's period.
  bool Start(Run run, const MultitonePlan& plan, int periods, int volume, double referenceOhms,
             int bufferFrames, FastCalibration& calibration, FastRequest& first,
             std::string& error);
  FastRequest OnBuffer(const int16_t* left, const int16_t* right, int frames, int peakRight);
  void Abort() { running_ = false; }
  // The capture failed and runs again: the measurement starts over after
  // kResumeSettleBuffers, every point marked kFlagRepeated.
  FastRequest Repeat();

  bool Running() const { return running_; }
  Run Kind() const { return run_; }
  const MultitonePlan& Plan() const { return plan_; }
  int Periods() const { return periods_; }
  // 0 .. PeriodsTotal() while it runs.
  int PeriodsDone() const { return average_.Periods(); }
  const std::vector<Point>& Results() const { return results_; }
  const std::vector<FastPointInfo>& Info() const { return info_; }
  int64_t Buffers() const { return buffers_; }

 private:
  enum class Phase { kSettle, kLevel, kMeasure };
  void Finish();

  bool running_ = false;
  Run run_ = Run::kMeasure;
  MultitonePlan plan_;
  int periods_ = 1;
  double referenceOhms_ = 10000.0;
  FastCalibration* calibration_ = nullptr;
  Phase phase_ = Phase::kSettle;
  int settle_ = 0;
  int tries_ = 0;
  int volume_ = 0;
  unsigned flags_ = 0;
  MultitoneAverage average_;
  std::vector<Point> results_;
  std::vector<FastPointInfo> info_;
  int64_t buffers_ = 0;
};

}  // namespace sweep
