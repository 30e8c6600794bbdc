/*
 * Builds either the virtual bench or a real card, installs its services for the object's life, and
 * answers script and panel requests from whichever was built.
 */
#include "app/SoundCard.h"

#include <utility>

namespace soundcard {

SoundCard::SoundCard(const bench::BenchConfig& config, bench::BenchMixerConfig mixer) {
  benchMixer_ = std::make_unique<bench::BenchMixer>(std::move(mixer));
  bench_ = std::make_unique<bench::VirtualBench>(config);
  benchWiring_ = benchpanel::WireBench(*bench_);
  bench_->SetOutputGainSource(benchMixer_.get());
  services_ = bench_->Services();
  // Overrides the mixer entry of the bench's services before they are installed.
  services_.mixer = benchMixer_.get();
  installed_.emplace(services_);
}

SoundCard::SoundCard(std::unique_ptr<RealCard> card) : real_(std::move(card)) {
  services_ = real_->Services();
  installed_.emplace(services_);
}

std::optional<benchpanel::TBenchControls> SoundCard::BenchControls(
    const options::Options& opt) const {
  if (!benchWiring_) return std::nullopt;
  // Works on a copy, so the stored wiring keeps no start texts.
  benchpanel::TBenchControls c = *benchWiring_;
  benchpanel::SetStartTexts(c, opt);
  return c;
}

RealCard::DutSetter SoundCard::DutSetter() const {
  if (real_ != nullptr) return real_->Dut();
  // With no real card the bench constructor ran, so both dereferences hold.
  return benchpanel::ScriptDutSetter(*bench_, benchWiring_->setDut);
}

RealCard::Explain SoundCard::Explainer() const {
  if (real_ != nullptr) return real_->Explainer();
  return {};
}

}  // namespace soundcard
