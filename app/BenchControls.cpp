/*
 * Turns the texts of a panel or a script into changes of the virtual bench. Each setter parses
 * into a local value and passes it on only once parsing succeeded. Apply runs a setter on a
 * field's text and makes the status line from its outcome, while ScriptDutSetter wraps the
 * component setter, so a script's component reaches the same listener as the panel's.
 */
#include "app/BenchControls.h"

#include <optional>
#include <utility>

#include "app/Options.h"
#include "bench/Card.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"

namespace benchpanel {
namespace {

constexpr TPreset kPresets[] = {
    {"open", "open"},         {"short", "short"}, {"100 nF", "C=100n"},
    {"4.7 k\u03A9", "R=4k7"}, {"10 mH", "L=10m"},
};

// The sound card's profiles.
constexpr TPreset kCardPresets[] = {{"ideal", "ideal"}, {"typical", "typical"}};

std::string Trimmed(const std::string& text) {
  // "  R=4k7\n" has first 2 and last 6, so five characters are kept; blanks inside the text stay.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

TBenchControls WireBench(bench::VirtualBench& b) {
  TBenchControls c;
  bench::VirtualBench* const vb = &b;
  // Captures the shared pointer, not c, which is a local: a listener set later through a copy of
  // the controls is still found here.
  c.setDut = [vb, connected = c.connected](const std::string& text, std::string& reason) {
    bench::Dut dut;
    if (!bench::ParseDut(text, dut, reason)) return false;
    vb->SetDut(dut);
    // The function behind the pointer is empty until a panel listens, and calling an empty
    // std::function throws.
    if (*connected) (*connected)(text);
    return true;
  };
  c.setLeads = [vb](const std::string& text, std::string& reason) {
    bench::Leads leads = vb->CurrentLeads();  // the parts not given stay
    if (!bench::ParseLeads(text, leads, reason)) return false;
    vb->SetLeads(leads);
    return true;
  };
  c.setNoise = [vb](const std::string& text, std::string& reason) {
    std::optional<double> noise;
    if (!bench::ParseNoise(text, noise, reason)) return false;
    vb->SetNoise(noise);
    return true;
  };
  c.setCard = [vb](const std::string& text, std::string& reason) {
    // Starts from a default card, unlike the leads, so the flaws of the card in use are not
    // carried over.
    bench::CardFlaws card;
    if (!bench::ParseCard(text, card, reason)) return false;
    vb->SetCard(card);
    return true;
  };
  return c;
}

void SetStartTexts(TBenchControls& c, const options::Options& opt) {
  c.dut = opt.benchDut;
  // For leads and noise the placeholder is itself a usable text; the card's placeholder lists
  // several forms, so "ideal" is named instead.
  c.leads = opt.benchLeadsGiven ? opt.benchLeads : kLeadsPlaceholder;
  c.noise = opt.benchNoiseGiven ? opt.benchNoise : kNoisePlaceholder;
  c.card = opt.benchCardGiven ? opt.benchCard : "ideal";
}

TBenchControls::Setter ScriptDutSetter(bench::VirtualBench& bench, TBenchControls::Setter setDut) {
  return [b = &bench, setDut = std::move(setDut)](const std::string& text, std::string& reason) {
    // The two reference words must match exactly and go straight to the bench; setDut is not
    // called, so the panel's field keeps showing the component.
    if (text == kReferenceShort || text == kReferenceOpen) {
      b->SetReferenceBridged(text == kReferenceShort);
      return true;
    }
    return setDut(text, reason);
  };
}

bool CheckDut(const std::string& text, std::string& reason) {
  if (text == kReferenceShort || text == kReferenceOpen) return true;
  // Parses into a component that is thrown away, so a script can be checked without a bench.
  bench::Dut dut;
  return bench::ParseDut(text, dut, reason);
}

std::span<const TPreset> Presets() {
  return std::span<const TPreset>(kPresets);
}

std::span<const TPreset> CardPresets() {
  return std::span<const TPreset>(kCardPresets);
}

TApplied Apply(const TBenchControls::Setter& set, const std::string& text, const char* what) {
  const std::string t = Trimmed(text);
  std::string error;
  // An empty setter counts as a refusal, with an empty status line.
  if (set && set(t, error)) return TApplied{true, std::string(what) + ": " + t};
  return TApplied{false, error};
}

std::string ConnectedStatus(const std::string& dut) {
  return "connected: " + dut;
}

}  // namespace benchpanel
