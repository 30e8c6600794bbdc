#pragma once
// Impedance against frequency: the points of a sweep, the level rule at each
// point, the spectrum line of each tone, the sweep's own open/short/channel
// calibration and the table a sweep is saved as.
//
// A sweep measures each point the way the meter measures its two test tones:
// the Blackman-windowed transform of both inputs, the line of largest drive
// (right-channel) magnitude near the tone, and the impedance from the ratio of
// the two inputs' lines at that line. The meter's analysis never centres its
// search below line 30 (about 81 Hz), which is right for its 980 Hz and
// 11025 Hz tones but would miss a 20 Hz tone entirely; a sweep searches the 41
// lines around the tone's own line, wherever that is.
//
// What is averaged is the complex ratio left/right of each buffer: the
// impedance is a non-linear function of it, and averaging the ratio keeps the
// noise of a buffer from biasing the result.

#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sweep {

using Complex = std::complex<double>;

inline constexpr int kMinHz = 20;  // the tone generator's range
inline constexpr int kMaxHz = 20000;
inline constexpr int kDefaultFromHz = 20;
inline constexpr int kDefaultToHz = 20000;
inline constexpr int kDefaultPoints = 61;
inline constexpr int kMaxPoints = 1000;
inline constexpr int kDefaultAverages = 2;

// Log-spaced integer frequencies from `fromHz` to `toHz` inclusive. Points that
// round to the same integer as the one before are dropped, so a narrow span
// with many points has fewer points than asked for, never a point twice.
// FROM TO POINTS of a sweep within kMinHz..kMaxHz, FROM below TO, 2 to
// kMaxPoints points; false with the reason otherwise.
bool CheckSpan(int fromHz, int toHz, int points, std::string& error);
bool LogPoints(int fromHz, int toHz, int count, std::vector<int>& out, std::string& error);

// Mains hum: the harmonics of 50 Hz and of 60 Hz up to the top of the band lie
// on lines of their own, and a point on or beside one reads the hum as part of
// its tone (coherently: averaging does not take it out). A sweep measures each
// point at the integer frequency nearest to it, within kMinHz..kMaxHz, that
// lies more than kMainsMarginLines transform lines from every k*50 and k*60 Hz
// (the higher one of two at the same distance). The Blackman window's main
// lobe is 3 lines either side of a line; the fourth line keeps out of it the
// half line by which the analysed line can lie from the tone and a drifting
// mains (the k-th harmonic of a mains 0.05 Hz off moves k*0.05 Hz: up to the
// 20th harmonic within half a line). What stays is the window's side lobes,
// 58 dB and more below the hum.
inline constexpr double kMainsMarginLines = 4.0;
// True when `hz` keeps that margin from every harmonic of 50 and 60 Hz.
bool ClearOfMains(int hz, double binWidth);
// The frequency a point at `hz` is measured at: `hz` itself when clear.
int ClearOfMainsHz(int hz, double binWidth);
// The points measured for `requested`, in their order; a point that moves onto
// the one before it is measured once.
std::vector<int> MeasuredPoints(const std::vector<int>& requested, double binWidth);
// The meter's line width: 44100 frames a second, 16384 frames a buffer.
inline constexpr double kMeterBinWidth = 44100.0 / 16384.0;

// The line of largest magnitude of the drive channel within 20 lines of the
// tone's line (hz / binWidth truncated), clamped to lines 1 .. lines - 1.
// Ties go to the tone's own line, then to the lowest line.
int BestLine(const double* re, const double* im, int lines, double hz, double binWidth);

// The level rule of the meter's level search, applied at one point: a drive
// peak inside 40 %..80 % of full scale is accepted; outside it the volume is
// moved so that the peak lands on the 60 % target (the drive is proportional to
// the volume), within 1..100 %.
struct LevelJudgement {
  bool accepted = false;
  int volume = 0;        // the volume to use next (unchanged when accepted)
  bool clipped = false;  // the peak reached full scale
  bool tooLow = false;   // below the band at 100 %: the point cannot be driven harder
  bool tooHigh = false;  // above the band at 1 %
};
LevelJudgement JudgeLevel(int peakRight, int volume);

enum Flag : unsigned {
  kFlagClipped = 1u << 0,       // a buffer of the point reached full scale
  kFlagTooLow = 1u << 1,        // the drive stayed below the band at full volume
  kFlagTooHigh = 1u << 2,       // the drive stayed above the band at the lowest volume
  kFlagUncalibrated = 1u << 3,  // no open/short calibration at this point
  kFlagRepeated = 1u << 4,      // measured again from the start: the capture failed during it
  kFlagNoisy = 1u << 5,         // a multitone's line not far enough above the noise beside it
  kFlagHum = 1u << 6,           // hum on the point's line spoils it and cannot be taken out
};
// "ok", or the flags joined by '+': "clipped+uncalibrated".
std::string FlagText(unsigned flags);

// What lies on a point's line with the drive off, measured by the short
// calibration after each point (SweepRunner.h): the mean phasor of each input
// at the line, in the transform's units, and the level of what stands out of
// the noise there (rms over the buffers, 0 when the line's power is below
// kHumDetect times the noise of the lines around it).
struct Hum {
  bool known = false;
  Complex left{0.0, 0.0}, right{0.0, 0.0};
  double levelLeft = 0.0, levelRight = 0.0;
  // The buffers' phasors agreed (each channel's mean holds at least
  // kHumCoherence of its power): the hum is locked to the buffers and its
  // phasor can be taken out of every buffer. Mains hum never is.
  bool coherent = false;
};
inline constexpr double kHumDetect = 4.0;
inline constexpr double kHumCoherence = 0.9;
// The hum's bound on a point's relative error above which it is taken out
// (coherent) or the point marked `hum`: a tenth of the sweep's 0.2 %.
inline constexpr double kHumShare = 2e-4;
// The bound: with the drive line r, the left line l and the hum levels hl,
// hr, Z = ref l / (r - l) moves by at most (hl |r| + hr |l|) / (|l| |r - l|).
double HumShare(double levelLeft, double levelRight, double left, double right, double current);
// The noise power of one line around `line`: the median power of the lines 6
// to 20 away on either side (clear of a line's main lobe, and of a few hum
// lines among them) over ln 2, the median of an exponential distribution.
double LineNoisePower(const double* re, const double* im, int lines, int line);

// The sweep's calibration: at every point of its table the open leads'
// admittance, the shorted leads' impedance and the channels' ratio left/right,
// each measured by a sweep of its own over the same points, and with the
// short the hum on each point's line.
struct Calibration {
  std::vector<int> points;
  bool hasOpen = false, hasShort = false, hasChannels = false;
  std::vector<Complex> openAdmittance;  // siemens
  std::vector<Complex> shortImpedance;  // ohm
  std::vector<Complex> channelRatio;    // left/right with the reference bridged
  std::vector<Hum> hum;                 // each point's known or not
  // The standard errors of those (complex, |x - mean| over the point's
  // buffers), for the points' uncertainty; measured by this run of the
  // program (a table read from the file has none: 0).
  std::vector<double> openSem, shortSem, channelSem;

  // The index of `hz` in the table, or -1.
  int IndexOf(int hz) const;
  // Starts a new table when `newPoints` differ from the present ones.
  void UsePoints(const std::vector<int>& newPoints);
  bool Empty() const { return !hasOpen && !hasShort && !hasChannels; }
};

// One measured point.
struct Point {
  double hz = 0.0;      // a whole number for a stepped sweep, a transform line's for a multitone
  Complex z{0.0, 0.0};  // ohm, compensated where the calibration allows
  unsigned flags = 0;
  int volume = 0;       // the output volume it was measured at, percent
  int requestedHz = 0;  // the point asked for, when it was moved clear of the mains (else 0)
  // The expanded uncertainty (k = 2) of |z|, percent: the scatter of the
  // point's buffers, its calibration's scatter, the quantisation and the
  // reference's tolerance. Not a finite number: none (fewer than two buffers).
  double uncertaintyPercent = std::numeric_limits<double>::quiet_NaN();
};

// The quantities of a point's impedance.
struct Derived {
  double abs = 0.0, thetaDegrees = 0.0, rs = 0.0, xs = 0.0;
  double ls = 0.0, cs = 0.0;  // the one that applies by the sign of Xs; the other is 0
  bool inductive = false;
  double d = 0.0, q = 0.0;
};
Derived Describe(const Point& point);

// The impedance of a point from its averaged ratio left/right: the channel
// ratio divided out, the reference applied, then the open/short compensation.
Complex PointImpedance(Complex ratio, Complex channelRatio, double referenceOhms, Complex shortZ,
                       Complex openY, bool compensate);

// The saved sweep, C locale:
//   f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag,
//   uncertainty_percent
// then one row a point and nothing else, so that a CSV reader takes it without
// options. ls_henry is empty for a capacitive point and cs_farad for an
// inductive one; uncertainty_percent is the expanded uncertainty of |z|
// (empty when none).
std::string FormatTable(const std::vector<Point>& points);
// Reads a saved sweep back (its points). "# " lines are skipped wherever they
// stand: tables saved before the parameters had a file of their own carry
// them after the header. A table without the uncertainty column (as older
// sweeps were saved) reads as well.
bool ParseTable(const std::string& text, std::vector<Point>& points, std::string& error);

// The parameters found from a sweep (such as the loudspeaker's), saved beside
// its table in ParametersPath(table): a "#" line naming the table's file, then
// one "name = value" line each, in their order.
std::string FormatParameters(const std::vector<std::pair<std::string, std::string>>& notes,
                             const std::string& tableName);
// The points of `requested` measured elsewhere (ClearOfMainsHz), as the
// value of the parameter moved_hz: "50 to 39, 1000 to 989 (clear of the mains
// harmonics)"; empty when none moved.
std::string MovedPoints(const std::vector<int>& requested, double binWidth);
// "FILE.params" for the table FILE.
std::string ParametersPath(const std::string& tablePath);

// The calibration as lines of a person-readable table:
//   sweep_calibration POINTS OPEN SHORT CHANNELS   (flags 0/1)
//   sweep_point HZ open_re open_im short_re short_im channel_re channel_im
//   sweep_hum HZ left_re left_im right_re right_im level_left level_right COHERENT  (0/1)
std::string FormatCalibration(const Calibration& calibration);
// Reads the lines written by FormatCalibration out of `text`, ignoring every
// other line. Absent lines leave `calibration` empty.
bool ParseCalibration(const std::string& text, Calibration& calibration, std::string& error);

// 17 significant digits in the C locale, whatever the user's locale.
std::string FormatNumber(double value);
// A point's frequency: a whole one as an integer ("1000"), a line's in full.
std::string FormatHz(double hz);

}  // namespace sweep
