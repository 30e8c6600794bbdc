#pragma once
// The exit statuses of both programs, zintra and zintra-cli, in one table: the
// programs end with these constants, and the manual's "Exit status" section
// and the man pages' EXIT STATUS sections say what this table says
// (tests/tools/ExitStatusTest.cpp holds them to it and prints the manual's
// table from it). A status a program never ends with has no text for it.

namespace exitstatus {

inline constexpr int kOk = 0;
// zintra: a run that could not give what it was asked for (no reading, a
// failed script command, a log that could not be written); zintra-cli: a valid
// run whose result was negative (a name that is not a note, a poor fit).
inline constexpr int kNegative = 1;
inline constexpr int kUsage = 2;  // bad usage or bad input, one line on stderr
inline constexpr int kWaitRanOut = 3;
inline constexpr int kNoSoundcard = 4;
inline constexpr int kCalibrationNotSaved = 5;

struct Row {
  const char* status;  // "0" .. "5", "128+N"
  const char* zintra;  // what it means for the meter; "" when it never ends so
  const char* cli;     // what it means for zintra-cli; ""  when it never ends so
};

inline constexpr Row kRows[] = {
    {"0",
     "The program ended normally: the window was closed, or the script quit after at least "
     "one reading.",
     "The command did what it was asked."},
    {"1",
     "The script quit before any reading was shown, a script command failed, or the log could "
     "not be written; or the connection to the window system broke (a compositor or X server "
     "that died, xkill): the close sequence ran first, so the mixer was given back and the "
     "calibration saved.",
     "`note`: some name was not a note from 20 to 20000 Hz; `speaker`: the driver was fitted, "
     "but a fit is poor (its rms residual is above 2 %)."},
    {"2",
     "Bad usage or bad input: an unknown option, a bad value, a script that does not parse or "
     "cannot be read, a display that cannot be opened. One line on standard error says which; "
     "nothing has started.",
     "Bad usage, a bad value, or a file that cannot be read or written. One line on standard "
     "error says which."},
    {"3", "A script's `wait-for ... max N` was not met.", ""},
    {"4",
     "The sound card could not be used: the window showed \"soundcard error :\" with the reason, "
     "or, headless, the line with it was printed; or, with a script, a command waited 10 s of "
     "wall time for buffers that did not come (the capture stopped and did not come back).",
     "`record`: the sound card could not be used (the device does not open, or it stops "
     "recording)."},
    {"5",
     "The calibration could not be saved at close (the reason is shown and printed on standard "
     "error); the old file is untouched.",
     ""},
    {"128+N",
     "Ended by signal N (SIGINT, SIGTERM, SIGHUP) after the close sequence ran: the mixer was "
     "given back and the calibration saved.",
     "Ended by signal N; `record` ends its recording on SIGINT (Ctrl-C) or SIGTERM instead and "
     "exits with 0, keeping what it recorded."},
};

}  // namespace exitstatus
