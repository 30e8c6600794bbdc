#include "app/BenchControls.h"

#include <optional>

#include "app/Options.h"
#include "platform/bench/Dut.h"
#include "platform/bench/VirtualBench.h"

namespace benchpanel {
namespace {

constexpr TPreset kPresets[] = {
    {"open", "open"},         {"short", "short"}, {"100 nF", "C=100n"},
    {"4.7 k\u03A9", "R=4k7"}, {"10 mH", "L=10m"},
};

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

TBenchControls::Setter DutSetterFor(bench::VirtualBench& bench) {
  return [b = &bench](const std::string& text, std::string& reason) {
    if (text == kReferenceShort || text == kReferenceOpen) {
      b->SetReferenceBridged(text == kReferenceShort);
      return true;
    }
    bench::Dut dut;
    if (!bench::ParseDut(text, dut, reason)) return false;
    b->SetDut(dut);
    return true;
  };
}

bool CheckDut(const std::string& text, std::string& reason) {
  if (text == kReferenceShort || text == kReferenceOpen) return true;
  bench::Dut dut;
  return bench::ParseDut(text, dut, reason);
}

TBenchControls ControlsFor(bench::VirtualBench& bench, const options::Options& opt) {
  TBenchControls c;
  c.setDut = DutSetterFor(bench);
  c.setLeads = [b = &bench](const std::string& text, std::string& reason) {
    bench::Leads leads = b->CurrentLeads();  // the parts not given stay
    if (!bench::ParseLeads(text, leads, reason)) return false;
    b->SetLeads(leads);
    return true;
  };
  c.setNoise = [b = &bench](const std::string& text, std::string& reason) {
    std::optional<double> noise;
    if (!bench::ParseNoise(text, noise, reason)) return false;
    b->SetNoise(noise);
    return true;
  };
  c.dut = opt.benchDut;
  c.leads = opt.benchLeadsGiven ? opt.benchLeads : kLeadsPlaceholder;
  c.noise = opt.benchNoiseGiven ? opt.benchNoise : kNoisePlaceholder;
  return c;
}

std::span<const TPreset> Presets() {
  return std::span<const TPreset>(kPresets);
}

TApplied Apply(const TBenchControls::Setter& set, const std::string& text, const char* what) {
  const std::string t = Trimmed(text);
  std::string error;
  if (set && set(t, error)) return TApplied{true, std::string(what) + ": " + t};
  return TApplied{false, error};
}

std::string StartStatus(const TBenchControls& controls) {
  return "connected: " + controls.dut;
}

}  // namespace benchpanel
