#include "app/Startup.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "app/BenchControls.h"
#include "app/Script.h"
#include "bench/Card.h"
#include "bench/Dut.h"

namespace startup {
namespace {

// The stream's whole text. A read error (a folder opened as a file) is thrown
// by the stream buffer itself, whatever the stream's exception mask: caught
// here, it is a false.
bool ReadWhole(std::istream& in, std::string& out) {
  try {
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return false;
  }
  return !in.bad();
}

}  // namespace

int Fail(const std::string& message) {
  std::fprintf(stderr, "zintra: %s\n", message.c_str());
  return kExitUsage;
}

std::optional<int> ReadCommandLine(int argc, char** argv, const char* version,
                                   options::Options& opt) {
  std::string error;
  if (!options::Parse(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    return Fail(error + " (try 'zintra --help')");
  }
  if (opt.help) {
    std::fputs(options::Usage().c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("zintra %s\n", version);
    return 0;
  }
  return std::nullopt;
}

bool ReadBenchConfig(const options::Options& opt, bench::BenchConfig& config, std::string& error) {
  if (!opt.benchGiven) return true;
  std::string why;
  if (!bench::ParseDut(opt.benchDut, config.dut, why)) {
    error = "--bench: " + why;
    return false;
  }
  if (opt.benchLeadsGiven && !bench::ParseLeads(opt.benchLeads, config.leads, why)) {
    error = "--bench-leads: " + why;
    return false;
  }
  if (opt.benchNoiseGiven && !bench::ParseNoise(opt.benchNoise, config.noiseDbfs, why)) {
    error = "--bench-noise: " + why;
    return false;
  }
  if (opt.benchCardGiven && !bench::ParseCard(opt.benchCard, config.card, why)) {
    error = "--bench-card: " + why;
    return false;
  }
  config.clock = opt.fast ? bench::Clock::kFast : bench::Clock::kRealTime;
  return true;
}

bool LoadScript(const options::Options& opt, bool bench, session::Config& config,
                std::string& error) {
  std::string text;
  std::string name;
  if (opt.script == "-") {
    if (!ReadWhole(std::cin, text)) {
      error = "cannot read the script on standard input";
      return false;
    }
    name = "on standard input";
  } else if (!opt.script.empty()) {
    std::error_code ignored;
    if (std::filesystem::is_directory(opt.script, ignored)) {
      error = "cannot read the script " + opt.script + ": it is a folder";
      return false;
    }
    std::ifstream in(opt.script, std::ios::binary);
    if (!in.is_open() || !ReadWhole(in, text)) {
      error = "cannot read the script " + opt.script;
      return false;
    }
    name = opt.script;
  } else {
    return true;  // no script
  }
  config.hasScript = true;
  script::DutCheck checkDut;
  if (bench) checkDut = &benchpanel::CheckDut;
  if (!script::Parse(text, checkDut, config.script, error)) {
    error = "script " + name + ": " + error;
    return false;
  }
  return true;
}

}  // namespace startup
