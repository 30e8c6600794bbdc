#include "engine/precision/PrecisionMeter.h"

#include <cmath>
#include <limits>

namespace precision {

namespace {

// Buffers let pass after the channel run starts or retunes the tone: those
// queued at the device were recorded before the change (or before the user
// bridged the reference).
constexpr int kSettleBuffers = 4;

}  // namespace

// The nearer test frequency wins, and a tie counts as low: with 980 and 11025 Hz the switch comes
// just above 6002.5 Hz.
bool Calibration::IsHigh(double hz) const {
  return std::fabs(hz - highHz) < std::fabs(hz - lowHz);
}

Complex Calibration::ChannelRatioAt(double hz) const {
  if (!hasChannels) return Complex(1.0, 0.0);
  return IsHigh(hz) ? channelHigh : channelLow;
}

Complex Calibration::ShortImpedanceAt(double hz) const {
  const bool high = IsHigh(hz);
  // A missing short gives 0, so Compensate subtracts nothing at that frequency.
  if (high ? !hasShortHigh : !hasShortLow) return Complex(0.0, 0.0);
  // The impedance is worked out from the stored ratio on each call, so a new reference or channel
  // ratio also applies to shorts measured earlier.
  return ImpedanceFromRatio(high ? shortRatioHigh : shortRatioLow, ChannelRatioAt(hz),
                            referenceOhms);
}

namespace {

// The admittance of the open leads from their ratio; 0 when it is none.
Complex OpenAdmittanceOf(Complex ratio, Complex channelRatio, double referenceOhms) {
  const Complex z = ImpedanceFromRatio(ratio, channelRatio, referenceOhms);
  if (std::isinf(z.real()) || z == Complex(0.0, 0.0)) return Complex(0.0, 0.0);
  return 1.0 / z;
}

}  // namespace

Complex Calibration::OpenAdmittanceAt(double hz) const {
  if (!hasOpen) return Complex(0.0, 0.0);
  const Complex low = OpenAdmittanceOf(openRatio, ChannelRatioAt(lowHz), referenceOhms);
  if (hasOpenHigh) {
    const Complex high = OpenAdmittanceOf(openRatioHigh, ChannelRatioAt(highHz), referenceOhms);
    return InterpolateOpenAdmittance(low, lowHz, high, highHz, hz);
  }
  // What is carried is the admittance across the part, behind the shorted
  // leads' impedance (the input's R and C); the leads' own impedance at `hz`
  // goes back in front of it.
  const Complex across = EffectiveOpenAdmittance(low, ShortImpedanceAt(lowHz));
  if (across == Complex(0.0, 0.0)) return across;
  const Complex carried = CarryOpenAdmittance(across, lowHz, hz);
  return 1.0 / (1.0 / carried + ShortImpedanceAt(hz));
}

void Calibration::SetReference(double ohms) {
  if (ohms > 0.0 && std::isfinite(ohms)) referenceOhms = ohms;
}

void Meter::UpdateUncertainty(Complex left, Complex right, double hz, char mode) {
  // Only buffers of one frequency and mode, outside the meter's own runs, measure the same thing.
  if (hz != recentHz_ || mode != recentMode_ || channel_ != ChannelRun::kIdle) recent_.Clear();
  recentHz_ = hz;
  recentMode_ = mode;
  const Complex ratio = ChannelRatio(left, right);
  recent_.Add(ratio);
  lastRatio_ = ratio;
  lastQuantisation_ = QuantisationRatioNoise(left, right, frames);
  MeasuredValue m;
  m.ratio.ratio = ratio;
  if (channel_ != ChannelRun::kIdle || !recent_.Scatter(m.ratio.sigmaRe, m.ratio.sigmaIm)) {
    lastUncertainty_ = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  m.quantisation = lastQuantisation_;
  m.toleranceFraction = referenceTolerancePercent / 100.0;
  lastUncertainty_ = ExpandedUncertaintyPercent(m, calibration, hz, last_.quantity, last_.series);
}

void Average::Add(Complex value) {
  ++count_;
  const Complex delta = value - mean_;
  mean_ += delta / static_cast<double>(count_);
  // |x - new mean| |x - old mean| summed is the sum of squares about the mean.
  squares_ += (std::conj(delta) * (value - mean_)).real();
}

double Average::StandardError() const {
  if (count_ < 2 || !(squares_ > 0.0)) return 0.0;
  const double n = static_cast<double>(count_);
  return std::sqrt(squares_ / (n * (n - 1.0)));
}

namespace {

void Keep(const Average& a, Complex& value, double& sem, int& count, bool& has) {
  value = a.Mean();
  sem = a.StandardError();
  count = a.Count();
  has = true;
}

}  // namespace

bool Calibration::HoldsValues() const {
  return hasOpen || hasOpenHigh || hasShortLow || hasShortHigh || hasChannels ||
         !sweepTable.empty();
}

bool Meter::SelectReference(double ohms, Outcome& outcome) {
  if (!(ohms > 0.0) || !std::isfinite(ohms) || ohms == calibration.referenceOhms) return false;
  if (channel_ != ChannelRun::kIdle) {
    channel_ = ChannelRun::kIdle;
    channelCount_ = 0;
    outcome.retuneHz = modeHz_ > 0.0 ? modeHz_ : calibration.lowHz;
  }
  Calibration next;
  next.lowHz = calibration.lowHz;
  next.highHz = calibration.highHz;
  next.referenceOhms = ohms;
  for (auto it = otherReferences.begin(); it != otherReferences.end(); ++it) {
    if (it->referenceOhms == ohms) {
      next = std::move(*it);
      otherReferences.erase(it);
      break;
    }
  }
  if (calibration.HoldsValues()) otherReferences.push_back(std::move(calibration));
  calibration = std::move(next);
  return true;
}

void Meter::Accumulate(Complex value, int sampleCounter, bool& complete) {
  if (sampleCounter == 0) {
    sequenceRun_.Clear();
    sequenceRun_.Add(value);
  } else if (sampleCounter >= 1 && sampleCounter <= 9) {
    sequenceRun_.Add(value);
  } else if (sampleCounter == kRunLength) {
    // The eleventh buffer closes the run; its value is not used.
    complete = sequenceRun_.Count() > 0;
  }
}

Outcome Meter::OnAnalysed(Complex left, Complex right, double hz, char mode, int calStep,
                          int sampleCounter) {
  Outcome outcome;
  Calibration& cal = calibration;
  const Complex zm = MeasuredImpedance(left, right, cal.ChannelRatioAt(hz), cal.referenceOhms);

  if (sampleCounter >= 0 && sampleCounter <= kRunLength) {
    // A run of the main calibration sequence.
    channel_ = ChannelRun::kIdle;
    recent_.Clear();
    bool complete = false;
    const Complex ratio = ChannelRatio(left, right);
    switch (calStep) {
      case 2:  // open leads, low frequency
        Accumulate(ratio, sampleCounter, complete);
        if (complete) {
          Keep(sequenceRun_, cal.openRatio, cal.openRatioSem, cal.openCount, cal.hasOpen);
          // The leads measured now may not be those of an earlier run at the
          // high frequency: the low one's G and C stand for it.
          cal.hasOpenHigh = false;
          cal.openRatioHigh = Complex(0.0, 0.0);
          cal.openRatioHighSem = 0.0;
          cal.openHighCount = 0;
        }
        break;
      case 3:  // shorted leads, low frequency
        Accumulate(ratio, sampleCounter, complete);
        if (complete) {
          Keep(sequenceRun_, cal.shortRatioLow, cal.shortRatioLowSem, cal.shortLowCount,
               cal.hasShortLow);
        }
        break;
      case 4:  // shorted leads, high frequency: the sequence is complete
        Accumulate(ratio, sampleCounter, complete);
        if (complete) {
          Keep(sequenceRun_, cal.shortRatioHigh, cal.shortRatioHighSem, cal.shortHighCount,
               cal.hasShortHigh);
          outcome.calibrationChanged = true;
        }
        break;
      default:
        break;
    }
    return outcome;
  }
  if (sampleCounter < 0 || calStep != 0) {
    channel_ = ChannelRun::kIdle;  // a calibration was started: the channel run gives way
    recent_.Clear();
    return outcome;
  }

  // Measuring.
  lastMeasured_ = zm;
  last_ = Describe(Compensate(zm, cal.ShortImpedanceAt(hz), cal.OpenAdmittanceAt(hz)), hz,
                   QuantityForMode(mode), model);
  hasReading_ = true;
  UpdateUncertainty(left, right, hz, mode);

  if (channel_ == ChannelRun::kIdle) return outcome;
  const bool low = channel_ == ChannelRun::kSettleLow || channel_ == ChannelRun::kLow;
  const double wanted = low ? cal.lowHz : cal.highHz;
  if (hz != wanted) {
    // Someone else retuned the tone (a mode command): tune back and settle again.
    channel_ = low ? ChannelRun::kSettleLow : ChannelRun::kSettleHigh;
    channelCount_ = 0;
    outcome.retuneHz = wanted;
    return outcome;
  }
  switch (channel_) {
    case ChannelRun::kSettleLow:
    case ChannelRun::kSettleHigh:
      if (++channelCount_ >= kSettleBuffers) {
        channel_ = channel_ == ChannelRun::kSettleLow ? ChannelRun::kLow : ChannelRun::kHigh;
        channelCount_ = 0;
        runAverage_.Clear();
      }
      break;
    case ChannelRun::kLow:
      runAverage_.Add(ChannelRatio(left, right));
      if (RunDone(hz)) {
        runLow_ = runAverage_;
        channelCount_ = 0;
        channel_ = ChannelRun::kSettleHigh;
        outcome.retuneHz = cal.highHz;
      }
      break;
    case ChannelRun::kHigh:
      runAverage_.Add(ChannelRatio(left, right));
      if (RunDone(hz)) {
        if (run_ == RunKind::kOpen) {
          Keep(runLow_, cal.openRatio, cal.openRatioSem, cal.openCount, cal.hasOpen);
          Keep(runAverage_, cal.openRatioHigh, cal.openRatioHighSem, cal.openHighCount,
               cal.hasOpenHigh);
        } else if (run_ == RunKind::kShort) {
          Keep(runLow_, cal.shortRatioLow, cal.shortRatioLowSem, cal.shortLowCount,
               cal.hasShortLow);
          Keep(runAverage_, cal.shortRatioHigh, cal.shortRatioHighSem, cal.shortHighCount,
               cal.hasShortHigh);
        } else {
          Keep(runLow_, cal.channelLow, cal.channelLowSem, cal.channelLowCount, cal.hasChannels);
          Keep(runAverage_, cal.channelHigh, cal.channelHighSem, cal.channelHighCount,
               cal.hasChannels);
        }
        channel_ = ChannelRun::kIdle;
        channelCount_ = 0;
        outcome.calibrationChanged = true;
        outcome.retuneHz = modeHz_ > 0.0 ? modeHz_ : cal.lowHz;
      }
      break;
    case ChannelRun::kIdle:
      break;
  }
  return outcome;
}

Outcome Meter::StartRun(RunKind kind, double toneHz) {
  Outcome outcome;
  run_ = kind;
  channel_ = ChannelRun::kSettleLow;
  channelCount_ = 0;
  if (toneHz != calibration.lowHz) outcome.retuneHz = calibration.lowHz;
  return outcome;
}

bool Meter::RunDone(double hz) const {
  const int n = runAverage_.Count();
  if (run_ == RunKind::kChannels) return n >= kRunLength;
  if (n < kLongRunMin) return false;
  if (n >= kLongRunMax) return true;
  // The leads' impedance Z = R u / (1 - u), u = r / k, moves by
  // dZ / Z = dr / (r (1 - u)): its standard error against itself.
  const Complex r = runAverage_.Mean();
  const Complex k = calibration.ChannelRatioAt(hz);
  const double scale = std::abs(r) * std::abs(1.0 - r / k);
  return scale > 0.0 && runAverage_.StandardError() <= kLongRunScatter * scale;
}

int Meter::PerFrequency() const {
  return run_ == RunKind::kChannels ? kRunLength : kLongRunMax;
}

int Meter::RunBound() const {
  return 2 * PerFrequency();
}

int Meter::ChannelProgress() const {
  switch (channel_) {
    case ChannelRun::kLow:
      return runAverage_.Count();
    case ChannelRun::kSettleHigh:
      return runLow_.Count();
    case ChannelRun::kHigh:
      return runLow_.Count() + runAverage_.Count();
    default:
      return 0;
  }
}

}  // namespace precision
