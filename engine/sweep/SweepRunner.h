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
//            averaged;
//   hum      (the short calibration only, between level and measure) the
//            drive is turned off (volume 0), and once a settled buffer's drive
//            peak is below kDriveOffPeak, kHumBuffers buffers give what lies
//            on the tone's line without the tone (sweep::Hum): the hum of the
//            mains, a card's own interference. Then the drive goes back on,
//            settles, and its level is judged again.
//
// The hum rule of a measuring sweep: where the short calibration knows the
// point's hum, HumShare bounds the error it makes in the point. Above
// kHumShare a coherent hum (its phasor the same in every buffer) is taken out
// of both inputs' lines before their ratio; any other (mains hum, whose phase
// against the buffers turns, and drifts) cannot be, and the point is marked
// kFlagHum. Below, nothing is done: the points lie clear of the mains
// harmonics (MeasuredPoints), so this is where their hum normally stays.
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
// The hum pass: buffers measured a point, the drive peak under which the
// drive counts as off (2 % of full scale), and the settled buffers waited for
// it before the point's hum is left unknown.
inline constexpr int kHumBuffers = 4;
inline constexpr int kDriveOffPeak = 655;
inline constexpr int kDriveOffWaits = 4;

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
  // run. Each point is measured clear of the mains harmonics on the transform
  // of `binWidth` hertz a line (MeasuredPoints). The returned request tunes
  // the first point.
  bool Start(Run run, const std::vector<int>& points, int averages, int volume,
             double referenceOhms, double binWidth, Calibration& calibration, Request& first,
             std::string& error);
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
  enum class Phase { kSettle, kLevel, kMeasure, kHumSettle, kHum };
  Request NextPoint();
  Request PointDone();
  // The hum known at the point in progress, or nullptr.
  const Hum* PointHum() const;
  void FinishPoint();
  // One buffer of the hum pass; true when the point's hum is done.
  bool MeasureHum(const int16_t* left, const int16_t* right, int frames, int peakRight);
  void StoreCalibration();
  // The expanded uncertainty of the point in progress's |z| (percent), its
  // averaged `ratio` compensated with the calibration's entry `at`.
  double PointUncertainty(Complex ratio, int at) const;

  bool running_ = false;
  Run run_ = Run::kMeasure;
  std::vector<int> points_;     // measured
  std::vector<int> requested_;  // the point asked for of each, 0 where not moved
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
  bool humUnremovable_ = false;  // the point's hum is significant and not coherent
  int line_ = 0;                 // the tone's line at the point's last buffer
  // The hum pass of the point in progress.
  bool humDone_ = false;
  int humBuffers_ = 0, humWaits_ = 0;
  Complex humLeft_{0.0, 0.0}, humRight_{0.0, 0.0};
  double humPowerLeft_ = 0.0, humPowerRight_ = 0.0, noiseLeft_ = 0.0, noiseRight_ = 0.0;
  std::vector<Hum> hum_;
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
