#pragma once
// The sound card the meter runs on, as one object: the virtual bench with its
// mixer, or a real card's devices (ALSA on Linux, winmm on Windows, scripted
// devices in the tests), installed as the process's device services for as
// long as the object lives. The programs, the benchmarks and the test
// fixtures build the meter's devices through it, so the order in which they
// go is written once.
//
// Which real backend there is, is the program's choice: it hands over a
// RealCard, so this library links neither alsa-lib nor winmm.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/BenchControls.h"
#include "app/FormEvents.h"
#include "bench/BenchMixer.h"
#include "bench/VirtualBench.h"
#include "platform/Services.h"

namespace options {
struct Options;
}

namespace soundcard {

// A real card's devices, mixer included. Every member of Services() stays
// valid while the object lives; the object goes after the services it gave
// are no longer installed.
class RealCard {
 public:
  virtual ~RealCard() = default;
  virtual platform::Services Services() = 0;
  // Why a start-up check failed ("no line in" ...), in the card's own terms;
  // empty when the card has nothing to add.
  using Explain = std::function<std::string(const std::string& reason)>;
  virtual Explain Explainer() const { return {}; }
  // How a script's "dut" command reaches a component on this card; empty
  // when it cannot (a card with no bench behind it).
  using DutSetter = std::function<bool(const std::string& text, std::string& reason)>;
  virtual DutSetter Dut() const { return {}; }
};

class SoundCard {
 public:
  // The virtual bench with its mixer.
  explicit SoundCard(const bench::BenchConfig& config,
                     bench::BenchMixerConfig mixer = bench::BenchMixerConfig::Typical());
  // A real card; `card` must not be null.
  explicit SoundCard(std::unique_ptr<RealCard> card);
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

  // What is installed.
  const platform::Services& Services() const { return services_; }

  // Null unless the bench is the sound card.
  bench::VirtualBench* Bench() const { return bench_.get(); }
  bench::BenchMixer* BenchMixer() const { return benchMixer_.get(); }
  // Null on the bench.
  RealCard* Real() const { return real_.get(); }

  // What the bench panel changes, with no start texts; none without the bench.
  std::optional<benchpanel::TBenchControls> BenchWiring() const { return benchWiring_; }
  // The same with the texts the options started the bench with.
  std::optional<benchpanel::TBenchControls> BenchControls(const options::Options& opt) const;

  // How a script's "dut" command reaches the bench (the panel's setter for a
  // component, so the panel shows it, and the reference words); the real
  // card's own way, or empty.
  RealCard::DutSetter DutSetter() const;

  // Why a start-up check failed, as the real card explains it; empty on the
  // bench and for a card that explains nothing.
  RealCard::Explain Explainer() const;

 private:
  // Teardown rule: members go in reverse order of declaration. The installed
  // services go first (nothing may be left that reaches them: the window, the
  // tone generator and the capture object must be gone before this object),
  // then the bench before the bench mixer, whose output gain the bench's
  // audio thread reads until the bench is gone, and the real card last, after
  // nothing reaches its devices. Keep new members in that order.
  std::unique_ptr<RealCard> real_;
  std::unique_ptr<bench::BenchMixer> benchMixer_;
  std::unique_ptr<bench::VirtualBench> bench_;
  std::optional<benchpanel::TBenchControls> benchWiring_;  // over bench_
  platform::Services services_;
  std::optional<platform::ScopedServices> installed_;
};

// Keeps the bench's reference resistor the one the meter is set to, as a
// user fits the resistor they name (VirtualBench::FitReference): subscribed
// to the main window before its activation. Nothing on a real card.
class TReferenceFollower final : public mainwindow::TFormListener {
 public:
  explicit TReferenceFollower(const SoundCard& card) : bench_(card.Bench()) {}
  void OnReferenceChanged(double ohms) override {
    if (bench_ != nullptr) bench_->FitReference(ohms);
  }

 private:
  bench::VirtualBench* bench_;
};

}  // namespace soundcard
