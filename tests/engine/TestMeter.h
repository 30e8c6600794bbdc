#pragma once
// The buffer cycle as the main window runs it, on scripted devices: a
// wave-input device filled by the test, a sound player and a wave output
// device that record what the tone generator did, the real TToneGen and
// TWaveIn, and a measurement state with the start values of window creation
// and activation. The measuring circuit is modelled per buffer: the drive on
// the right input follows the device volume of the left output.

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>

#include "capture/UWavein.h"
#include "engine/Calibration.h"
#include "engine/Engine.h"
#include "engine/StartValues.h"
#include "platform/MessageQueue.h"
#include "platform/Services.h"
#include "tests/doubles/RecordingPlayer.h"
#include "tests/doubles/RecordingWaveOut.h"
#include "tests/doubles/ScriptedWaveIn.h"
#include "tests/engine/Synthetic.h"
#include "tonegen/ToneGen.h"

class TestMeter {
 public:
  // The circuit behind the inputs.
  struct Circuit {
    std::complex<double> z{10000.0, 0.0};
    double peakPerPercent = 300.0;  // drive amplitude per percent of left volume
    bool connected = true;          // false: both inputs silent
    double fixedPeak = -1;          // >= 0: a drive of this amplitude, whatever the volume
    double noise = 0;
  };

  TestMeter()
      : services_(platform::Services{&device_, &waveOut_, &player_, nullptr}),
        state_(std::make_unique<TMeasurementState>()) {
    TMeasurementState& s = *state_;
    // Window creation
    startvalues::SetCreation(s);
    tone_ = std::make_unique<TToneGen>(TToneGenSettings::MainWindow());
    waveIn_ = std::make_unique<TWaveIn>(&queue_, s.BufferBytes, 4);
    capture_ = waveIn_.get();
    startvalues::SetCaptureFormat(*waveIn_->WaveFormat(), s.SampleRate);
    waveIn_->OpenDevice();
    waveIn_->StartRecording();
    s.SoundcardOk = 1;
    controls_.ExtraLabel.Visible = false;
    controls_.ProgressBar.Visible = false;
    // Activation
    startvalues::SetMeasuringStart(s);
    startvalues::PlayMeasuringTone(*tone_, s.LowFrequency);
    context_.emplace(TEngineContext{*state_, controls_, *tone_, capture_});
  }

  ~TestMeter() {
    if (waveIn_ != nullptr) {
      waveIn_->StopRecording();
      platform::Message m;
      while (queue_.TryGet(m)) {
      }
      waveIn_.reset();
    }
  }

  TestMeter(const TestMeter&) = delete;
  TestMeter& operator=(const TestMeter&) = delete;

  // The left output's device volume in percent.
  int DeviceLeftPercent() const {
    const uint32_t left = waveOut_.volume & 0xFFFF;
    return static_cast<int>((left * 100 + 65535 / 2) / 65535);
  }

  // Records one buffer through the circuit and hands it to BufferFull.
  // Returns false when the device had nothing queued.
  bool Deliver() {
    const double frequency = tone_->Frequency();
    synth::Tone t;
    t.frequency = frequency;
    t.phase = 0.0;  // a sample on the crest: the peak is the amplitude
    t.noise = circuit.noise;
    t.seed = ++seed_;
    t.amplitude =
        circuit.fixedPeak >= 0 ? circuit.fixedPeak : circuit.peakPerPercent * DeviceLeftPercent();
    if (!circuit.connected) t.amplitude = 0;
    const std::complex<double> z = circuit.z;
    const bool filled = device_.FillNext([&](int16_t* frames, size_t count) {
      DividerFrames(z, t, reinterpret_cast<uint8_t*>(frames), static_cast<int>(count), firstFrame_);
    });
    if (!filled) return false;
    firstFrame_ += synth::kFrames;
    platform::Message m;
    if (!queue_.TryGet(m)) return false;
    BufferFull(*context_, m);
    return true;
  }

  void Deliver(int buffers) {
    for (int i = 0; i < buffers; ++i) Deliver();
  }

  // Releases the capture object as a failed device check does.
  void DropCapture() {
    waveIn_->StopRecording();
    waveIn_.reset();
    capture_ = nullptr;
  }

  // The calibrate / continue button: the command the main window runs.
  void CalLabelClick() { StartCalibrationStep(*context_); }

  TMeasurementState& state() { return *state_; }
  TMainControls& controls() { return controls_; }
  TToneGen& tone() { return *tone_; }
  TWaveIn* waveIn() { return waveIn_.get(); }
  TEngineContext& context() { return *context_; }
  platform::ScriptedWaveIn& device() { return device_; }
  platform::RecordingPlayer& player() { return player_; }
  platform::RecordingWaveOut& waveOut() { return waveOut_; }
  platform::MessageQueue& queue() { return queue_; }

  Circuit circuit;

 private:
  platform::ScriptedWaveIn device_;
  platform::RecordingPlayer player_;
  platform::RecordingWaveOut waveOut_;
  platform::ScopedServices services_;
  platform::MessageQueue queue_;
  std::unique_ptr<TMeasurementState> state_;
  TMainControls controls_;
  std::unique_ptr<TToneGen> tone_;
  std::unique_ptr<TWaveIn> waveIn_;
  TWaveIn* capture_ = nullptr;  // what the context sees: waveIn_, or null once dropped
  std::optional<TEngineContext> context_;
  uint32_t seed_ = 0;
  int64_t firstFrame_ = 0;
};
