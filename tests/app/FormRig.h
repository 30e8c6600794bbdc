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
#include "bench/BenchMixer.h"
#include "platform/Services.h"
#include "tests/app/ScopedTempDir.h"
#include "tests/doubles/RecordingPlayer.h"
#include "tests/doubles/RecordingWaveOut.h"
#include "tests/doubles/ScriptedWaveIn.h"

class FormRig {
 public:
  explicit FormRig(bench::BenchMixerConfig mixerConfig = bench::BenchMixerConfig::Typical())
      : mixer(std::move(mixerConfig)) {
    temp.Enter();
    mixerBefore = mixer.Snapshot();
  }
  ~FormRig() {
    form.reset();
    services.reset();
  }
  FormRig(const FormRig&) = delete;
  FormRig& operator=(const FormRig&) = delete;

  // Installs the devices and creates the window (FormCreate runs).
  TMainForm& Create() {
    services.emplace(platform::Services{&waveIn, &waveOut, &player, &mixer});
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

  ScopedTempDir temp{"zintra-app"};  // the working directory; goes last
  platform::ScriptedWaveIn waveIn;
  platform::RecordingWaveOut waveOut;
  platform::RecordingPlayer player;
  bench::BenchMixer mixer;
  std::vector<bench::BenchLineState> mixerBefore;
  std::optional<platform::ScopedServices> services;
  std::unique_ptr<TMainForm> form;
};
