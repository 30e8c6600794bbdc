#pragma once
// The mixer state the meter will give back, kept on disk while it runs.
//
// Activation saves the mixer's lines (SavedDestinationLines and
// SavedSourceLines) before it mutes them; if the program dies before the close
// sequence gives them back (SIGKILL, a crash, a power cut), the desktop keeps
// the meter's settings, and the sound server may even store them for the next
// login. So the saved lines are also written to a small file, removed after a
// clean give-back; the next start that finds one gives that state back first.
//
// The file is $XDG_STATE_HOME/zintra/mixer-NAME.state (~/.local/state when
// XDG_STATE_HOME is unset), one per mixer, replaced as every such file is
// (platform/SafeFile.h) and readable by its owner alone. The folder and the
// file must be the user's own: a state someone else put there is never given
// back, and nothing is written into their folder. Text: a first line
// "zintra mixer state 2", a line "owner PID START" naming the run that wrote
// it (its process number and start time: a number used again by a later
// process is not that run), then one line per saved record:
//   d|s INDEX PRESENT MUTED LEFT RIGHT
// A file of the first version ("zintra mixer state 1") has no owner line.

#include <array>
#include <filesystem>
#include <string>

#include "mixer/SoundcardUnit.h"

namespace mixerstate {

using Lines = std::array<SavedLine, 16>;

// The file for the mixer of that name; empty when there is no home to put it in.
std::filesystem::path PathFor(const std::string& mixerName);

// The run that wrote a file; pid 0: none named (a file of the first version).
struct Owner {
  long pid = 0;
  unsigned long long start = 0;
};

// This process, as Write names it.
Owner ThisRun();
// Whether `owner` is a run other than this one that still runs: its state is
// its own to give back, not one left behind.
bool RunsElsewhere(const Owner& owner);

// Writes the records with this run as the owner (creating the folder); false
// with a one-line reason.
bool Write(const std::filesystem::path& path, const Lines& destinations, const Lines& sources,
           std::string& error);
// Reads them and the owner (when `owner` is not null); false with a one-line
// reason (a missing file included).
bool Read(const std::filesystem::path& path, Lines& destinations, Lines& sources,
          std::string& error, Owner* owner = nullptr);
// Removes the file (the one its links lead to, under the same rules).
void Remove(const std::filesystem::path& path);

}  // namespace mixerstate
