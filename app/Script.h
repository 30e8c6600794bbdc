#pragma once
// Scripts: one command a line, run between buffers, so that a person or a test
// can drive the meter without a pointer.
//
//   click NAME         R, C, L, calibrate (also "continue"), level, freq,
//                      diagnostics, help: runs that control's click handler
//   dut SPEC           puts another device under test on the virtual bench,
//                      then lets the buffers of the capture ring pass (they
//                      were recorded before the change), so that the next
//                      command sees only the new device
//   wait N             lets N buffers pass
//   wait-for TEXT [max N]
//                      waits until a visible text of the window contains TEXT
//                      (TEXT may be put in double quotes); with max, fails
//                      when N buffers pass first
//   quit               ends the program through the close sequence
//   sweep FROM TO POINTS [AVERAGES]
//                      measures the impedance at POINTS log-spaced
//                      frequencies from FROM to TO Hz, averaging AVERAGES
//                      buffers a point (default 2), then goes on
//   sweep-calibrate open|short|channels [FROM TO POINTS [AVERAGES]]
//                      a calibration sweep (leads open, leads shorted, the
//                      reference bridged); without a span: the last sweep's
//                      points, else the calibration's, else 20 20000 61
//   sweep-fast FROM TO POINTS [SECONDS]
//                      the same curve at once: POINTS tones played together
//                      (a multitone on the transform's lines), averaged over
//                      SECONDS (default 1.5), then goes on
//   sweep-calibrate-fast open|short|channels [FROM TO POINTS [SECONDS]]
//                      the multitone's own calibration; without a span: the
//                      last multitone's, else 20 20000 61
//   sweep-save FILE    the last sweep as CSV (as a ZMA curve for FILE.zma)
//   sweep-speaker [lossy] [MASS_GRAMS [SD_CM2]]
//                      the loudspeaker parameters of the last sweep; with a
//                      mass: the last sweep had that mass added on the cone
//                      (Vas too with the cone area); with lossy: the model of
//                      real drivers, and each mass adds to the mass line
//
// Blank lines and lines starting with # are ignored. The whole script is
// checked before anything starts.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TMainForm;
struct TMainControls;

namespace sweepctl {
class Controller;
}

namespace script {

// Buffers a dut command lets pass: the capture ring's four, any of which may
// have been recording when the device under test changed.
inline constexpr int64_t kBuffersAfterDutChange = 4;

enum class Kind : uint8_t {
  Click,
  Dut,
  Wait,
  WaitFor,
  Quit,
  Sweep,
  SweepCalibrate,
  SweepSave,
  SweepSpeaker,
  SweepFast,
  SweepCalibrateFast
};

struct Command {
  Kind kind = Kind::Quit;
  int line = 0;          // line number in the script, from 1
  std::string text;      // click: the control's name; dut: the device; wait-for: the text
  int64_t buffers = -1;  // wait: N; wait-for: max N, or -1 for no limit
  // sweep: from, to, points; sweep-calibrate: the same or nothing (and the
  // averages, or the seconds of the fast ones);
  // sweep-speaker: nothing, the mass in grams, or the mass and the cone area in cm²
  std::vector<double> numbers;
};

// Checks a device-under-test spec; false with a reason. Null when there is no bench.
using DutCheck = std::function<bool(const std::string& spec, std::string& reason)>;

// A script file's bytes as the text Parse takes (UTF-8): UTF-8 with or
// without its byte order mark, or UTF-16 (little or big endian) with one, as
// editors save them. False with the reason when UTF-16 is cut or broken.
bool DecodeText(std::string_view bytes, std::string& text, std::string& error);

// Parses a whole script. On the first bad line: false, and `error` reads
// "line N: what is wrong".
bool Parse(std::string_view text, const DutCheck& checkDut, std::vector<Command>& commands,
           std::string& error);

// True when a label that can be seen (shown, and inside the client area)
// has a caption containing `text`.
bool VisibleTextContains(const TMainControls& controls, std::string_view text);

// Runs a parsed script against the window, between buffers.
class Runner {
 public:
  enum class Status : uint8_t {
    Running,   // waiting for buffers
    Finished,  // no command left; the program goes on
    Quit,      // a quit command ran
    TimedOut,  // a wait could not be met; Message() says which
    Failed,    // a command could not be carried out; Message() says why
  };

  // `setDut` changes the bench's device under test; false with a reason.
  using DutSetter = std::function<bool(const std::string& spec, std::string& reason)>;

  Runner(TMainForm& form, std::vector<Command> commands, DutSetter setDut);

  // Runs commands until one has to wait for buffers, or none is left. Call it
  // once after activation and again after every handled buffer.
  Status Advance();

  // Called after each command that ran (the console view shows every step).
  std::function<void()> AfterCommand;
  // The sweep commands act on this; without one they fail.
  sweepctl::Controller* Sweep = nullptr;
  // Lines a command has to tell (the loudspeaker parameters).
  std::function<void(const std::string& line)> Say;

  Status status() const { return status_; }
  const std::string& Message() const { return message_; }

 private:
  bool Execute(const Command& c);  // false: the runner stopped
  bool ExecuteSweep(const Command& c);
  bool WaitIsOver(const Command& c);

  TMainForm& form_;
  std::vector<Command> commands_;
  DutSetter setDut_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  int64_t waitStart_ = 0;
  Status status_ = Status::Running;
  std::string message_;
};

}  // namespace script
