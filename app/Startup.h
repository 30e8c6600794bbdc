#pragma once
// The start of the program, the same on Linux and on Windows: the command
// line read and answered (--help, --version), the bench's parameters and the
// script read and checked before anything starts.

#include <optional>
#include <string>

#include "app/Options.h"
#include "app/Session.h"
#include "bench/VirtualBench.h"

namespace startup {

inline constexpr int kExitUsage = 2;

// "zintra: MESSAGE" on standard error; returns kExitUsage.
int Fail(const std::string& message);

// Parses the command line into `opt` and answers --help and --version
// (`version` is the program's). nullopt: go on; else the exit status to end
// with, after the one-line error of a bad command line.
std::optional<int> ReadCommandLine(int argc, char** argv, const char* version,
                                   options::Options& opt);

// The bench's parameters from --bench, --bench-leads, --bench-noise,
// --bench-card and --fast; nothing without --bench.
bool ReadBenchConfig(const options::Options& opt, bench::BenchConfig& config, std::string& error);

// The script of --script (standard input for "-"), checked whole before
// anything starts; standard input is read only when asked for. With `bench`,
// a dut command takes a bench component or one of the reference words
// (benchpanel::CheckDut); else the script is refused at its first dut.
bool LoadScript(const options::Options& opt, bool bench, session::Config& config,
                std::string& error);

}  // namespace startup
