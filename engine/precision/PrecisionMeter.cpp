#include "engine/precision/PrecisionMeter.h"

#include <cmath>

namespace precision {

namespace {

// Buffers let pass after the channel run starts or retunes the tone: those
// queued at the device were recorded before the change (or before the user
// bridged the reference).
constexpr int kSettleBuffers = 4;

}  // namespace

bool Calibration::IsHigh(double hz) const {
  return std::fabs(hz - highHz) < std::fabs(hz - lowHz);
}

Complex Calibration::ChannelRatioAt(double hz) const {
  if (!hasChannels) return Complex(1.0, 0.0);
  return IsHigh(hz) ? channelHigh : channelLow;
}

Complex Calibration::ShortImpedanceAt(double hz) const {
  const bool high = IsHigh(hz);
  if (high ? !hasShortHigh : !hasShortLow) return Complex(0.0, 0.0);
  return ImpedanceFromRatio(high ? shortRatioHigh : shortRatioLow, ChannelRatioAt(hz),
                            referenceOhms);
}

Complex Calibration::OpenAdmittanceAt(double hz) const {
  if (!hasOpen) return Complex(0.0, 0.0);
  const Complex z = ImpedanceFromRatio(openRatio, ChannelRatioAt(lowHz), referenceOhms);
  if (std::isinf(z.real()) || z == Complex(0.0, 0.0)) return Complex(0.0, 0.0);
  return ScaleOpenAdmittance(1.0 / z, lowHz, hz);
}

void Calibration::SetReference(double ohms) {
  if (ohms > 0.0 && std::isfinite(ohms)) referenceOhms = ohms;
}

bool Calibration::HoldsValues() const {
  return hasOpen || hasShortLow || hasShortHigh || hasChannels || !sweepTable.empty();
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
    sum_ = value;
  } else if (sampleCounter >= 1 && sampleCounter <= 9) {
    sum_ += value;
  } else if (sampleCounter == kRunLength) {
    // The eleventh buffer closes the run; its value is not used.
    sum_ /= static_cast<double>(kRunLength);
    complete = true;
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
    bool complete = false;
    const Complex ratio = ChannelRatio(left, right);
    switch (calStep) {
      case 2:  // open leads, low frequency
        Accumulate(ratio, sampleCounter, complete);
        if (complete) {
          cal.openRatio = sum_;
          cal.hasOpen = true;
        }
        break;
      case 3:  // shorted leads, low frequency
        Accumulate(ratio, sampleCounter, complete);
        if (complete) {
          cal.shortRatioLow = sum_;
          cal.hasShortLow = true;
        }
        break;
      case 4:  // shorted leads, high frequency: the sequence is complete
        Accumulate(ratio, sampleCounter, complete);
        if (complete) {
          cal.shortRatioHigh = sum_;
          cal.hasShortHigh = true;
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
    return outcome;
  }

  // Measuring.
  lastMeasured_ = zm;
  last_ = Describe(Compensate(zm, cal.ShortImpedanceAt(hz), cal.OpenAdmittanceAt(hz)), hz,
                   QuantityForMode(mode), model);
  hasReading_ = true;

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
        channelSum_ = Complex(0.0, 0.0);
      }
      break;
    case ChannelRun::kLow:
      channelSum_ += ChannelRatio(left, right);
      if (++channelCount_ >= kRunLength) {
        channelLowResult_ = channelSum_ / static_cast<double>(kRunLength);
        channelCount_ = 0;
        if (run_ == RunKind::kOpen) {  // the open leads are measured at the low frequency only
          cal.openRatio = channelLowResult_;
          cal.hasOpen = true;
          channel_ = ChannelRun::kIdle;
          outcome.calibrationChanged = true;
          outcome.retuneHz = modeHz_ > 0.0 ? modeHz_ : cal.lowHz;
          break;
        }
        channel_ = ChannelRun::kSettleHigh;
        outcome.retuneHz = cal.highHz;
      }
      break;
    case ChannelRun::kHigh:
      channelSum_ += ChannelRatio(left, right);
      if (++channelCount_ >= kRunLength) {
        if (run_ == RunKind::kShort) {
          cal.shortRatioLow = channelLowResult_;
          cal.hasShortLow = true;
          cal.shortRatioHigh = channelSum_ / static_cast<double>(kRunLength);
          cal.hasShortHigh = true;
        } else {
          cal.channelLow = channelLowResult_;
          cal.channelHigh = channelSum_ / static_cast<double>(kRunLength);
          cal.hasChannels = true;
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

int Meter::ChannelProgress() const {
  switch (channel_) {
    case ChannelRun::kLow:
      return channelCount_;
    case ChannelRun::kSettleHigh:
      return kRunLength;
    case ChannelRun::kHigh:
      return kRunLength + channelCount_;
    default:
      return 0;
  }
}

}  // namespace precision
