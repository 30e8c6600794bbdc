/*
 * Turns the bench into a set of text setters: each parses into a local value and passes it to the
 * bench only when parsing succeeds, so a refused text leaves the bench unchanged and returns false
 * with the parser's reason.
 */
#include "app/qt/BenchWiring.h"

#include <optional>

#include "platform/bench/Card.h"
#include "platform/bench/Dut.h"
#include "platform/bench/VirtualBench.h"

namespace qtwindow {

TBenchControls WireBench(bench::VirtualBench& b) {
  TBenchControls c;
  bench::VirtualBench* const vb = &b;
  // The lambda shares the slot with the returned controls, so a callback put there later is still
  // found.
  c.setDut = [vb, connected = c.connected](const std::string& text, std::string& reason) {
    bench::Dut dut;
    if (!bench::ParseDut(text, dut, reason)) return false;
    vb->SetDut(dut);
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
    // Starts from default flaws, not the bench's present ones, so unlike the leads nothing carries
    // over from the previous card.
    bench::CardFlaws card;
    if (!bench::ParseCard(text, card, reason)) return false;
    vb->SetCard(card);
    return true;
  };
  return c;
}

}  // namespace qtwindow
