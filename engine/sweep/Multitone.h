#pragma once
// The multitone excitation: a whole impedance curve out of every buffer.
//
// One period of the excitation is exactly one captured buffer (16384 frames),
// and every tone sits on a line of that buffer's transform, so a buffer of the
// looped period holds a whole number of cycles of each tone: no window, no
// leakage, and the left/right ratio of each tone is read straight off its line.
//
// The line plan:
//  - the tones are log-spaced from FROM to TO, each on the line nearest its
//    log-spaced frequency and inside FROM..TO;
//  - at least one free line lies between two tones (the free lines carry the
//    noise the tones are judged against);
//  - lines on or next to a harmonic of 50 Hz or 60 Hz (within 1.5 lines of it)
//    carry no tone and are not taken as noise: the mains hum would sit there;
//  - where log spacing would put two tones closer than that (the bottom of a
//    wide span), a tone moves up to the next line allowed.
// The phases by Newman's rule, phi(i) = pi i^2 / M for the i-th of M tones,
// which keeps the tones from adding up in phase (M equal tones in phase have a
// crest factor of sqrt(2 M)). The rule is made for consecutive lines; on
// log-spaced lines it does only a little better than chance. Measured crest
// factors, 20 Hz - 20 kHz: 3.82 for 20 tones, 3.98 for 61, 4.44 for 200 (in
// phase 6.3, 11.0, 20.0). All tones have the same amplitude; the sum's peak is
// set to kPeakFraction of full scale, and the level rule then puts the drive's
// peak at 60 %: a tone of 61 at about -31 dBFS, some 90 dB above the noise of
// a line of a typical card.

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sweep/Sweep.h"

namespace sweep {

inline constexpr int kMultitonePeriod = 16384;
// The sum's peak in the played period, as a fraction of full scale (-1 dBFS):
// the margin keeps the converter's reconstruction from clipping.
inline constexpr double kPeakFraction = 0.891;
// A tone must stand this far above the noise on the free lines beside it, in
// both inputs, or its point is flagged kFlagNoisy.
inline constexpr double kNoiseMarginDb = 40.0;
// The averaging time when none is given, and its bounds.
inline constexpr double kDefaultFastSeconds = 1.5;
inline constexpr double kMinFastSeconds = 0.3;
inline constexpr double kMaxFastSeconds = 60.0;

struct MultitonePlan {
  int periodFrames = kMultitonePeriod;
  double sampleRate = 44100.0;
  std::vector<int> lines;       // the tones' lines, rising
  std::vector<double> phases;   // radians, one per tone (cosine phase)
  std::vector<int> noiseLines;  // the free lines the noise is measured on, rising
  double amplitude = 0.0;       // each tone's peak, in sample units (full scale 32768)
  double crestFactor = 0.0;     // peak / rms of the sum before rounding

  double BinWidth() const { return sampleRate / periodFrames; }
  double Hz(size_t tone) const { return lines[tone] * BinWidth(); }
};

// A line within 1.5 lines of a harmonic of 50 or 60 Hz.
bool IsMainsLine(int line, double binWidth);

// The plan of `points` tones from `fromHz` to `toHz` for a period of
// `periodFrames` at `sampleRate`; false with a reason when the span is out of
// the generator's range or cannot hold that many tones.
bool PlanMultitone(int fromHz, int toHz, int points, double sampleRate, int periodFrames,
                   MultitonePlan& plan, std::string& error);

// One period of the excitation, `plan.periodFrames` samples: the tones summed
// in double precision, scaled to the plan's amplitude and rounded.
std::vector<int16_t> MultitoneSamples(const MultitonePlan& plan);

// Peak over rms of a signal.
double CrestFactor(const std::vector<double>& signal);
// The plan's tones summed at unit amplitude with `phases` (one period).
std::vector<double> MultitoneSum(const MultitonePlan& plan, const std::vector<double>& phases);
// Newman's phases for `count` tones (as PlanMultitone sets them).
std::vector<double> NewmanPhases(size_t count);

// The multitone's calibration: the same three quantities as the stepped
// sweep's, on the lines of one excitation (its period, rate and lines).
struct FastCalibration {
  int periodFrames = 0;
  double sampleRate = 0.0;
  std::vector<int> lines;
  bool hasOpen = false, hasShort = false, hasChannels = false;
  std::vector<Complex> openAdmittance;
  std::vector<Complex> shortImpedance;
  std::vector<Complex> channelRatio;

  // Whether the table is the one of `plan`'s excitation.
  bool Fits(const MultitonePlan& plan) const;
  // Starts a new table for `plan` unless it is the present one.
  void UsePlan(const MultitonePlan& plan);
  bool Empty() const { return !hasOpen && !hasShort && !hasChannels; }
};

// The calibration as lines beside the stepped sweep's:
//   sweep_fast_calibration PERIOD RATE LINES OPEN SHORT CHANNELS   (flags 0/1)
//   sweep_fast_line LINE open_re open_im short_re short_im channel_re channel_im
std::string FormatFastCalibration(const FastCalibration& calibration);
// Reads those lines out of `text`, ignoring every other line (so files that
// hold only a stepped calibration read as an empty one).
bool ParseFastCalibration(const std::string& text, FastCalibration& calibration,
                          std::string& error);

// What one tone gave over the averaged periods.
struct ToneReading {
  Complex ratio{0.0, 0.0};   // averaged left/right, ordinary phasor terms
  double snrDb = 0.0;        // the weaker input's tone over the noise beside it
  double noiseDbfs = 0.0;    // the left input's noise per line, as a sine's peak in dBFS
  double uncertainty = 0.0;  // relative standard uncertainty of the ratio
};

// Accumulates the periods of a multitone: the complex ratio left/right at each
// tone line, and the power of both inputs at the tones and at the free lines.
class MultitoneAverage {
 public:
  void Reset(const MultitonePlan& plan);
  // One period of both inputs (plan.periodFrames samples each).
  void Add(const int16_t* left, const int16_t* right);
  int Periods() const { return periods_; }
  // The readings of every tone after the periods added.
  std::vector<ToneReading> Readings() const;

 private:
  MultitonePlan plan_;
  std::vector<std::vector<int>> beside_;  // per tone: indices of its nearest free lines
  int periods_ = 0;
  std::vector<Complex> ratioSum_;
  std::vector<double> toneLeft_, toneRight_;    // summed |line|^2 at each tone
  std::vector<double> noiseLeft_, noiseRight_;  // summed |line|^2 at each free line
  std::vector<Complex> rightLines_;  // the right input's tone lines of the period in hand
  std::vector<double> re_, im_;
};

}  // namespace sweep
