#pragma once
// The precision meter: the precision reading of every measuring buffer, and
// its own calibration values, collected in the very buffers of the main
// calibration sequence (open leads at the low test frequency, shorted leads at
// the low and at the high one) and in an optional channel calibration.
//
// The meter only listens: it is told about every analysed buffer together
// with the sequence's CalStep and SampleCounter as they stood when the buffer
// arrived, and it never changes the sequence, its timing or its values. What
// it averages is complex: the divider's ratio left/right as the inputs show
// it, with the leads open and shorted, and with the reference bridged. The
// leads' impedances are derived from those ratios with the channel correction
// and the reference in force when they are used, so the calibrations can be
// made in any order and the reference can be set afterwards.
//
// Channel calibration. With the reference resistor bridged by a wire, both
// inputs see the same voltage; the ratio left/right at both test frequencies
// is the channels' mismatch (gain and delay). The run asks its owner to
// retune the tone (low frequency, then high, then back to the mode's) and
// averages kRunLength measuring buffers at each frequency.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/precision/Precision.h"
#include "engine/precision/Uncertainty.h"

namespace precision {

inline constexpr int kRunLength = 10;  // buffers averaged per run, as in the main sequence

// The meter's own open and short runs average, at each frequency, at least
// kLongRunMin buffers and then go on until the standard error of the leads'
// impedance is below kLongRunScatter of itself, or kLongRunMax buffers.
inline constexpr int kLongRunMin = 40;
inline constexpr int kLongRunMax = 400;
inline constexpr double kLongRunScatter = 1e-3;

struct Calibration {
  double referenceOhms = kDefaultReferenceOhms;
  double lowHz = 980.0;
  double highHz = 11025.0;
  bool hasOpen = false;
  Complex openRatio{0.0, 0.0};  // left/right with the leads open, at lowHz
  bool hasOpenHigh = false;
  Complex openRatioHigh{0.0, 0.0};  // and at highHz
  bool hasShortLow = false;
  Complex shortRatioLow{0.0, 0.0};  // with the leads shorted, at lowHz
  bool hasShortHigh = false;
  Complex shortRatioHigh{0.0, 0.0};  // and at highHz
  bool hasChannels = false;
  Complex channelLow{1.0, 0.0};  // left/right, at lowHz
  Complex channelHigh{1.0, 0.0};
  // The scatter of each average above: the standard error of its mean,
  // sqrt(sum |x - mean|^2 / (n (n - 1))) over its n buffers' complex ratios,
  // and n itself; 0 when unknown (fewer than two buffers, an older file).
  double openRatioSem = 0.0;
  double openRatioHighSem = 0.0;
  double shortRatioLowSem = 0.0;
  double shortRatioHighSem = 0.0;
  double channelLowSem = 0.0;
  double channelHighSem = 0.0;
  int openCount = 0;
  int openHighCount = 0;
  int shortLowCount = 0;
  int shortHighCount = 0;
  int channelLowCount = 0;
  int channelHighCount = 0;
  // The impedance sweep's calibration: its "sweep_" lines of the file, kept
  // as they stand (engine/sweep reads and writes them).
  std::string sweepTable;

  // Which of the two test frequencies `hz` is (the nearer one).
  bool IsHigh(double hz) const;
  Complex ChannelRatioAt(double hz) const;
  Complex ShortImpedanceAt(double hz) const;
  // The open admittance at `hz`: from the values at both test frequencies
  // where both were measured (InterpolateOpenAdmittance), otherwise from the
  // low one as a constant G and C (CarryOpenAdmittance).
  Complex OpenAdmittanceAt(double hz) const;
  // A new value for the same reference resistor (above 0; anything else is
  // ignored): the values measured with it are kept. Another resistor is
  // another calibration: Meter::SelectReference.
  void SetReference(double ohms);
  // Whether anything was measured (open, short, channels, the sweep's table).
  bool HoldsValues() const;
};

enum class ChannelRun { kIdle, kSettleLow, kLow, kSettleHigh, kHigh };

// What a run of the meter's own measures, tone by tone as the channel
// calibration does, each at both test frequencies: the channels' mismatch
// (the reference bridged; kRunLength buffers each), the open leads and the
// shorted leads (each as long as its noise needs, kLongRunMin..kLongRunMax).
// Open and short are the values the main calibration sequence collects in
// its ten buffers, measured without it, longer, and the open leads also at
// the high frequency (the remote interface's correction commands, the
// script's clicks).
enum class RunKind { kChannels, kOpen, kShort };

// The running mean of complex values and its scatter (Welford's update, so
// that a long run of nearly equal ratios loses no digits).
class Average {
 public:
  void Clear() { *this = Average(); }
  void Add(Complex value);
  int Count() const { return count_; }
  Complex Mean() const { return mean_; }
  // sqrt(sum |x - mean|^2 / (n (n - 1))); 0 below two values.
  double StandardError() const;

 private:
  int count_ = 0;
  Complex mean_{0.0, 0.0};
  double squares_ = 0.0;  // sum |x - mean|^2
};

struct Outcome {
  bool calibrationChanged = false;  // a run completed: the calibration is worth saving
  double retuneHz = 0.0;            // non-zero: play this frequency now
};

class Meter {
 public:
  // The calibration of the reference in use; those of the other references
  // measured with, one per reference resistance, kept aside.
  Calibration calibration;
  std::vector<Calibration> otherReferences;
  Model model = Model::kAuto;
  // The reference resistor's stated tolerance, percent (0: left out of the uncertainty).
  double referenceTolerancePercent = kDefaultReferenceTolerancePercent;
  // The frames of a buffer, for the converter's quantisation noise on its lines.
  int frames = 0;

  // Puts the reference in use aside and takes up the calibration of the
  // reference `ohms` (above 0, finite), or none when it has none: the values
  // of one resistor are never used with another. A run of the meter's own in
  // progress is abandoned (its buffers were taken with the other resistor);
  // the outcome then asks for the mode's frequency again. False when `ohms`
  // is not a resistance or already in use.
  bool SelectReference(double ohms, Outcome& outcome);

  // One analysed buffer: the left and right lines at the tone (as the
  // transform gives them), the tone's frequency, the meter's mode, and the
  // sequence's CalStep and SampleCounter before the sequence used the buffer.
  Outcome OnAnalysed(Complex left, Complex right, double hz, char mode, int calStep,
                     int sampleCounter);

  // The reading of the last measuring buffer.
  bool HasReading() const { return hasReading_; }
  const Reading& Last() const { return last_; }
  // The same buffer's impedance before compensation (after the channel correction).
  Complex LastMeasured() const { return lastMeasured_; }
  // The last reading's expanded uncertainty (k = 2), percent of its primary
  // value, from the scatter of the recent buffers, the calibration's scatter,
  // the quantisation and the reference's tolerance (engine/precision/
  // Uncertainty.h). Not a finite number until enough buffers of the same part
  // have arrived to tell their scatter.
  double LastUncertaintyPercent() const { return lastUncertainty_; }
  // What it is made of: the last buffer's ratio left/right, its relative
  // quantisation noise, and the scatter of one buffer's ratio over the recent
  // buffers (false while there are too few of them).
  Complex LastRatio() const { return lastRatio_; }
  double LastQuantisation() const { return lastQuantisation_; }
  bool RecentScatter(double& sigmaRe, double& sigmaIm) const {
    return recent_.Scatter(sigmaRe, sigmaIm);
  }

  // The channel calibration: start (only while measuring, CalStep 0), what it
  // is doing, and how far it is (0..RunBound() buffers).
  // `toneHz` is the frequency playing now; the outcome asks for the low one.
  Outcome StartChannelCalibration(double toneHz) { return StartRun(RunKind::kChannels, toneHz); }
  // Any run; what it measures is kept when it completes (calibrationChanged).
  Outcome StartRun(RunKind kind, double toneHz);
  RunKind Run() const { return run_; }
  ChannelRun ChannelState() const { return channel_; }
  int ChannelProgress() const;
  // The most buffers the run in progress takes: 2 kRunLength for the
  // channels, 2 kLongRunMax for open and short.
  int RunBound() const;
  // The frequency the tone goes back to at the end of the channel run.
  void SetModeFrequency(double hz) { modeHz_ = hz; }

 private:
  void Accumulate(Complex value, int sampleCounter, bool& complete);
  // Whether the run's average at `hz` has buffers enough.
  bool RunDone(double hz) const;
  int PerFrequency() const;
  void UpdateUncertainty(Complex left, Complex right, double hz, char mode);

  bool hasReading_ = false;
  Reading last_;
  Complex lastMeasured_{0.0, 0.0};
  double lastUncertainty_ = std::numeric_limits<double>::quiet_NaN();
  Complex lastRatio_{0.0, 0.0};
  double lastQuantisation_ = 0.0;
  RecentRatios recent_;  // the measuring buffers' ratios at recentHz_ in recentMode_
  double recentHz_ = 0.0;
  char recentMode_ = 0;
  Average sequenceRun_;  // the main sequence's step
  ChannelRun channel_ = ChannelRun::kIdle;
  RunKind run_ = RunKind::kChannels;
  int channelCount_ = 0;  // buffers let pass while settling
  Average runAverage_;    // this frequency of the meter's own run
  Average runLow_;        // its low frequency, once done
  double modeHz_ = 0.0;
};

}  // namespace precision
