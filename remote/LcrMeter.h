#pragma once
// The meter as a benchtop LCR meter answers over SCPI: the command set of the
// remote interface, run on the meter's thread against the main window's
// logic, its precision reading and its sweeps.
//
// Readings. A spot measurement averages the precision reading's impedance
// (its channel correction, reference and open/short compensation; the
// compensation switched by CORR:OPEN:STAT and CORR:SHOR:STAT) over the
// aperture's buffers at the test frequency: the tone is retuned to FREQ first
// when it plays another one, and the buffers recorded meanwhile pass. Below
// kSpotMinHz the meter's own analysis cannot find the tone's line, and the
// point is measured as a one-point sweep instead. A list sweep (DISP:PAGE
// LIST) is a sweep over LIST:FREQ's points; a point the sweep's own
// calibration does not cover is compensated with the precision calibration.
// FUNC:IMP only chooses which two quantities of the impedance FETC? answers.
//
// Commands run one at a time in the order they arrived, whoever sent them. A
// command that waits (FETC? while a measurement runs, *OPC? and *WAI while an
// operation is pending, *TRG, which triggers and answers the result) holds
// back the ones after it; the meter itself goes on measuring, and a wait ends
// when the sound card stops or the meter does not measure for 400 buffers
// (a calibration at the window, say).

#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/FormEvents.h"
#include "engine/precision/PrecisionMeter.h"
#include "remote/Scpi.h"

class TMainForm;

namespace sweepctl {
class Controller;
}

namespace remote {

using Complex = std::complex<double>;

// The lowest frequency a spot measurement reads from the precision reading.
inline constexpr int kSpotMinHz = 100;
// VOLT: the output volume as a fraction of full scale, full scale read as this
// many volts. A level set stays (the meter's level search leaves it alone)
// until AMPL:ALC ON hands it back to the level search, or *RST.
inline constexpr double kFullScaleVolts = 1.0;

// The measurement functions of FUNC:IMP, in the meter's spelling.
enum class Function {
  kCPD,
  kCPQ,
  kCPG,
  kCPRP,
  kCSD,
  kCSQ,
  kCSRS,
  kLPD,
  kLPQ,
  kLPG,
  kLPRP,
  kLSD,
  kLSQ,
  kLSRS,
  kRX,
  kZTD,
  kZTR,
  kGB,
  kYTD,
  kYTR
};
const char* FunctionName(Function f);
bool ParseFunction(const std::string& text, Function& f);
// The two values (A, B) `f` gives for the impedance `z` at `hz`: C or L in
// the series or parallel circuit with D, Q, G (parallel conductance), Rp or
// Rs; R and X; |Z| and its angle; G and B; |Y| and its angle (degrees or radians).
void FunctionValues(Function f, Complex z, double hz, double& a, double& b);

// FETC?'s status of a point.
inline constexpr int kStatusNoData = -1;
inline constexpr int kStatusNormal = 0;
inline constexpr int kStatusOverload = 1;

class LcrMeter : private mainwindow::TFormListener {
 public:
  using Reply = std::function<void(uint64_t client, const std::string& answer)>;

  // `version` is *IDN?'s last field. Answers (one line each, with its LF)
  // go to `reply`.
  LcrMeter(TMainForm& form, sweepctl::Controller& sweeps, std::string version, Reply reply);
  ~LcrMeter() override;
  LcrMeter(const LcrMeter&) = delete;
  LcrMeter& operator=(const LcrMeter&) = delete;

  // A line from `client`: queued, and run as far as it can be. While a
  // command waits, a client's lines queue behind it up to kMaxWaitingBytes;
  // a line past that is not kept (-363 in the error queue), so a client that
  // sends without waiting for its answers cannot make the meter's memory grow.
  void Line(uint64_t client, const std::string& line);
  static constexpr size_t kMaxWaitingBytes = 1024 * 1024;
  // The client went away: its commands not yet run are dropped, and so is
  // what it still had to be answered.
  void Gone(uint64_t client);
  // An error of the interface itself (a dropped client) for the error queue.
  void Error(int code, const std::string& detail);

  bool Waiting() const { return !lines_.empty(); }

 private:
  struct PendingLine {
    uint64_t client = 0;
    size_t bytes = 0;  // the line's length, counted against kMaxWaitingBytes
    std::vector<scpi::Command> commands;
    size_t next = 0;
    bool started = false;  // the command at `next` has begun (it waits now)
    uint64_t waitFor = 0;  // the measurement it waits for
    std::string answers;
  };
  enum class Step { kDone, kWait, kStop };
  enum class Source { kInternal, kBus, kExternal, kHold };
  struct PointResult {
    double hz = 0.0;
    Complex z{0.0, 0.0};
    int status = kStatusNoData;
    // For the uncertainty: a spot's averaged ratio and its scatter, with the
    // calibration it was compensated with (hasMeasured), or a list point's
    // uncertainty of |Z| in percent.
    bool hasMeasured = false;
    precision::MeasuredValue measured;
    double magnitudeUncertainty = std::numeric_limits<double>::quiet_NaN();
  };
  // FETC:UNC?'s answer: the expanded uncertainty (k = 2) of A of each point, in percent.
  std::string UncertaintyText() const;

  void OnPrecision() override;
  void OnBufferHandled() override;
  void OnCaptureEvent(const std::string& event) override;

  void Pump();
  Step Execute(const scpi::Command& c, PendingLine& line);
  Step ExecuteSet(int id, const scpi::Command& c);
  Step Answer(PendingLine& line, const std::string& text);
  std::string FetchText() const;

  // The measurement.
  bool Ready() const;  // the meter measures: no calibration, run or sweep of others
  void Reset();
  void ApplyLevel();
  void Invalidate();  // a setting changed: the result is stale, a running one starts again
  void Trigger(bool asked = false);  // starts a measurement now (asked: by a trigger command)
  void Arm();  // waits for a trigger (starts at once with the internal source)
  bool Running() const { return running_; }
  bool OperationPending() const;
  void Advance();  // after each buffer and reading
  void StartSweep();
  void StopSweep();
  void Complete(std::vector<PointResult> results);
  void Abort(const std::string& why);
  int BuffersPerReading() const;
  int Frequency() const;

  TMainForm& form_;
  sweepctl::Controller& sweeps_;
  std::string version_;
  Reply reply_;
  scpi::CommandTable table_;
  scpi::ErrorQueue errors_;
  std::deque<PendingLine> lines_;
  bool pumping_ = false;
  int eventEnable_ = 0, serviceEnable_ = 0;
  bool operationCompleteAsked_ = false;

  // Settings.
  Function function_ = Function::kCPD;
  int frequency_ = 0;  // 0: the test frequency of the meter's mode
  int aperture_ = 1;   // 0 short, 1 medium, 2 long
  int averages_ = 1;
  Source source_ = Source::kInternal;
  bool continuous_ = true;
  bool listPage_ = false;
  std::string page_ = "MEAS";
  bool listSequential_ = true;
  std::vector<int> list_;
  bool openOn_ = true, shortOn_ = true;
  bool autoRange_ = true;
  bool displayOn_ = true;
  bool alc_ = false;
  int volume_ = 0;  // percent set by VOLT; 0: none

  // The measurement's state.
  bool armed_ = false;
  bool running_ = false;
  bool sweeping_ = false;  // a list (or a low spot) runs as a sweep
  bool sweepStarted_ = false;
  bool correcting_ = false;  // a correction run of the precision reading
  bool correctionStarted_ = false;
  precision::RunKind correction_{};
  int settle_ = 0;
  int collected_ = 0;
  Complex sum_{0.0, 0.0};
  Complex ratioSum_{0.0, 0.0};  // the same buffers' ratios left/right, for the uncertainty
  double ratioSquaresRe_ = 0.0, ratioSquaresIm_ = 0.0;  // and the sums of their parts' squares
  bool overload_ = false;
  precision::Calibration resultCalibration_;  // what the spot's result was compensated with
  int64_t waitedBuffers_ = 0;
  uint64_t started_ = 0;    // serial of the running (or last) measurement
  uint64_t completed_ = 0;  // serial of the last completed one
  bool resultValid_ = false;
  bool resultList_ = false;
  std::vector<PointResult> result_;
  int sweepListener_ = -1;

  // Last, so it goes first.
  mainwindow::TFormSubscription listening_;
};

}  // namespace remote
