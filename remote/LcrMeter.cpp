/*
 * Runs the commands of remote clients as an LCR meter would, on top of the form's own measurement.
 * Lines are parsed on arrival and queued; Pump works on the front one, and a command that has to
 * wait is tried again when a measurement or correction ends. Trigger starts a measurement, which
 * either averages the buffers OnPrecision sees or is handed to the sweep controller, and Advance
 * moves it on with every buffer. Complete and Abort end it, then pump the queue again. The
 * counters started_ and completed_ tell a waiting command whether its own measurement is over. A
 * setting that changes what is measured goes through Invalidate, which drops the result and begins
 * again.
 */
#include "remote/LcrMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "app/MainUnit.h"
#include "app/SweepController.h"
#include "engine/MeasurementState.h"
#include "engine/precision/Precision.h"
#include "engine/precision/Uncertainty.h"
#include "remote/LcrCommands.h"

namespace remote {

namespace {

// The one name serves both ways: FunctionName answers with it and ParseFunction matches a
// parameter against it.
struct FunctionEntry {
  Function function;
  const char* name;
};
// Searched from the top by both lookups. A function without a row here could not be set by name
// and would be answered as CPD.
constexpr FunctionEntry kFunctions[] = {
    {Function::kCPD, "CPD"},   {Function::kCPQ, "CPQ"},   {Function::kCPG, "CPG"},
    {Function::kCPRP, "CPRP"}, {Function::kCSD, "CSD"},   {Function::kCSQ, "CSQ"},
    {Function::kCSRS, "CSRS"}, {Function::kLPD, "LPD"},   {Function::kLPQ, "LPQ"},
    {Function::kLPG, "LPG"},   {Function::kLPRP, "LPRP"}, {Function::kLSD, "LSD"},
    {Function::kLSQ, "LSQ"},   {Function::kLSRS, "LSRS"}, {Function::kRX, "RX"},
    {Function::kZTD, "ZTD"},   {Function::kZTR, "ZTR"},   {Function::kGB, "GB"},
    {Function::kYTD, "YTD"},   {Function::kYTR, "YTR"},
};

// The display pages of the meter; LIST shows the list sweep.
constexpr const char* kPages[] = {"MEASurement", "BNUMber", "BCOunt",  "LIST",    "MSETup",
                                  "CSETup",      "LTABle",  "LSETup",  "CATalog", "SYSTem",
                                  "SELF",        "MLARge",  "SCONfig", "SERVice"};

// Buffers averaged per reading: short, medium, long aperture.
constexpr int kApertureBuffers[] = {1, 2, 4};
// Indexed by aperture_ like kApertureBuffers, so the two arrays and the matching in ExecuteSet
// must keep the same order: 0 short, 1 medium, 2 long.
constexpr const char* kApertureNames[] = {"SHOR", "MED", "LONG"};

// Buffers a measurement waits for the meter to measure (a calibration of the
// user's, a sweep of the sweep window) before it gives up.
constexpr int64_t kMaxStartWait = 400;

// Takes a whole number of hertz within the sweep's limits. On failure hz keeps its value and error
// says why, which the callers use to choose the detail text.
bool ParseFrequency(const std::string& text, int& hz, int& error) {
  double value = 0.0;
  if (!scpi::ParseNumber(text, "HZ", value, error)) return false;
  const double rounded = std::round(value);
  // The tolerance lets through what decimal notation leaves over: at 1000 Hz it is 0.001, so
  // 1000.0005 counts as 1000 while 1000.5 is refused. The limits are tested on the rounded value.
  if (std::fabs(value - rounded) > 1e-6 * std::max(1.0, std::fabs(value)) ||
      rounded < sweep::kMinHz || rounded > sweep::kMaxHz) {
    error = scpi::kDataOutOfRange;
    return false;
  }
  hz = static_cast<int>(rounded);
  return true;
}

}  // namespace

const char* FunctionName(Function f) {
  for (const FunctionEntry& e : kFunctions) {
    if (e.function == f) return e.name;
  }
  return "CPD";
}

// Leaves f untouched when no name matches, so the caller must look at the return value before
// using it.
bool ParseFunction(const std::string& text, Function& f) {
  for (const FunctionEntry& e : kFunctions) {
    if (scpi::MatchMnemonic(text, e.name)) {
      f = e.function;
      return true;
    }
  }
  return false;
}

void FunctionValues(Function f, Complex z, double hz, double& a, double& b) {
  const double w = 2.0 * std::numbers::pi * hz;
  const double r = z.real(), x = z.imag();
  const Complex y = 1.0 / z;
  const double g = y.real(), susceptance = y.imag();
  // The magnitude of x keeps the signs of d and q the same for a coil and a capacitor.
  const double d = r / std::fabs(x);
  const double q = std::fabs(x) / r;
  // The signs make a capacitance positive for negative x and an inductance positive for positive
  // x. A coil read as a capacitor therefore shows a negative value, and the other way round.
  const double cs = -1.0 / (w * x), ls = x / w;
  // The parallel values come from the admittance, not from z. For z = 100 - j100, y is 0.005 +
  // j0.005: rp is 200 where the series r is 100, and cp is half of cs.
  const double cp = susceptance / w, lp = -1.0 / (w * susceptance);
  const double rp = 1.0 / g;
  const double degrees = 180.0 / std::numbers::pi;
  switch (f) {
    case Function::kCPD:
      a = cp, b = d;
      break;
    case Function::kCPQ:
      a = cp, b = q;
      break;
    case Function::kCPG:
      a = cp, b = g;
      break;
    case Function::kCPRP:
      a = cp, b = rp;
      break;
    case Function::kCSD:
      a = cs, b = d;
      break;
    case Function::kCSQ:
      a = cs, b = q;
      break;
    case Function::kCSRS:
      a = cs, b = r;
      break;
    case Function::kLPD:
      a = lp, b = d;
      break;
    case Function::kLPQ:
      a = lp, b = q;
      break;
    case Function::kLPG:
      a = lp, b = g;
      break;
    case Function::kLPRP:
      a = lp, b = rp;
      break;
    case Function::kLSD:
      a = ls, b = d;
      break;
    case Function::kLSQ:
      a = ls, b = q;
      break;
    case Function::kLSRS:
      a = ls, b = r;
      break;
    case Function::kRX:
      a = r, b = x;
      break;
    case Function::kZTD:
      a = std::abs(z), b = std::arg(z) * degrees;
      break;
    case Function::kZTR:
      a = std::abs(z), b = std::arg(z);
      break;
    case Function::kGB:
      a = g, b = susceptance;
      break;
    case Function::kYTD:
      a = std::abs(y), b = std::arg(y) * degrees;
      break;
    case Function::kYTR:
      a = std::abs(y), b = std::arg(y);
      break;
  }
}

LcrMeter::LcrMeter(TMainForm& form, sweepctl::Controller& sweeps, std::string version, Reply reply)
    : form_(form),
      sweeps_(sweeps),
      version_(std::move(version)),
      reply_(std::move(reply)),
      table_(LcrCommands()) {
  // Ends in Arm with the internal trigger set, so the meter begins measuring on its own from
  // construction.
  Reset();
  // The controller also runs sweeps that are not ours; the two flags let through just the end of
  // one this meter started.
  sweepListener_ = sweeps_.Listen([this] {
    if (sweeping_ && sweepStarted_ && !sweeps_.Running()) Advance();
  });
  listening_ = form_.Subscribe(*this);
}

// The listener holds a pointer to this object, so it has to go before the object does. Clearing
// LevelHeld ends the hold this meter put on the form's level.
LcrMeter::~LcrMeter() {
  form_.State().LevelHeld = 0;
  sweeps_.Unlisten(sweepListener_);
}

void LcrMeter::ApplyLevel() {
  TMeasurementState& s = form_.State();
  // With ALC the meter's level search keeps the drive in its band; without
  // it the level set stays, whatever the drive.
  s.LevelHeld = volume_ > 0 && !alc_ ? 1 : 0;
  // The tone's volume stays where it is here, and volume_ is kept, so switching ALC off later
  // brings the set level back.
  if (s.LevelHeld == 0) return;
  TToneGen& tone = form_.ToneGen();
  if (tone.LeftVolume() != volume_) {
    tone.SetLeftVolume(static_cast<int16_t>(volume_));
    tone.PresetVolume();
    // Buffers taken at the old level must not be averaged with those at the new one. An unchanged
    // volume does not come here and keeps the result.
    Invalidate();
  }
}

void LcrMeter::Reset() {
  // Goes before the flags are cleared below, because StopSweep tells by them whether the running
  // sweep is this meter's.
  StopSweep();
  function_ = Function::kCPD;
  // Zero stands for no remote frequency, and Frequency() then follows the form. In the same way a
  // volume_ of zero stands for no remote level.
  frequency_ = 0;
  aperture_ = 1;
  averages_ = 1;
  source_ = Source::kInternal;
  continuous_ = true;
  listPage_ = false;
  page_ = "MEAS";
  listSequential_ = true;
  list_.clear();
  openOn_ = shortOn_ = true;
  autoRange_ = true;
  displayOn_ = true;
  alc_ = false;
  volume_ = 0;
  // The error queue, the event and service masks and a correction in progress are left as they
  // are; *CLS clears the errors.
  form_.State().LevelHeld = 0;
  running_ = sweeping_ = sweepStarted_ = false;
  resultValid_ = false;
  result_.clear();
  armed_ = false;
  Arm();
}

// ---- Commands ---------------------------------------------------------------

void LcrMeter::Line(uint64_t client, const std::string& line) {
  // Counts the line being run as well, since it stays at the front of the queue until its last
  // command is done.
  size_t waiting = 0;
  for (const PendingLine& l : lines_) {
    if (l.client == client) waiting += l.bytes;
  }
  // With nothing queued a line is taken whatever its size, so one long line can still run.
  // Otherwise the limit is for each client, over the bytes of its lines not yet finished.
  if (!lines_.empty() && waiting + line.size() > kMaxWaitingBytes) {
    errors_.Push(scpi::kInputBufferOverrun, "more than " + std::to_string(kMaxWaitingBytes / 1024) +
                                                " KiB of commands waiting");
    return;
  }
  PendingLine pending;
  pending.client = client;
  pending.bytes = line.size();
  // Errors found in parsing travel with their command and are reported when Execute reaches it, so
  // they enter the queue in the order of the commands.
  pending.commands = scpi::ParseLine(line, table_);
  lines_.push_back(std::move(pending));
  Pump();
}

void LcrMeter::Gone(uint64_t client) {
  // The line being run (if it is the client's) finishes, unanswered: a
  // command that changed a setting has changed it.
  for (size_t i = lines_.empty() ? 0 : 1; i < lines_.size();) {
    if (lines_[i].client == client) {
      // The next line moves into this place, so the index stays.
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void LcrMeter::Error(int code, const std::string& detail) {
  errors_.Push(code, detail);
}

// Runs lines strictly in order of arrival, across clients: while the front line waits, those
// behind it wait too. Whatever may end a wait has to call this again, as Complete, Abort and the
// end of a correction do.
void LcrMeter::Pump() {
  if (pumping_) return;  // a command's own effects come back here
  pumping_ = true;
  while (!lines_.empty()) {
    PendingLine& line = lines_.front();
    bool waiting = false;
    while (line.next < line.commands.size()) {
      const Step step = Execute(line.commands[line.next], line);
      if (step == Step::kWait) {
        // Tells Execute, when it sees the same command again, that the command has already begun,
        // so that *TRG does not trigger twice.
        line.started = true;
        waiting = true;
        break;
      }
      line.started = false;
      line.waitFor = 0;
      // The rest of the line is dropped, but the answers gathered before it are still sent below.
      if (step == Step::kStop) break;
      ++line.next;
    }
    if (waiting) break;
    // A line's answers go out together, joined by semicolons and ended by one newline. A line
    // without queries sends nothing.
    if (!line.answers.empty()) reply_(line.client, line.answers + "\n");
    lines_.pop_front();
  }
  pumping_ = false;
  // Settles an earlier *OPC that found an operation still pending. It stands after the loop so
  // that commands just run, which may have started another operation, count too.
  if (operationCompleteAsked_ && !OperationPending()) {
    errors_.SetOperationComplete();
    operationCompleteAsked_ = false;
  }
}

LcrMeter::Step LcrMeter::Answer(PendingLine& line, const std::string& text) {
  if (!line.answers.empty()) line.answers += ";";
  line.answers += text;
  return Step::kDone;
}

// Gives a, b and status for each point, and a fourth field for list results: a single reading has
// three fields, a list of two points has eight.
std::string LcrMeter::FetchText() const {
  if (!resultValid_ || result_.empty()) {
    return scpi::FormatNumber(9.9e37) + "," + scpi::FormatNumber(9.9e37) + ",-1";
  }
  std::string out;
  for (const PointResult& p : result_) {
    // These stay as the answer for a point without data, so the number of fields does not depend
    // on what was measured.
    double a = 9.9e37, b = 9.9e37;
    if (p.status != kStatusNoData) FunctionValues(function_, p.z, p.hz, a, b);
    if (!out.empty()) out += ",";
    // A negative status brings its own minus sign, so just the others need a plus: 0 becomes +0
    // and -1 stays -1.
    out += scpi::FormatNumber(a) + "," + scpi::FormatNumber(b) + "," + (p.status < 0 ? "" : "+") +
           std::to_string(p.status);
    if (resultList_) out += ",+0";  // the comparator's verdict: not used
  }
  return out;
}

// Answers one percentage for each point, in FetchText's order, for the function's first value.
// Where none is known the NaN ends up as 9.9e37.
std::string LcrMeter::UncertaintyText() const {
  if (!resultValid_ || result_.empty()) return scpi::FormatNumber(9.9e37);
  std::string out;
  for (const PointResult& p : result_) {
    double percent = std::numeric_limits<double>::quiet_NaN();
    if (p.status == kStatusNoData) {
      // nothing measured
    } else if (p.hasMeasured) {
      // Set for averaged buffers but not for sweep points. The lambda repeats the path from
      // impedance to first value, so the uncertainty follows the function chosen now, while the
      // calibration is the one kept with the result.
      const Function f = function_;
      const double hz = p.hz;
      percent = precision::ExpandedUncertaintyPercent(p.measured, resultCalibration_, hz,
                                                      [f, hz](Complex z) {
                                                        double a = 0.0, b = 0.0;
                                                        FunctionValues(f, z, hz, a, b);
                                                        return a;
                                                      });
    } else if (function_ == Function::kZTD || function_ == Function::kZTR) {
      percent = p.magnitudeUncertainty;  // a list point's, which is of |Z|
    }
    if (!out.empty()) out += ",";
    out += scpi::FormatNumber(std::isfinite(percent) ? percent : 9.9e37);
  }
  return out;
}

// May be called many times for one command, once for each Pump while it waits, so what comes
// before a kWait must not act twice. A parsing error stops the line; an error from ExecuteSet lets
// it go on.
LcrMeter::Step LcrMeter::Execute(const scpi::Command& c, PendingLine& line) {
  if (c.error != scpi::kNoError) {
    errors_.Push(c.error, c.detail);
    return Step::kStop;
  }
  // The parser gives a row of the table; the cases below are by id.
  const int id = table_.Spec(c.command).id;
  if (id == kTrg) {
    // Triggers (or, while a measurement runs, waits for it) and answers its result.
    if (!line.started) {
      if (!running_) Trigger(true);
      // Remembers the number of the measurement to wait for. If number 7 runs, completed_ is 6 and
      // the command waits until it reaches 7. When Trigger refused for want of a list, nothing
      // runs and the answer comes at once.
      line.waitFor = started_;
    }
    // Testing running_ alone would not do: in continuous mode Complete starts number 8 before it
    // pumps, so the meter is running again although number 7 is done.
    if (running_ && completed_ < line.waitFor) return Step::kWait;
    return Answer(line, FetchText());
  }
  if (!c.query) return ExecuteSet(id, c);
  switch (id) {
    case kIdn:
      return Answer(line, "Zintra,Sound card LCR meter,0," + version_);
    case kOpc:
      if (OperationPending()) return Step::kWait;
      return Answer(line, "1");
    case kEsr:
      return Answer(line, std::to_string(errors_.TakeEventStatus()));
    case kEse:
      return Answer(line, std::to_string(eventEnable_));
    case kSre:
      return Answer(line, std::to_string(serviceEnable_));
    case kStb: {
      // Bit 2 says that errors are queued, bit 5 that an enabled event is set, and bit 6 sums up
      // the others under the service mask. With one error queued and *SRE 4 the answer is 4 + 64 =
      // 68. Bit 6 is worked out last, so it cannot raise itself.
      int status = 0;
      if (errors_.Count() > 0) status |= 1 << 2;
      if ((errors_.EventStatus() & eventEnable_) != 0) status |= 1 << 5;
      if ((status & serviceEnable_) != 0) status |= 1 << 6;
      return Answer(line, std::to_string(status));
    }
    case kTst:
      return Answer(line, "0");
    case kSystErr:
      return Answer(line, errors_.Pop());
    case kSystErrCount:
      return Answer(line, std::to_string(errors_.Count()));
    case kSystVersion:
      return Answer(line, "1999.0");
    case kFunction:
      return Answer(line, FunctionName(function_));
    case kRangeAuto:
      return Answer(line, autoRange_ ? "1" : "0");
    case kFrequency:
      return Answer(line, scpi::FormatNumber(Frequency()));
    case kVoltage: {
      // The level set; before one is set (or with ALC on), the one in use.
      const int percent = volume_ > 0 && !alc_ ? volume_ : form_.ToneGen().LeftVolume();
      return Answer(line, scpi::FormatNumber(percent / 100.0 * kFullScaleVolts));
    }
    case kAlc:
      return Answer(line, alc_ ? "1" : "0");
    case kAperture:
      return Answer(line, std::string(kApertureNames[aperture_]) + "," + std::to_string(averages_));
    case kTriggerSource: {
      static constexpr const char* kNames[] = {"INT", "BUS", "EXT", "HOLD"};
      // The source's value is the index, so the names must stand in the order of the Source
      // enumeration.
      return Answer(line, kNames[static_cast<int>(source_)]);
    }
    case kInitContinuous:
      return Answer(line, continuous_ ? "1" : "0");
    case kFetch:
    case kFetchUncertainty:
      if (!line.started) {
        // The result of a measurement that runs; measuring on its own
        // (internal trigger, continuous), the latest one while it is valid.
        const bool free = source_ == Source::kInternal && continuous_;
        // Measuring freely with a valid result, the query answers from it at once although the
        // next measurement is under way. In the other cases it waits for the one now running.
        if (running_ && !(free && resultValid_)) {
          line.waitFor = started_;
          return Step::kWait;
        }
      } else if (running_ && completed_ < line.waitFor) {
        return Step::kWait;
      }
      // The error does not replace the answer: the client still gets its line, with 9.9e37 for the
      // values.
      if (!resultValid_) errors_.Push(scpi::kDataStale, "no measurement");
      // FETC:UNC? waits as FETC? does and answers of the same result.
      return Answer(line, id == kFetch ? FetchText() : UncertaintyText());
    case kFormat:
      return Answer(line, "ASC");
    case kPage:
      return Answer(line, page_);
    case kCorrOpenState:
      return Answer(line, openOn_ ? "1" : "0");
    case kCorrShortState:
      return Answer(line, shortOn_ ? "1" : "0");
    case kListFrequency: {
      std::string out;
      for (int hz : list_) out += (out.empty() ? "" : ",") + scpi::FormatNumber(hz);
      return Answer(line, out);
    }
    case kListMode:
      return Answer(line, listSequential_ ? "SEQ" : "STEP");
    case kDisplayEnable:
      return Answer(line, displayOn_ ? "1" : "0");
    case kBiasState:
      return Answer(line, "0");
    default:
      errors_.Push(scpi::kUndefinedHeader, {});
      return Step::kStop;
  }
}

// Carries out the form without a question mark. Settings store the new value before calling
// Invalidate, because that can start a measurement at once with whatever is set.
LcrMeter::Step LcrMeter::ExecuteSet(int id, const scpi::Command& c) {
  int error = scpi::kNoError;
  auto fail = [this](int code, const std::string& detail = {}) {
    errors_.Push(code, detail);
    return Step::kDone;  // an execution error: the line goes on
  };
  // Both branches give a temporary string, which the reference keeps alive for the whole call. A
  // command without parameters sees an empty one.
  const std::string& p = c.params.empty() ? std::string() : c.params[0];
  switch (id) {
    case kRst:
      Reset();
      return Step::kDone;
    case kCls:
      errors_.Clear();
      errors_.ClearEventStatus();
      return Step::kDone;
    case kOpc:
      if (OperationPending()) {
        operationCompleteAsked_ = true;
      } else {
        errors_.SetOperationComplete();
      }
      return Step::kDone;
    case kWai:
      return OperationPending() ? Step::kWait : Step::kDone;
    case kEse:
    case kSre: {
      double value = 0.0;
      if (!scpi::ParseNumber(p, {}, value, error)) return fail(error);
      // The range is tested before rounding: 254.6 becomes 255, while 255.4 is refused.
      if (value < 0 || value > 255) return fail(scpi::kDataOutOfRange);
      (id == kEse ? eventEnable_ : serviceEnable_) = static_cast<int>(std::lround(value));
      return Step::kDone;
    }
    case kFunction: {
      Function f;
      if (!ParseFunction(p, f)) return fail(scpi::kInvalidCharacterData, p);
      function_ = f;
      return Step::kDone;
    }
    case kRangeAuto: {
      bool on = true;
      if (!scpi::ParseBoolean(p, on, error)) return fail(error);
      autoRange_ = on;  // a sound card has one range: nothing else changes
      return Step::kDone;
    }
    case kFrequency: {
      int hz = 0;
      if (scpi::MatchMnemonic(p, "MINimum")) {
        hz = sweep::kMinHz;
      } else if (scpi::MatchMnemonic(p, "MAXimum")) {
        hz = sweep::kMaxHz;
      } else if (!ParseFrequency(p, hz, error)) {
        return fail(error, error == scpi::kDataOutOfRange ? "an integer of 20 Hz to 20 kHz" : "");
      }
      // Compares with the frequency in use, which may be the form's own. Asking for the same one
      // keeps the result, yet still stores it, so that it no longer follows the form's mode.
      if (hz != Frequency()) {
        frequency_ = hz;
        Invalidate();
      } else {
        frequency_ = hz;
      }
      return Step::kDone;
    }
    case kVoltage: {
      double volts = 0.0;
      if (scpi::MatchMnemonic(p, "MINimum")) {
        volts = 0.01 * kFullScaleVolts;
      } else if (scpi::MatchMnemonic(p, "MAXimum")) {
        volts = kFullScaleVolts;
      } else if (!scpi::ParseNumber(p, "V", volts, error)) {
        return fail(error);
      }
      // The level is kept in whole percent of full scale, so a query gives the rounded value back:
      // 0.504 of full scale is read as 0.5.
      const long percent = std::lround(volts / kFullScaleVolts * 100.0);
      if (volts < 0.0 || percent > 100) return fail(scpi::kDataOutOfRange, "0 to 1 V");
      // Zero percent is refused because a volume_ of zero means that no level is set.
      if (percent < 1) return fail(scpi::kDataOutOfRange, "0.01 to 1 V");
      volume_ = static_cast<int>(percent);
      ApplyLevel();
      return Step::kDone;
    }
    case kAlc: {
      bool on = false;
      if (!scpi::ParseBoolean(p, on, error)) return fail(error);
      alc_ = on;
      ApplyLevel();
      return Step::kDone;
    }
    case kAperture: {
      int kind = -1;
      for (int i = 0; i < 3; ++i) {
        if (scpi::MatchMnemonic(p, i == 0 ? "SHORt" : i == 1 ? "MEDium" : "LONG")) kind = i;
      }
      if (kind < 0) return fail(scpi::kInvalidCharacterData, p);
      // Without a second parameter the number of averages stays as it was.
      int count = averages_;
      if (c.params.size() > 1) {
        double value = 0.0;
        if (!scpi::ParseNumber(c.params[1], {}, value, error)) return fail(error);
        if (value < 1 || value > 256) return fail(scpi::kDataOutOfRange, "1 to 256");
        count = static_cast<int>(std::lround(value));
      }
      if (kind != aperture_ || count != averages_) {
        aperture_ = kind;
        averages_ = count;
        Invalidate();
      }
      return Step::kDone;
    }
    case kTriggerSource: {
      Source s;
      if (scpi::MatchMnemonic(p, "INTernal")) {
        s = Source::kInternal;
      } else if (scpi::MatchMnemonic(p, "BUS")) {
        s = Source::kBus;
      } else if (scpi::MatchMnemonic(p, "EXTernal")) {
        s = Source::kExternal;
      } else if (scpi::MatchMnemonic(p, "HOLD")) {
        s = Source::kHold;
      } else {
        return fail(scpi::kInvalidCharacterData, p);
      }
      if (s != Source::kInternal && source_ == Source::kInternal && running_) {
        // Measuring on its own stops: the next measurement waits for a trigger.
        StopSweep();
        running_ = false;
        // The unfinished measurement is dropped, while the last complete result can still be
        // fetched. In continuous mode the meter stays armed, so a return to the internal source
        // starts it again.
        armed_ = continuous_;
      }
      source_ = s;
      if (source_ == Source::kInternal && armed_ && !running_) Trigger();
      return Step::kDone;
    }
    case kTriggerImmediate:
      // Whatever the source, as the meter's front-panel trigger does; one
      // that comes while a measurement runs is ignored.
      if (running_) return fail(scpi::kTriggerIgnored, "a measurement runs");
      Trigger(true);
      return Step::kDone;
    case kInitImmediate:
      Arm();
      return Step::kDone;
    case kInitContinuous: {
      bool on = false;
      if (!scpi::ParseBoolean(p, on, error)) return fail(error);
      continuous_ = on;
      if (on) Arm();
      return Step::kDone;
    }
    case kAbort:
      StopSweep();
      running_ = sweeping_ = sweepStarted_ = false;
      armed_ = false;
      if (continuous_) Arm();
      return Step::kDone;
    case kFormat:
      if (!scpi::MatchMnemonic(p, "ASCii")) return fail(scpi::kIllegalParameterValue, "ASCII only");
      return Step::kDone;
    case kPage: {
      for (const char* page : kPages) {
        if (scpi::MatchMnemonic(p, page)) {
          std::string shortForm;
          for (const char* q = page; *q != '\0'; ++q) {
            // The capitals of the page's name are its short form: BNUMber is stored and answered
            // as BNUM.
            if (*q >= 'A' && *q <= 'Z') shortForm.push_back(*q);
          }
          page_ = shortForm;
          const bool list = page_ == "LIST";
          // Just entering or leaving LIST changes what is measured; a change between other pages
          // leaves the result alone.
          if (list != listPage_) {
            listPage_ = list;
            Invalidate();
          }
          return Step::kDone;
        }
      }
      return fail(scpi::kInvalidCharacterData, p);
    }
    case kCorrOpenState:
    case kCorrShortState: {
      bool on = false;
      if (!scpi::ParseBoolean(p, on, error)) return fail(error);
      bool& state = id == kCorrOpenState ? openOn_ : shortOn_;
      if (state != on) {
        state = on;
        // Compensation is applied while the buffers are gathered and cannot be taken out of a
        // finished result, so it has to be measured anew.
        Invalidate();
      }
      return Step::kDone;
    }
    case kCorrOpen:
    case kCorrShort:
      if (correcting_) return Step::kWait;  // one after the other
      // The command counts as done once the correction is asked for, and the line goes on. A
      // client that wants its end uses *WAI or *OPC?, which see correcting_ through
      // OperationPending.
      correcting_ = true;
      correctionStarted_ = false;
      correction_ = id == kCorrOpen ? precision::RunKind::kOpen : precision::RunKind::kShort;
      waitedBuffers_ = 0;
      Advance();
      return Step::kDone;
    case kListFrequency: {
      std::vector<int> points;
      for (const std::string& text : c.params) {
        int hz = 0;
        if (!ParseFrequency(text, hz, error)) {
          return fail(error, error == scpi::kDataOutOfRange ? "an integer of 20 Hz to 20 kHz" : "");
        }
        points.push_back(hz);
      }
      // Replaced once every point has been read, so one bad frequency leaves the old list whole.
      // Order and repeated points are kept.
      list_ = points;
      if (listPage_) Invalidate();
      return Step::kDone;
    }
    case kDisplayEnable: {
      bool on = true;
      if (!scpi::ParseBoolean(p, on, error)) return fail(error);
      displayOn_ = on;  // the window draws on: it costs the readings nothing
      return Step::kDone;
    }
    case kBiasState: {
      bool on = false;
      if (!scpi::ParseBoolean(p, on, error)) return fail(error);
      // A sound card's outputs pass no direct current.
      if (on) return fail(scpi::kSettingsConflict, "no DC bias on a sound card");
      return Step::kDone;
    }
    case kListMode:
      if (scpi::MatchMnemonic(p, "SEQuence")) {
        listSequential_ = true;
      } else if (scpi::MatchMnemonic(p, "STEPped")) {
        listSequential_ = false;
      } else {
        return fail(scpi::kInvalidCharacterData, p);
      }
      return Step::kDone;
    default:
      return fail(scpi::kUndefinedHeader);
  }
}

// ---- The measurement ----------------------------------------------------------

void LcrMeter::StopSweep() {
  // Not heard as the end of a measurement: the flags go first.
  const bool mine = sweeping_ && sweepStarted_;
  sweeping_ = sweepStarted_ = false;
  // A sweep the user started from the window is left running.
  if (mine && sweeps_.Running()) sweeps_.Stop();
}

int LcrMeter::Frequency() const {
  if (frequency_ > 0) return frequency_;
  const TMeasurementState& s = form_.State();
  // Read at every call, so a change of mode on the form moves the frequency until a remote one is
  // set.
  return s.Mode == 'L' ? s.HighFrequency : s.LowFrequency;
}

int LcrMeter::BuffersPerReading() const {
  // A medium aperture with 4 averages takes 2 * 4 = 8 buffers.
  return kApertureBuffers[aperture_] * averages_;
}

bool LcrMeter::OperationPending() const {
  // Free measuring does not count as pending: each measurement starts the next, so *WAI and *OPC?
  // would otherwise find no end to wait for.
  return correcting_ || (running_ && !(source_ == Source::kInternal && continuous_));
}

// True when the recording works and neither a calibration, a fixed level, a sweep nor a run of the
// precision channel has hold of the meter. Advance checks it before starting anything.
bool LcrMeter::Ready() const {
  const TMeasurementState& s = form_.State();
  return form_.WaveIn() != nullptr && s.SoundcardOk != 0 && s.CalStep == kCalStepNone &&
         s.SampleCounter > kSampleCounterRunEnd && s.FixedLevel == 0 && !sweeps_.Running() &&
         form_.Precision().ChannelState() == precision::ChannelRun::kIdle;
}

void LcrMeter::Arm() {
  // Safe to call during a measurement, where it just sets the flag. With another source than the
  // internal one it starts nothing either.
  armed_ = true;
  if (source_ == Source::kInternal && !running_) Trigger();
}

void LcrMeter::Trigger(bool asked) {
  if (listPage_ && list_.empty()) {
    // Nothing to sweep yet: the list comes first. Measuring on its own, the
    // meter waits for it; a trigger asked for is an error.
    armed_ = true;
    if (asked) errors_.Push(scpi::kSettingsConflict, "no list of frequencies");
    return;
  }
  ApplyLevel();  // a level search that ran meanwhile may have moved it
  armed_ = false;
  running_ = true;
  // Gives the measurement its number, which waiting commands keep in waitFor. The previous result
  // stays valid meanwhile, for fetches during free measuring.
  ++started_;
  // Lists and frequencies below kSpotMinHz go to the sweep controller; the rest is averaged buffer
  // by buffer in OnPrecision.
  sweeping_ = listPage_ || Frequency() < kSpotMinHz;
  sweepStarted_ = false;
  settle_ = 1;  // the buffer in flight began before the trigger
  collected_ = 0;
  sum_ = Complex(0.0, 0.0);
  ratioSum_ = Complex(0.0, 0.0);
  ratioSquaresRe_ = ratioSquaresIm_ = 0.0;
  overload_ = false;
  waitedBuffers_ = 0;
  Advance();
}

// Called when a setting makes the last result wrong. An idle meter starts just if it was armed, so
// a single measurement already finished is not repeated by a mere change of setting.
void LcrMeter::Invalidate() {
  resultValid_ = false;
  if (!running_) {
    if (armed_) Arm();  // measuring on its own: what waited for a setting starts
    return;
  }
  StopSweep();
  running_ = sweeping_ = sweepStarted_ = false;
  // Again with what is set now: at once when measuring on its own, else at
  // the next trigger.
  Arm();
}

void LcrMeter::Abort(const std::string& why) {
  if (!running_ && !correcting_) return;
  if (running_) errors_.Push(scpi::kExecutionError, why);
  running_ = sweeping_ = sweepStarted_ = false;
  correcting_ = false;
  completed_ = started_;
  resultValid_ = false;
  // Unlike Complete, this does not arm again even in continuous mode, so a fault does not repeat
  // itself with every attempt. A trigger, INITiate, ABORt or *RST starts the meter again.
  armed_ = false;
  Pump();
}

void LcrMeter::Complete(std::vector<PointResult> results) {
  result_ = std::move(results);
  // Kept with the result, because the page may have changed by the time it is fetched.
  resultList_ = listPage_;
  resultValid_ = true;
  running_ = sweeping_ = sweepStarted_ = false;
  // Has to come before Arm, which can start the next measurement and raise started_; set
  // afterwards, it would mark that one as finished too.
  completed_ = started_;
  if (continuous_) Arm();
  Pump();
}

void LcrMeter::StartSweep() {
  const std::vector<int> points = listPage_ ? list_ : std::vector<int>{Frequency()};
  const int keep = sweeps_.averages;
  // Borrowed for the start of this sweep and put back below, so the averages set for other sweeps
  // stay as they were.
  sweeps_.averages = BuffersPerReading();
  std::string error;
  const bool started = sweeps_.Start(sweep::Run::kMeasure, points, error);
  sweeps_.averages = keep;
  // After a failed start the flag stays false, and Advance tries again at a later buffer until its
  // wait runs out.
  if (started) sweepStarted_ = true;
}

// Takes the next step that is possible now and returns; it does not block. A correction goes
// first, since a measurement would need the same channel.
void LcrMeter::Advance() {
  if (correcting_) {
    const precision::Meter& meter = form_.Precision();
    if (!correctionStarted_) {
      if (Ready()) {
        form_.PrecisionCorrectionClick(correction_);
        // The click may not have started anything, so the channel's state decides. If it is still
        // idle, the next buffer tries again, up to kMaxStartWait.
        correctionStarted_ = meter.ChannelState() != precision::ChannelRun::kIdle;
      }
      if (!correctionStarted_ && ++waitedBuffers_ > kMaxStartWait) {
        correcting_ = false;
        errors_.Push(scpi::kExecutionError, "the meter does not measure");
      }
    } else if (meter.ChannelState() == precision::ChannelRun::kIdle) {
      correcting_ = false;
      // The calibration may have changed, so a result compensated with the old one is dropped.
      Invalidate();
    }
    if (correcting_) return;
    // Lets go of what waited for the correction: *WAI, *OPC? or a second correction.
    Pump();
  }
  if (!running_) return;
  if (sweeping_) {
    if (!sweepStarted_) {
      if (Ready()) StartSweep();
      if (!sweepStarted_ && running_ && ++waitedBuffers_ > kMaxStartWait) {
        Abort("the meter does not measure");
      }
      return;
    }
    if (sweeps_.Running()) return;
    // The sweep is over (or was stopped by someone else).
    const std::vector<sweep::Point>& points = sweeps_.Points();
    const precision::Calibration& cal = form_.Precision().calibration;
    std::vector<PointResult> results;
    for (const sweep::Point& p : points) {
      PointResult r;
      r.hz = p.hz;
      r.z = p.z;
      // Points with this flag are compensated here, as the remote's open and short switches say; a
      // correction switched off counts as zero. Other points are taken as they come.
      if ((p.flags & sweep::kFlagUncalibrated) != 0) {
        r.z = precision::Compensate(p.z, shortOn_ ? cal.ShortImpedanceAt(p.hz) : Complex(0.0, 0.0),
                                    openOn_ ? cal.OpenAdmittanceAt(p.hz) : Complex(0.0, 0.0));
      }
      r.status = (p.flags & sweep::kFlagClipped) != 0 ? kStatusOverload : kStatusNormal;
      r.magnitudeUncertainty = p.uncertaintyPercent;
      results.push_back(r);
    }
    const size_t wanted = listPage_ ? list_.size() : 1;
    // Fewer points than asked for mean the sweep ended early: 3 results for a list of 5 are an
    // error, not a short answer.
    if (results.size() != wanted) {
      Abort("the sweep was stopped");
      return;
    }
    Complete(std::move(results));
    return;
  }
  if (!Ready()) {
    // The count runs over the whole measurement and is not set back when the meter becomes ready
    // in between.
    if (++waitedBuffers_ > kMaxStartWait) Abort("the meter does not measure");
    return;
  }
  if (form_.ToneGen().Frequency() != Frequency()) {
    form_.RetuneTone(Frequency());  // what it recorded meanwhile passes unused
    settle_ = 0;
  }
}

void LcrMeter::OnBufferHandled() {
  if (running_ || correcting_) Advance();
}

void LcrMeter::OnPrecision() {
  if (running_ && !sweeping_ && Ready()) {
    const precision::Meter& meter = form_.Precision();
    const TMeasurementState& s = form_.State();
    const int frequency = Frequency();
    // After a retune, readings of the old tone can still arrive. Both the tone and the reading
    // have to match, or the buffer is not counted.
    if (form_.ToneGen().Frequency() == frequency && meter.HasReading() &&
        meter.Last().frequency == frequency) {
      if (settle_ > 0) {
        --settle_;
      } else {
        const precision::Calibration& cal = meter.calibration;
        const double hz = frequency;
        // Each buffer is compensated before it is summed. The raw ratio is gathered beside it,
        // because the uncertainty is worked out from what was measured.
        sum_ += precision::Compensate(meter.LastMeasured(),
                                      shortOn_ ? cal.ShortImpedanceAt(hz) : Complex(0.0, 0.0),
                                      openOn_ ? cal.OpenAdmittanceAt(hz) : Complex(0.0, 0.0));
        const Complex ratio = meter.LastRatio();
        ratioSum_ += ratio;
        ratioSquaresRe_ += ratio.real() * ratio.real();
        ratioSquaresIm_ += ratio.imag() * ratio.imag();
        // A peak at the top of the 16-bit range means clipping, and a single such buffer marks the
        // whole reading as overloaded.
        if (s.PeakLeft >= 32767 || s.PeakRight >= 32767) overload_ = true;
        if (++collected_ >= BuffersPerReading()) {
          PointResult r;
          r.hz = frequency;
          r.z = sum_ / static_cast<double>(collected_);
          r.status = overload_ ? kStatusOverload : kStatusNormal;
          // The mean of n buffers scatters by one buffer's scatter over sqrt n.
          const double root = std::sqrt(static_cast<double>(collected_));
          double sigmaRe = 0.0, sigmaIm = 0.0;
          const double n = static_cast<double>(collected_);
          const Complex mean = ratioSum_ / n;
          // The meter's recent buffers tell one buffer's scatter best; just
          // after a change of frequency only this reading's own buffers do.
          r.hasMeasured = meter.RecentScatter(sigmaRe, sigmaIm);
          // One buffer alone has no scatter to offer and n - 1 would be zero, so such a reading
          // stays without measured data.
          if (!r.hasMeasured && collected_ >= 2) {
            // The usual sample deviation from running sums. Ratios of 1, 2 and 3 have squares
            // summing to 14 and a mean of 2: (14 - 3 * 4) / 2 = 1. The max keeps a tiny negative
            // difference from rounding out of the root.
            sigmaRe = std::sqrt(std::max(0.0, ratioSquaresRe_ - n * mean.real() * mean.real()) /
                                (n - 1.0));
            sigmaIm = std::sqrt(std::max(0.0, ratioSquaresIm_ - n * mean.imag() * mean.imag()) /
                                (n - 1.0));
            r.hasMeasured = true;
          }
          r.measured.ratio.ratio = mean;
          r.measured.ratio.sigmaRe = sigmaRe / root;
          r.measured.ratio.sigmaIm = sigmaIm / root;
          r.measured.quantisation = meter.LastQuantisation() / root;
          r.measured.toleranceFraction = meter.referenceTolerancePercent / 100.0;
          // A copy, so that a later correction does not alter the uncertainty of this result. The
          // corrections switched off are struck from it, to match the compensation used above.
          resultCalibration_ = cal;
          if (!shortOn_) resultCalibration_.hasShortLow = resultCalibration_.hasShortHigh = false;
          if (!openOn_) resultCalibration_.hasOpen = resultCalibration_.hasOpenHigh = false;
          Complete({r});
          // Complete may already have started the next measurement and advanced it; going on would
          // advance it a second time for the same buffer.
          return;
        }
      }
    }
  }
  if (running_ || correcting_) Advance();
}

void LcrMeter::OnCaptureEvent(const std::string& event) {
  // Matches events that begin with these words and passes the whole text on as the error's detail.
  // Other events change nothing here.
  if (event.rfind("recording stopped", 0) == 0) Abort(event);
}

}  // namespace remote
