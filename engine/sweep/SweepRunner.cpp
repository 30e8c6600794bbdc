/*
 * Advances a frequency sweep one captured buffer at a time and turns each point's buffers into an
 * impedance or a calibration entry. Start returns the first tuning request; after that OnBuffer
 * moves the phases on, and its owner has to carry out each retune it returns, because the next
 * buffers are counted as settling on the new tone. FinishPoint runs before the point index moves,
 * since it and PointUncertainty read the accumulators of the point in progress. The measured
 * values of a calibration run reach the owner's table only after the last point, so an aborted run
 * stores none.
 */
#include "engine/sweep/SweepRunner.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/precision/Uncertainty.h"
#include "fourier/Fourier.h"

namespace sweep {

const char* RunName(Run run) {
  switch (run) {
    case Run::kMeasure:
      return "sweep";
    case Run::kOpen:
      return "open";
    case Run::kShort:
      return "short";
    case Run::kChannels:
      return "channels";
  }
  return "sweep";
}

// The checks come before the first assignment, so a refused Start leaves an earlier run and its
// results untouched. The list must not be empty because NextPoint reads its first entry at once.
bool Runner::Start(Run run, const std::vector<int>& points, int averages, int volume,
                   double referenceOhms, Calibration& calibration, Request& first,
                   std::string& error) {
  if (points.empty()) {
    error = "a sweep needs at least one point";
    return false;
  }
  if (averages < 1 || averages > 64) {
    error = "a sweep averages 1 to 64 buffers per point";
    return false;
  }
  if (!(referenceOhms > 0.0) || !std::isfinite(referenceOhms)) {
    error = "the reference resistance must be a positive number of ohms";
    return false;
  }
  run_ = run;
  points_ = points;
  averages_ = averages;
  referenceOhms_ = referenceOhms;
  calibration_ = &calibration;
  // Lines the table up with this run's points, which lets StoreCalibration use one index for both.
  // A measuring run leaves the table alone and looks each frequency up instead.
  if (run != Run::kMeasure) calibration.UsePoints(points);
  volume_ = volume < 1 ? 1 : (volume > 100 ? 100 : volume);
  done_ = 0;
  ratios_.assign(points.size(), Complex(0.0, 0.0));
  sems_.assign(points.size(), 0.0);
  pointFlags_.assign(points.size(), 0u);
  pointVolumes_.assign(points.size(), 0);
  results_.clear();
  buffers_ = 0;
  running_ = true;
  first = NextPoint();
  return true;
}

void Runner::Abort() {
  running_ = false;
}

// Clears what is gathered per point but keeps volume_, so a point starts at the level the one
// before it ended with. done_ must be below the number of points.
Request Runner::NextPoint() {
  phase_ = Phase::kSettle;
  settle_ = kSettleBuffers;
  tries_ = 0;
  measured_ = 0;
  flags_ = 0;
  sum_ = Complex(0.0, 0.0);
  mean_ = Complex(0.0, 0.0);
  squares_ = 0.0;
  Request r;
  r.retune = true;
  r.hz = points_[done_];
  r.volume = volume_;
  return r;
}

Request Runner::RepeatPoint() {
  if (!running_) return Request{};
  Request r = NextPoint();
  settle_ = kResumeSettleBuffers;
  // Set after NextPoint, which clears the flags.
  flags_ = kFlagRepeated;
  return r;
}

// With two averages and a level accepted at once, a point takes three buffers: one settles, the
// second is both judged and measured, the third is measured. Each level move adds two more, the
// rejected buffer and another to settle.
Request Runner::OnBuffer(const int16_t* left, const int16_t* right, int frames, int peakRight,
                         double binWidth) {
  Request none;
  if (!running_) return none;
  ++buffers_;
  if (phase_ == Phase::kSettle) {
    if (--settle_ > 0) return none;
    phase_ = Phase::kLevel;
    return none;
  }
  if (phase_ == Phase::kLevel) {
    const LevelJudgement j = JudgeLevel(peakRight, volume_);
    // The count rises only on a rejected level, so four moves are allowed; a fifth rejection falls
    // through and the point is measured at the present volume.
    if (!j.accepted && ++tries_ <= kLevelTries) {
      volume_ = j.volume;
      phase_ = Phase::kSettle;
      settle_ = kSettleBuffers;
      Request r;
      r.retune = true;
      r.hz = points_[done_];
      r.volume = volume_;
      return r;
    }
    // The limits are 40 % and 80 % of 32767 (13106.8 and 26213.6) rounded up; a peak equal to
    // either limit is not marked.
    if (!j.accepted) {
      // The volume kept moving without reaching the band: measure as it is.
      if (peakRight < 13107) flags_ |= kFlagTooLow;
      if (peakRight > 26214) flags_ |= kFlagTooHigh;
    }
    if (j.tooLow) flags_ |= kFlagTooLow;
    if (j.tooHigh) flags_ |= kFlagTooHigh;
    phase_ = Phase::kMeasure;  // this settled buffer is the first one measured
  }

  if (peakRight >= 32767) flags_ |= kFlagClipped;
  if (static_cast<int>(re_.size()) < frames) {
    re_.assign(frames, 0.0);  // once per sweep length, never per buffer
    im_.assign(frames, 0.0);
  }
  const double hz = points_[done_];
  fourier::WindowFFT(frames, fourier::kWindowBlackman, right, re_.data(), im_.data());
  // The line is picked on the drive channel and reused for the left one, so both phasors belong to
  // the same frequency. r has to be copied out before the second transform overwrites re_ and im_.
  const int line = BestLine(re_.data(), im_.data(), frames / 2, hz, binWidth);
  // The transform's exponent is positive: a line is the conjugate of the phasor.
  const Complex r(re_[line], -im_[line]);
  fourier::WindowFFT(frames, fourier::kWindowBlackman, left, re_.data(), im_.data());
  const Complex l(re_[line], -im_[line]);
  // A silent drive line gives a ratio of 0 instead of a division by zero, and that buffer still
  // counts towards the average.
  const Complex ratio = std::abs(r) > 0.0 ? l / r : Complex(0.0, 0.0);
  sum_ += ratio;
  // Welford's update: delta uses the mean before this ratio, the second factor the mean after it.
  // Ratios 1 and 3 give a mean of 2 and squares_ of 0 + 2 * 1 = 2.
  const Complex delta = ratio - mean_;
  mean_ += delta / static_cast<double>(measured_ + 1);
  squares_ += (std::conj(delta) * (ratio - mean_)).real();
  quantisation_ = precision::QuantisationRatioNoise(l, r, frames);
  if (++measured_ < averages_) return none;

  FinishPoint();
  if (++done_ < points_.size()) return NextPoint();
  running_ = false;
  if (run_ != Run::kMeasure) StoreCalibration();
  Request end;
  end.finished = true;
  return end;
}

void Runner::FinishPoint() {
  const Complex ratio = sum_ / static_cast<double>(measured_);
  ratios_[done_] = ratio;
  const double n = static_cast<double>(measured_);
  // Standard error of the mean: squares_ of 2 over two buffers gives sqrt(2 / (2 * 1)) = 1. A
  // single buffer has no scatter, hence NaN.
  sems_[done_] = measured_ >= 2 ? std::sqrt(squares_ / (n * (n - 1.0)))
                                : std::numeric_limits<double>::quiet_NaN();
  pointFlags_[done_] = flags_;
  pointVolumes_[done_] = volume_;
  if (run_ != Run::kMeasure) return;

  const Calibration& c = *calibration_;
  const int hz = points_[done_];
  const int at = c.IndexOf(hz);
  const Complex channel = at >= 0 && c.hasChannels ? c.channelRatio[at] : Complex(1.0, 0.0);
  const bool compensate = at >= 0 && (c.hasOpen || c.hasShort);
  const Complex zs = at >= 0 && c.hasShort ? c.shortImpedance[at] : Complex(0.0, 0.0);
  const Complex yo = at >= 0 && c.hasOpen ? c.openAdmittance[at] : Complex(0.0, 0.0);
  Point p;
  p.hz = hz;
  p.z = PointImpedance(ratio, channel, referenceOhms_, zs, yo, compensate);
  p.flags = flags_;
  // One of open and short is enough to compensate, but the point stays marked until the table has
  // both.
  if (at < 0 || !c.hasOpen || !c.hasShort) p.flags |= kFlagUncalibrated;
  p.volume = volume_;
  p.uncertaintyPercent = PointUncertainty(ratio, at);
  results_.push_back(p);
}

double Runner::PointUncertainty(Complex ratio, int at) const {
  const double sem = sems_[done_];
  if (!std::isfinite(sem)) return std::numeric_limits<double>::quiet_NaN();
  const Calibration& c = *calibration_;
  auto semAt = [&](const std::vector<double>& sems, bool has) {
    return has && at >= 0 && static_cast<size_t>(at) < sems.size() ? sems[static_cast<size_t>(at)]
                                                                   : 0.0;
  };
  const Complex channel = at >= 0 && c.hasChannels ? c.channelRatio[at] : Complex(1.0, 0.0);
  const bool compensate = at >= 0 && (c.hasOpen || c.hasShort);
  const Complex zs = at >= 0 && c.hasShort ? c.shortImpedance[at] : Complex(0.0, 0.0);
  const Complex yo = at >= 0 && c.hasOpen ? c.openAdmittance[at] : Complex(0.0, 0.0);
  // The quantisation noise of the mean of the point's buffers, beside their scatter.
  // The resolution is the floor of the scatter (Uncertainty.h).
  const double perPart =
      std::max(sem, quantisation_ * std::abs(ratio) / std::sqrt(static_cast<double>(measured_)));
  const double r2 = std::sqrt(2.0);
  // The order here is the index order magnitude reads, so the two must change together. A complex
  // standard error is split evenly between its real and imaginary parts, hence the division by
  // sqrt(2); the tolerance is taken as a rectangular distribution, hence sqrt(3).
  const std::vector<precision::Input> inputs = {
      {ratio.real(), perPart / r2},
      {ratio.imag(), perPart / r2},
      {channel.real(), semAt(c.channelSem, c.hasChannels) / r2},
      {channel.imag(), semAt(c.channelSem, c.hasChannels) / r2},
      {zs.real(), semAt(c.shortSem, c.hasShort) / r2},
      {zs.imag(), semAt(c.shortSem, c.hasShort) / r2},
      {yo.real(), semAt(c.openSem, c.hasOpen) / r2},
      {yo.imag(), semAt(c.openSem, c.hasOpen) / r2},
      {referenceOhms_, referenceOhms_ * toleranceFraction_ / std::sqrt(3.0)},
  };
  auto magnitude = [&](const std::vector<double>& x) {
    return std::abs(PointImpedance(Complex(x[0], x[1]), Complex(x[2], x[3]), x[8],
                                   Complex(x[4], x[5]), Complex(x[6], x[7]), compensate));
  };
  const double value = magnitude({ratio.real(), ratio.imag(), channel.real(), channel.imag(),
                                  zs.real(), zs.imag(), yo.real(), yo.imag(), referenceOhms_});
  const double sigma = precision::PropagatedSigma(inputs, magnitude);
  if (!std::isfinite(value) || !(value > 0.0) || !std::isfinite(sigma)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // With a coverage factor of 2, a sigma of 1 ohm on 1000 ohm gives 0.2 %.
  return 100.0 * precision::kCoverageFactor * sigma / value;
}

namespace {

// The standard error of f(ratio) for a ratio with a circular standard error
// `sem`: f is analytic in the ratio, so its scatter is |f'| times as large.
double ScaledSem(const std::function<Complex(Complex)>& f, Complex ratio, double sem) {
  if (!(sem > 0.0) || !std::isfinite(sem)) return 0.0;
  // A central difference over one standard error either way. For f = 1/z at z = 10 with sem 1,
  // |1/11 - 1/9| / 2 is about 0.0101, close to |f'| * sem = 0.01.
  const Complex a = f(ratio + sem), b = f(ratio - sem);
  const double s = std::abs(a - b) / 2.0;
  return std::isfinite(s) ? s : 0.0;
}

}  // namespace

void Runner::StoreCalibration() {
  Calibration& c = *calibration_;
  for (size_t i = 0; i < points_.size(); ++i) {
    // A channel run must store the raw ratio, so the old channel ratio is divided out only for
    // open and short.
    const Complex channel =
        c.hasChannels && run_ != Run::kChannels ? c.channelRatio[i] : Complex(1.0, 0.0);
    auto leads = [&](Complex ratio) {
      return PointImpedance(ratio, channel, referenceOhms_, {}, {}, /*compensate=*/false);
    };
    switch (run_) {
      case Run::kChannels:
        c.channelRatio[i] = ratios_[i];
        c.channelSem[i] = std::isfinite(sems_[i]) ? sems_[i] : 0.0;
        break;
      case Run::kShort:
        c.shortImpedance[i] = leads(ratios_[i]);
        c.shortSem[i] = ScaledSem(leads, ratios_[i], sems_[i]);
        break;
      case Run::kOpen: {
        const Complex z = leads(ratios_[i]);
        // A zero or infinite impedance is stored as zero admittance, which keeps infinities out of
        // the table.
        c.openAdmittance[i] = std::abs(z) > 0.0 && std::isfinite(z.real()) ? 1.0 / z : Complex{};
        c.openSem[i] = ScaledSem([&](Complex r) { return 1.0 / leads(r); }, ratios_[i], sems_[i]);
        break;
      }
      case Run::kMeasure:
        break;
    }
  }
  if (run_ == Run::kChannels) {
    // Open and short were measured through the old channel ratio: they no
    // longer fit and have to be measured again.
    c.hasChannels = true;
    c.hasOpen = c.hasShort = false;
  }
  if (run_ == Run::kShort) c.hasShort = true;
  if (run_ == Run::kOpen) c.hasOpen = true;
}

}  // namespace sweep
