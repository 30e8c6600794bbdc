#pragma once
// What makes the meter a Windows program beside its window: the console of
// the program it was started from, the command line in UTF-8, and the
// folders it keeps its files in. No <windows.h> here.

#include <filesystem>
#include <string>
#include <vector>

namespace win32console {

// A program of the window subsystem has no console of its own: started from
// one (cmd, PowerShell), it writes to that console, where standard output and
// standard error are not redirected already; its output is UTF-8 there.
// Started from the desktop it has none, and writes nowhere.
void AttachParentConsole();

// The program's command line, each word in UTF-8 (the first the program's
// name), as the platform splits it.
std::vector<std::string> Arguments();

// The folder the program file lies in.
std::filesystem::path ProgramFolder();

// A file can be made in `folder` (and is removed again).
bool Writable(const std::filesystem::path& folder);

// The user's roaming application data folder (%APPDATA%); false with the
// reason when the platform has none to give.
bool RoamingAppData(std::filesystem::path& folder, std::string& error);

// The command line that gives `words` (UTF-8, the program's path first) back
// as they are to a program that splits its command line as the platform does
// (CommandLineToArgvW, the C runtime): each word quoted where it has blanks or
// quotes, the backslashes before a quote doubled.
std::wstring CommandLineOf(const std::vector<std::string>& words);

// Runs this program again with `words` after its name, in this console, and
// waits for it: `status` is its exit status. False with the reason when it
// cannot be started.
bool RunAgain(const std::vector<std::string>& words, int& status, std::string& error);

}  // namespace win32console
