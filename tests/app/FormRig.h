#pragma once
// A main window on devices the test drives: the scripted recording device,
// the recording player and wave output, and the bench's mixer with the lines
// the test asks for. The window runs in a fresh working directory of its own,
// so its calibration file is the test's.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "bench/BenchMixer.h"
#include "platform/Services.h"
#include "tests/app/ScopedTempDir.h"
#include "tests/doubles/RecordingPlayer.h"
#include "tests/doubles/RecordingWaveOut.h"
#include "tests/doubles/ScriptedWaveIn.h"

// The test's devices as the sound card: what a real card would give.
struct RigDevices : soundcard::RealCard {
  explicit RigDevices(bench::BenchMixerConfig mixerConfig) : mixer(std::move(mixerConfig)) {}
  platform::Services Services() override { return {&waveIn, &waveOut, &player, &mixer}; }

  platform::ScriptedWaveIn waveIn;
  platform::RecordingWaveOut waveOut;
  platform::RecordingPlayer player;
  bench::BenchMixer mixer;
};

class FormRig {
 public:
  explicit FormRig(bench::BenchMixerConfig mixerConfig = bench::BenchMixerConfig::Typical())
      : devices_(std::make_unique<RigDevices>(std::move(mixerConfig))) {
    temp.Enter();
    mixerBefore = mixer.Snapshot();
  }
  ~FormRig() { form.reset(); }
  FormRig(const FormRig&) = delete;
  FormRig& operator=(const FormRig&) = delete;

  // Installs the devices (once) and creates the window (FormCreate runs).
  TMainForm& Create() {
    if (!card) card.emplace(std::move(devices_));
    form = std::make_unique<TMainForm>();
    return *form;
  }
  // Created and activated.
  TMainForm& Start() {
    Create().FormActivate();
    return *form;
  }

  // Records one buffer of silence and delivers every message waiting.
  void Buffer() {
    waveIn.FillNext(std::span<const int16_t>());
    Deliver();
  }
  // Delivers whatever is queued; returns how many messages there were.
  int Deliver() {
    int n = 0;
    platform::Message m;
    while (form->Queue().TryGet(m)) {
      form->Dispatch(m);
      ++n;
    }
    return n;
  }

 private:
  std::unique_ptr<RigDevices> devices_;  // until Create hands them to the card

 public:
  ScopedTempDir temp{"zintra-app"};  // the working directory; goes last
  // The devices, which the card owns once installed.
  platform::ScriptedWaveIn& waveIn = devices_->waveIn;
  platform::RecordingWaveOut& waveOut = devices_->waveOut;
  platform::RecordingPlayer& player = devices_->player;
  bench::BenchMixer& mixer = devices_->mixer;
  std::vector<bench::BenchLineState> mixerBefore;
  std::optional<soundcard::SoundCard> card;
  std::unique_ptr<TMainForm> form;
};
