#pragma once
// The sweep as a sequence of buffers. While a sweep runs it takes every
// captured buffer instead of the meter's own cycle and tells its owner when to
// retune the tone or change the output volume. At each point:
//
//   settle   the buffers recorded while the tone changed pass unused (the
//            buffer in flight when the owner retuned, kSettleBuffers of them);
//   level    the first settled buffer's drive peak is judged by the level
//            search's rule; outside the band the volume moves towards the 60 %
//            target and the point settles again (at most kLevelTries times,
//            then it is measured as it is and marked);
//   measure  that buffer and the next ones, `averages` in all, are
//            transformed; the complex ratio left/right at the tone's line is
//            averaged.
//
// A measuring sweep turns each point's ratio into the compensated impedance
// with the calibration it was given; a calibration sweep (open, short or
// channels) stores its points' values into that calibration instead. The
// channels come first: open and short are measured through the channel ratio,
// so a new channel calibration drops them.
//
// Nothing is allocated per buffer: the transform's arrays are sized once when
// the sweep starts.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sweep/Sweep.h"

namespace sweep {

inline constexpr int kSettleBuffers = 1;
inline constexpr int kLevelTries = 4;
// After a capture fault: the buffers that pass unused before the point in
// progress is measured again (as many as the meter skips when recording resumes).
inline constexpr int kResumeSettleBuffers = 5;

enum class Run { kMeasure, kOpen, kShort, kChannels };
const char* RunName(Run run);

struct Request {
  bool retune = false;  // play `hz` at `volume` now
  int hz = 0;
  int volume = 0;
  bool finished = false;  // the sweep is over (its results are ready)
};

class Runner {
 public:
  // Starts a sweep over `points` at `volume` percent; `calibration` is read by a
  // measuring sweep and written by a calibration sweep, and must outlive the
  // run. The returned request tunes the first point.
  bool Start(Run run, const std::vector<int>& points, int averages, int volume,
             double referenceOhms, Calibration& calibration, Request& first, std::string& error);
  // One captured buffer of `frames` stereo frames, as the meter splits them.
  Request OnBuffer(const int16_t* left, const int16_t* right, int frames, int peakRight,
                   double binWidth);
  // The reference's stated tolerance (0.001 for 0.1 %), for the points' uncertainty.
  void SetReferenceTolerance(double fraction) { toleranceFraction_ = fraction; }
  void Abort();
  // The capture failed and runs again: the point in progress starts over,
  // settling for kResumeSettleBuffers first, and is marked kFlagRepeated. The
  // request tunes it again; none when no sweep runs.
  Request RepeatPoint();

  bool Running() const { return running_; }
  Run Kind() const { return run_; }
  int PointsDone() const { return static_cast<int>(done_); }
  int PointsTotal() const { return static_cast<int>(points_.size()); }
  // The measured points of the last measuring sweep (also while it runs).
  const std::vector<Point>& Results() const { return results_; }
  // The buffers the sweep has taken so far.
  int64_t Buffers() const { return buffers_; }

 private:
  enum class Phase { kSettle, kLevel, kMeasure };
  Request NextPoint();
  void FinishPoint();
  void StoreCalibration();
  // The expanded uncertainty of the point in progress's |z| (percent), its
  // averaged `ratio` compensated with the calibration's entry `at`.
  double PointUncertainty(Complex ratio, int at) const;

  bool running_ = false;
  Run run_ = Run::kMeasure;
  std::vector<int> points_;
  int averages_ = kDefaultAverages;
  double referenceOhms_ = 10000.0;
  Calibration* calibration_ = nullptr;
  size_t done_ = 0;
  Phase phase_ = Phase::kSettle;
  int settle_ = 0;
  int tries_ = 0;
  int volume_ = 0;
  int measured_ = 0;
  unsigned flags_ = 0;
  Complex sum_{0.0, 0.0};
  Complex mean_{0.0, 0.0};     // the same ratios' running mean and scatter
  double squares_ = 0.0;       // sum |x - mean|^2
  double quantisation_ = 0.0;  // the last buffer's relative quantisation noise of the ratio
  double toleranceFraction_ = 0.0;
  std::vector<double> sems_;  // the points' standard errors of the ratio
  std::vector<Complex> ratios_;
  std::vector<unsigned> pointFlags_;
  std::vector<int> pointVolumes_;
  std::vector<Point> results_;
  std::vector<double> re_, im_;  // one transform's lines
  int64_t buffers_ = 0;
};

}  // namespace sweep
