#pragma once
// The SCPI language as the remote interface reads it: program lines split into
// commands, headers matched against a table of long and short forms, the
// parameters a command takes (numbers with SI suffixes, mnemonics, booleans),
// and the error queue with the standard numbers and texts.
//
// A line holds one or more commands separated by ';'. A header is a path of
// nodes separated by ':'; each node may be written in its short form (the
// upper-case part of the table's spelling, "FUNC") or in full ("FUNCTION"),
// in any case. A leading ':' starts at the root. Without it, a command after
// ';' continues from the node the previous command ended in ("LIST:FREQ
// 1E3;MODE SEQ" is LIST:MODE), and from the root when that finds nothing.
// Common commands ("*IDN?") stand outside the tree and leave the path alone.
// Optional nodes are written in brackets in the table ("FREQuency[:CW]").
//
// Pure: no device, no socket, no meter. Everything here is fuzzed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace scpi {

// The standard error numbers this interface reports (SCPI 1999, chapter 21).
inline constexpr int kNoError = 0;
inline constexpr int kCommandError = -100;
inline constexpr int kSyntaxError = -102;
inline constexpr int kInvalidSeparator = -103;
inline constexpr int kDataTypeError = -104;
inline constexpr int kParameterNotAllowed = -108;
inline constexpr int kMissingParameter = -109;
inline constexpr int kUndefinedHeader = -113;
inline constexpr int kNumericDataError = -120;
inline constexpr int kInvalidSuffix = -131;
inline constexpr int kSuffixNotAllowed = -138;
inline constexpr int kIllegalParameterValue = -224;
inline constexpr int kInvalidCharacterData = -141;
inline constexpr int kStringDataError = -150;
inline constexpr int kExecutionError = -200;
inline constexpr int kTriggerIgnored = -211;
inline constexpr int kSettingsConflict = -221;
inline constexpr int kDataOutOfRange = -222;
inline constexpr int kTooMuchData = -223;
inline constexpr int kDataStale = -230;
inline constexpr int kHardwareMissing = -241;
inline constexpr int kQueueOverflow = -350;
inline constexpr int kInputBufferOverrun = -363;
inline constexpr int kTimeOutError = -365;
inline constexpr int kQueryInterrupted = -410;

// The standard text of an error number ("Undefined header"); "Error" for a
// number this interface never reports.
const char* ErrorText(int code);

// The error queue: first in, first out, ten entries; an entry that does not
// fit replaces the last one with -350 "Queue overflow". It also keeps the
// standard event status register's error bits.
class ErrorQueue {
 public:
  static constexpr size_t kCapacity = 10;

  // `detail`, if any, follows the text after ';' ("-222,"Data out of range;20 Hz to 20 kHz"").
  void Push(int code, std::string_view detail = {});
  // The oldest entry as SYST:ERR? answers it, removed; `0,"No error"` when empty.
  std::string Pop();
  size_t Count() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

  // The event status register (*ESR?): read and cleared. Bit 0 operation
  // complete, 2 query error, 3 device-dependent error, 4 execution error,
  // 5 command error.
  int TakeEventStatus();
  int EventStatus() const { return eventStatus_; }
  void SetOperationComplete() { eventStatus_ |= 1; }
  void ClearEventStatus() { eventStatus_ = 0; }

 private:
  std::deque<std::pair<int, std::string>> entries_;
  int eventStatus_ = 0;
};

// One command of the table. `pattern` spells the header: nodes separated by
// ':', the short form in upper case, optional nodes in brackets
// ("FUNCtion:IMPedance[:TYPE]"), or a common command ("*IDN"). A command
// takes `minParams`..`maxParams` parameters when set (maxParams -1: it has
// no set form) and answers a query when `query`.
struct CommandSpec {
  int id = 0;
  const char* pattern = "";
  int minParams = 0;
  int maxParams = 0;
  bool query = false;
};

class CommandTable {
 public:
  explicit CommandTable(const std::vector<CommandSpec>& specs);

  // The command that `nodes` name (each node as written, without ':'), or -1.
  int Find(const std::vector<std::string_view>& nodes) const;
  // The spec of an id Find returned.
  const CommandSpec& Spec(int index) const { return entries_[static_cast<size_t>(index)].spec; }

 private:
  struct Node {
    std::string shortForm, longForm;
    bool optional = false;
  };
  struct Entry {
    CommandSpec spec;
    std::vector<Node> nodes;
  };
  static bool Matches(const std::vector<Node>& pattern, size_t at,
                      const std::vector<std::string_view>& nodes, size_t from);
  std::vector<Entry> entries_;
};

// One command of a line, parsed. On a fault `error` is its number (and the
// line stops there: the commands after it are not parsed); else `command` is
// the table's index of it, `query` tells the form, and `params` are its
// parameters as written, blanks around them removed.
struct Command {
  int error = kNoError;
  std::string detail;  // what was wrong, for the error queue
  int command = -1;
  bool query = false;
  std::vector<std::string> params;
};

// The commands of one line (without its LF; a trailing CR is ignored). Empty
// commands (";;", a blank line) are skipped. The last element has the error,
// if one was found.
std::vector<Command> ParseLine(std::string_view line, const CommandTable& table);

// True when `text` is `mnemonic` in its short form (its upper-case letters
// and digits) or its long form (all of it), in any case: "SHORt" takes
// "SHOR", "short", "SHORT".
bool MatchMnemonic(std::string_view text, std::string_view mnemonic);

// A boolean parameter: ON, OFF, or a number (0 is false, anything that rounds
// to another integer is true). False with the error number.
bool ParseBoolean(std::string_view text, bool& value, int& error);

// A decimal number with an optional suffix: a multiplier (EX PE T G MA K M U N
// P F A; M is milli, and mega only in MHZ and MOHM) followed by `unit` ("HZ",
// "V"; empty: the command takes no unit), or the unit or the multiplier
// alone: "1KHZ", "1.5E3", "10MV", "20 hz". False with the error number.
bool ParseNumber(std::string_view text, std::string_view unit, double& value, int& error);

// A number as the meter answers it (NR3): "+1.00000E-07", "-2.51000E+04".
std::string FormatNumber(double value);

}  // namespace scpi
