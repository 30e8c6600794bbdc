/*
 * Carries one multitone measurement from its first buffer to its points. Start checks the request,
 * resets the state and hands back the first play request; OnBuffer then takes the captured buffers
 * through settling, level judgement and averaging, and Finish turns the averaged ratios into
 * calibration entries or impedance points. Flags and volume are held once for the run, so a
 * clipped period marks the whole curve. The calibration is kept by pointer and used again at the
 * end, so it has to outlive the run.
 */
#include "engine/sweep/FastRunner.h"

#include <cmath>

#include "engine/precision/Uncertainty.h"

namespace sweep {

// Rounds to the nearest whole period. With 16384 frames at 44100 Hz a period lasts 0.3715 s, so
// 1.5 s is 4.04 periods and gives 4, while 0.1 s rounds to 0 and is raised to 1.
int PeriodsFor(double seconds, const MultitonePlan& plan) {
  const double period = plan.periodFrames / plan.sampleRate;
  const long k = std::lround(seconds / period);
  return k < 1 ? 1 : static_cast<int>(k);
}

// The checks come before the first member is written, so a refused start leaves the previous run's
// state and results as they were.
bool FastRunner::Start(Run run, const MultitonePlan& plan, int periods, int volume,
                       double referenceOhms, int bufferFrames, FastCalibration& calibration,
                       FastRequest& first, std::string& error) {
  if (plan.lines.empty()) {
    error = "a sweep needs at least one point";
    return false;
  }
  if (bufferFrames != plan.periodFrames) {
    error = "the fast sweep needs capture buffers of " + std::to_string(plan.periodFrames) +
            " frames (the excitation's period), not " + std::to_string(bufferFrames);
    return false;
  }
  if (periods < 1 || periods > 1000) {
    error = "the fast sweep averages 1 to 1000 periods";
    return false;
  }
  // The negated comparison refuses NaN as well as zero and negative values; infinity needs the
  // second test.
  if (!(referenceOhms > 0.0) || !std::isfinite(referenceOhms)) {
    error = "the reference resistance must be a positive number of ohms";
    return false;
  }
  run_ = run;
  plan_ = plan;
  periods_ = periods;
  referenceOhms_ = referenceOhms;
  calibration_ = &calibration;
  // Finish writes the calibration by tone index, so its tables must have this plan's size before
  // the run. A table of another excitation is dropped here already, even if the run is aborted
  // later. A measuring run leaves the table alone and checks it in Finish.
  if (run != Run::kMeasure) calibration.UsePlan(plan);
  volume_ = volume < 1 ? 1 : (volume > 100 ? 100 : volume);
  phase_ = Phase::kSettle;
  settle_ = kFastSettleBuffers;
  tries_ = 0;
  flags_ = 0;
  average_.Reset(plan_);
  results_.clear();
  info_.clear();
  buffers_ = 0;
  running_ = true;
  first = FastRequest{};
  first.play = true;
  first.level = volume_;
  return true;
}

// Drops the periods averaged so far but keeps the volume already found, the count of level tries
// and the flags. After settling, the level is judged again before measuring.
FastRequest FastRunner::Repeat() {
  if (!running_) return FastRequest{};
  phase_ = Phase::kSettle;
  settle_ = kResumeSettleBuffers;
  flags_ |= kFlagRepeated;
  average_.Reset(plan_);
  FastRequest r;
  r.play = true;
  r.level = volume_;
  return r;
}

FastRequest FastRunner::OnBuffer(const int16_t* left, const int16_t* right, int frames,
                                 int peakRight) {
  FastRequest none;
  if (!running_ || frames != plan_.periodFrames) return none;
  ++buffers_;
  if (phase_ == Phase::kSettle) {
    // Exactly settle_ buffers pass unused: from 2, the first leaves 1, the second reaches 0 and
    // changes the phase, and the third is judged.
    if (--settle_ > 0) return none;
    phase_ = Phase::kLevel;
    return none;
  }
  if (phase_ == Phase::kLevel) {
    const LevelJudgement j = JudgeLevel(peakRight, volume_);
    // The try is counted only on a refusal. Once the tries are used up the code falls through and
    // measures at the last volume.
    if (!j.accepted && ++tries_ <= kLevelTries) {
      volume_ = j.volume;
      phase_ = Phase::kSettle;
      settle_ = kFastSettleBuffers;
      FastRequest r;
      r.volume = true;
      r.level = volume_;
      return r;
    }
    if (!j.accepted) {
      // The limits are about 40 % and 80 % of 32768, either side of the 60 % target.
      if (peakRight < 13107) flags_ |= kFlagTooLow;
      if (peakRight > 26214) flags_ |= kFlagTooHigh;
    }
    if (j.tooLow) flags_ |= kFlagTooLow;
    if (j.tooHigh) flags_ |= kFlagTooHigh;
    phase_ = Phase::kMeasure;  // this settled period is the first one measured
  }
  if (peakRight >= 32767) flags_ |= kFlagClipped;
  average_.Add(left, right);
  if (average_.Periods() < periods_) return none;
  Finish();
  running_ = false;
  FastRequest end;
  end.finished = true;
  return end;
}

void FastRunner::Finish() {
  const std::vector<ToneReading> readings = average_.Readings();
  FastCalibration& c = *calibration_;
  // The tables are indexed by tone, so they mean nothing for a plan with other lines; a measuring
  // run then works with neutral values.
  const bool fits = c.Fits(plan_);
  const size_t tones = plan_.lines.size();
  if (run_ != Run::kMeasure) {
    for (size_t i = 0; i < tones; ++i) {
      // Open and short are stored with the channel difference already divided out, as a later
      // measurement has it too. A channel run is the source of that ratio and so uses 1.
      const Complex channel =
          c.hasChannels && run_ != Run::kChannels ? c.channelRatio[i] : Complex(1.0, 0.0);
      const Complex z =
          PointImpedance(readings[i].ratio, channel, referenceOhms_, {}, {}, /*compensate=*/false);
      switch (run_) {
        case Run::kChannels:
          c.channelRatio[i] = readings[i].ratio;
          break;
        case Run::kShort:
          c.shortImpedance[i] = z;
          break;
        case Run::kOpen:
          // The open run is kept as an admittance. An impedance of zero, or one whose real part is
          // not finite, is stored as 0, which stands for an ideal open.
          c.openAdmittance[i] = std::abs(z) > 0.0 && std::isfinite(z.real()) ? 1.0 / z : Complex{};
          break;
        case Run::kMeasure:
          break;
      }
    }
    if (run_ == Run::kChannels) {
      // Open and short were measured through the old channel ratio.
      c.hasChannels = true;
      c.hasOpen = c.hasShort = false;
    }
    if (run_ == Run::kShort) c.hasShort = true;
    if (run_ == Run::kOpen) c.hasOpen = true;
    return;  // a calibration run has no points of its own
  }
  for (size_t i = 0; i < tones; ++i) {
    const ToneReading& r = readings[i];
    const Complex channel = fits && c.hasChannels ? c.channelRatio[i] : Complex(1.0, 0.0);
    // One of the two runs is enough to compensate; the missing one counts as zero. The point is
    // still flagged as uncalibrated below until both are there.
    const bool compensate = fits && (c.hasOpen || c.hasShort);
    const Complex zs = fits && c.hasShort ? c.shortImpedance[i] : Complex(0.0, 0.0);
    const Complex yo = fits && c.hasOpen ? c.openAdmittance[i] : Complex(0.0, 0.0);
    Point p;
    p.hz = plan_.Hz(i);
    p.z = PointImpedance(r.ratio, channel, referenceOhms_, zs, yo, compensate);
    p.flags = flags_;
    if ((!fits || !c.hasOpen || !c.hasShort)) p.flags |= kFlagUncalibrated;
    if (!(r.snrDb >= kNoiseMarginDb)) p.flags |= kFlagNoisy;
    p.volume = volume_;
    results_.push_back(p);
    // Z = R u / (1 - u): dZ / Z = du / (u (1 - u)).
    const Complex u = r.ratio / channel;
    // The closer u is to 1, the less current flows and the more the ratio's error grows. A
    // relative uncertainty of 0.1 % becomes 0.2 % at u = 0.5 and 1 % at u = 0.9; at u = 1 it is
    // infinite.
    const double current = std::abs(Complex(1.0, 0.0) - u);
    FastPointInfo info;
    info.snrDb = r.snrDb;
    info.noiseDbfs = r.noiseDbfs;
    info.uncertainty = current > 0.0 ? r.uncertainty / current : INFINITY;
    info_.push_back(info);
    // The table's expanded uncertainty: the noise part alone.
    if (std::isfinite(info.uncertainty)) {
      results_.back().uncertaintyPercent = 100.0 * precision::kCoverageFactor * info.uncertainty;
    }
  }
}

}  // namespace sweep
