#include "app/MainUnit.h"

#include <cstdio>
#include <string>

#include "app/CalibrationFile.h"
#include "app/MainDesign.h"
#include "engine/Engine.h"
#include "fourier/Fourier.h"
#include "mixer/SoundcardUnit.h"
#include "platform/Services.h"

namespace {

using namespace platform;

constexpr int32_t kCaptureBufferCount = 4;

constexpr uint8_t kFixedLevelVolume = 80;  // the "level 80 %" of the level button
constexpr uint8_t kMeasuringVolume = 64;

// Knob dot offsets from the knob's top-left corner, per mode letter.
struct DotOffset {
  int left, top;
};
constexpr DotOffset kDotR{30, 8};
constexpr DotOffset kDotC{36, 19};
constexpr DotOffset kDotL{30, 30};

void LightButton(TShape& shape) {
  if (shape.BrushColor == kColorButtonNormal) shape.BrushColor = kColorButtonLit;
}
void ResetButton(TShape& shape) {
  if (shape.BrushColor != kColorButtonNormal) shape.BrushColor = kColorButtonNormal;
}
void LightLetter(TLabel& letter) {
  if (letter.FontColor == kColorBlue) letter.FontColor = kColorRed;
}
void ResetLetter(TLabel& letter) {
  if (letter.FontColor != kColorBlue) letter.FontColor = kColorBlue;
}

void Show(TLabel& label, const char* caption) {
  label.Caption = caption;
  label.Visible = true;
}

}  // namespace

TMainForm::TMainForm()
    : state_(std::make_unique<TMeasurementState>()), toneGen_(TToneGenSettings::MainWindow()) {
  LoadDesignControls(controls_);
  FormCreate();
}

TMainForm::~TMainForm() {
  // A window that goes away is closed: the mixer and the calibration are not
  // left behind because an owner forgot the close event.
  FormClose();
  StopCapture();
}

TMainControls& TMainForm::Controls() {
  return controls_;
}
TMeasurementState& TMainForm::State() {
  return *state_;
}
TToneGen& TMainForm::ToneGen() {
  return toneGen_;
}
platform::MessageQueue& TMainForm::Queue() {
  return queue_;
}

// ---- Start-up, device checks and shutdown -----------------------------------

void TMainForm::FormCreate() {
  TMeasurementState& s = *state_;
  TMainControls& c = controls_;

  s.VersionText = "1.10";
  s.VersionDate = "november 2007";
  c.Caption = "Zintra v" + s.VersionText;
  helpFile_ = "ZINTRA.hlp";
  s.Calibrated = 0;
  s.DiagnosticsShown = 0;
  s.FixedLevel = 0;
  c.ClientHeight = 84;
  s.DisplayCycle = 0;
  s.Mode = 'C';
  s.LowFrequency = 980;
  s.HighFrequency = 11025;
  s.ShortInductance = 0;
  s.OpenCapacitance = 0;
  s.OpenResistance = 0;
  s.ShortResistance = 0;

  // The start-up colours, over the design values.
  c.Color = kColorWindowBackground;
  c.ResultShape.BrushColor = kColorResultPanel;
  for (TLabel* l : {&c.InfoLabel, &c.ExtraLabel, &c.ResultLabel, &c.DiagnosticsLabel}) {
    l->FontColor = kColorDarkRedText;
  }
  for (TShape* b : {&c.CalShape, &c.DiaShape, &c.HelpShape, &c.LevelShape, &c.FreqShape}) {
    b->BrushColor = kColorButtonNormal;
  }
  for (TLabel* l : {&c.CalLabel, &c.DiaLabel, &c.HelpLabel, &c.LevelLabel, &c.FreqLabel}) {
    l->FontColor = kColorButtonCaption;
  }
  c.KnobShape.BrushColor = kColorKnob;
  c.FreqLabel.Visible = false;
  c.FreqShape.Visible = false;
  c.CalLabel.Visible = false;

  s.SampleRate = 44100;
  s.BufferBytes = 65536;
  s.BinWidth = 4.0 * s.SampleRate / s.BufferBytes;
  s.ResultShown = 0;
  s.CalFile = calfile::kFileName;
  s.SoundcardOk = 0;

  if (CurrentServices().waveOut->GetNumDevs() == 0) {
    DeviceError("no soundcard detected");
    return;
  }
  if (OpenCapture(s.SampleRate, s.BufferBytes) && StartCapture()) {
    s.SoundcardOk = 1;
  } else {
    DeviceError("failed to open soundcard");
    StopCapture();
  }
}

void TMainForm::DeviceError(const char* reason) {
  TMainControls& c = controls_;
  c.InfoLabel.Caption = "soundcard error :";
  c.ExtraLabel.Caption = reason;
  c.InfoLabel.Visible = true;
  c.ExtraLabel.Visible = true;
  c.ProgressBar.Visible = false;
  c.CalLabel.Visible = false;
  c.RLabel.Visible = false;
  c.CLabel.Visible = false;
  c.LLabel.Visible = false;
  state_->SoundcardOk = 0;
}

bool TMainForm::OpenCapture(int32_t sampleRate, int32_t bufferSize) {
  if (waveIn_ == nullptr) waveIn_ = new TWaveIn(&queue_, bufferSize, kCaptureBufferCount);
  platform::WaveFormatEx* f = waveIn_->WaveFormat();
  if (f == nullptr) return false;
  f->wFormatTag = WAVE_FORMAT_PCM;
  f->nChannels = 2;
  f->nSamplesPerSec = static_cast<uint32_t>(sampleRate);
  f->wBitsPerSample = 16;
  f->nBlockAlign = static_cast<uint16_t>(f->nChannels * f->wBitsPerSample / 8);
  f->nAvgBytesPerSec = f->wBitsPerSample / 8u * f->nSamplesPerSec * f->nChannels;
  return waveIn_->OpenDevice();
}

bool TMainForm::StartCapture() {
  if (waveIn_ == nullptr) return false;
  return waveIn_->StartRecording();
}

void TMainForm::StopCapture() {
  if (waveIn_ != nullptr) {
    waveIn_->StopRecording();
    delete waveIn_;
    waveIn_ = nullptr;
  }
  fourier::ReleaseFFTBuffers();
}

void TMainForm::FormActivate() {
  TMeasurementState& s = *state_;
  if (!s.SoundcardOk) return;
  // The window is activated again whenever it regains the focus; preparing the
  // mixer a second time would save the muted lines as the state to give back.
  if (activated_) return;
  activated_ = true;

  calfile::Values v{};
  const calfile::ReadOutcome outcome = calfile::Read(".", v);
  if (outcome != calfile::ReadOutcome::Missing) {
    s.OpenResistance = v[0];
    s.ShortResistance = v[1];
    s.OpenCapacitance = v[2];
    s.ShortInductance = v[3];
  }
  if (outcome == calfile::ReadOutcome::Read) {
    s.Calibrated = 1;
    KeepCompletedCalibration();
  }

  SaveMixerState();
  mixerChanged_ = true;
  for (uint32_t type = 0; type <= 8191; ++type) {
    if (HasMute(type)) SetMute(type, true);
  }
  if (HasMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)) {
    SetMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, false);
    SetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 65535, 0);
  } else {
    DeviceError("no speaker out detected");
  }
  if (HasMute(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)) {
    SetMute(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, true);
  }
  if (HasMute(MIXERLINE_COMPONENTTYPE_SRC_LINE)) {
    SetMute(MIXERLINE_COMPONENTTYPE_SRC_LINE, true);
    if (!LineIsStereo(MIXERLINE_COMPONENTTYPE_SRC_LINE)) DeviceError("line in is not stereo");
  } else {
    DeviceError("no line in detected");
  }
  if (HasMute(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)) {
    SetMute(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, false);
    SetVolume(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 65535, 0);
  }

  if (s.SoundcardOk) {
    toneGen_.SetFrequency(static_cast<int16_t>(s.LowFrequency));
    toneGen_.SetLeftVolume(kMeasuringVolume);
    toneGen_.SetRightVolume(0);
    toneGen_.Play();
    s.SkipBuffers = 5;
    s.SampleCounter = 11;
    s.AdjustingLevel = 0;
    controls_.InfoLabel.Caption = "initialisation";
    controls_.ProgressBar.Visible = false;
  } else {
    StopCapture();
  }
}

void TMainForm::KeepCompletedCalibration() {
  const TMeasurementState& s = *state_;
  completed_[0] = s.OpenResistance;
  completed_[1] = s.ShortResistance;
  completed_[2] = s.OpenCapacitance;
  completed_[3] = s.ShortInductance;
  haveCompleted_ = true;
}

void TMainForm::GiveMixerBack() {
  for (uint32_t i = 0; i < SavedDestinationLines.size(); ++i) {
    const SavedLine& line = SavedDestinationLines[i];
    if (line.Present) SetMute(MIXERLINE_COMPONENTTYPE_DST_FIRST + i, line.Muted);
  }
  for (uint32_t i = 0; i < SavedSourceLines.size(); ++i) {
    const SavedLine& line = SavedSourceLines[i];
    if (line.Present) SetMute(MIXERLINE_COMPONENTTYPE_SRC_FIRST + i, line.Muted);
  }
  const auto restoreVolume = [](uint32_t type, const SavedLine& line) {
    if (line.Present) SetVolume(type, line.VolumeLeft, line.VolumeRight);
  };
  restoreVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                SavedDestinationLines[MIXERLINE_COMPONENTTYPE_DST_SPEAKERS]);
  restoreVolume(
      MIXERLINE_COMPONENTTYPE_SRC_LINE,
      SavedSourceLines[MIXERLINE_COMPONENTTYPE_SRC_LINE - MIXERLINE_COMPONENTTYPE_SRC_FIRST]);
  restoreVolume(
      MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
      SavedSourceLines[MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT - MIXERLINE_COMPONENTTYPE_SRC_FIRST]);
}

void TMainForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  TMeasurementState& s = *state_;
  if (s.SoundcardOk) {
    StopCapture();
    toneGen_.Stop();
  }
  // A failed activation check has muted the mixer as well; it is given back
  // whenever activation changed it.
  if (mixerChanged_) GiveMixerBack();
  if (s.SoundcardOk && s.Calibrated && haveCompleted_) {
    const calfile::Values v{completed_[0], completed_[1], completed_[2], completed_[3]};
    std::string error;
    if (!calfile::Write(".", v, error)) {
      saveError_ = error;
      std::fprintf(stderr, "zintra: calibration not saved: %s\n", error.c_str());
      if (OnSaveFailed) OnSaveFailed(error);
    }
  }
}

void TMainForm::Dispatch(const platform::Message& message) {
  if (message.message == MM_WIM_DATA) {
    const bool capturing = waveIn_ != nullptr;
    TEngineContext ctx{*state_, controls_, toneGen_, waveIn_};
    if (OnDisplayed) {
      ctx.OnDisplayed = [](void* user, const ImpedanceResult& result) {
        static_cast<TMainForm*>(user)->OnDisplayed(result);
      };
      ctx.OnDisplayedUser = this;
    }
    const int32_t stepBefore = state_->CalStep;
    BufferFull(ctx, message);
    // The last step of a calibration has ended: these are the values to keep.
    if (stepBefore == 4 && state_->CalStep == 0 && state_->Calibrated) KeepCompletedCalibration();
    if (capturing) {
      ++buffersHandled_;
      if (OnBufferHandled) OnBufferHandled();
    }
  } else if (message.message == WM_CLOSE) {
    closeRequested_ = true;
  }
}

// ---- User commands ----------------------------------------------------------

void TMainForm::RestartTone(int frequency) {
  toneGen_.Stop();
  toneGen_.SetFrequency(static_cast<int16_t>(frequency));
  toneGen_.Play();
}

void TMainForm::SelectMode(char letter, int dotLeft, int dotTop, uint16_t frequency) {
  TMeasurementState& s = *state_;
  TMainControls& c = controls_;
  if (s.CalStep != 0 || s.Mode == letter) return;
  s.Mode = letter;
  c.SelectShape.Bounds.Top = c.KnobShape.Bounds.Top + dotTop;
  c.SelectShape.Bounds.Left = c.KnobShape.Bounds.Left + dotLeft;
  if (toneGen_.Frequency() == static_cast<int16_t>(frequency)) return;
  c.InfoLabel.Visible = true;
  c.ResultLabel.Visible = false;
  c.CalLabel.Visible = false;
  s.SkipBuffers = 3;
  s.ResultShown = 0;
  c.InfoLabel.Caption = "adjusting frequency";
  RestartTone(frequency);
}

void TMainForm::RLabelClick() {
  SelectMode('R', kDotR.left, kDotR.top, state_->LowFrequency);
}
void TMainForm::CLabelClick() {
  SelectMode('C', kDotC.left, kDotC.top, state_->LowFrequency);
}
void TMainForm::LLabelClick() {
  SelectMode('L', kDotL.left, kDotL.top, state_->HighFrequency);
}

void TMainForm::CalLabelClick() {
  TMeasurementState& s = *state_;
  TMainControls& c = controls_;
  switch (s.CalStep) {
    case 0:
      s.SampleCounter = -1;
      s.ResultShown = 0;
      c.ResultLabel.Visible = false;
      Show(c.InfoLabel, "calibration step 1 : leave");
      Show(c.ExtraLabel, "connections open, click continue");
      c.CalLabel.Caption = "continue";
      s.CalStep = 1;
      break;
    case 1:
      RestartTone(s.LowFrequency);
      s.SkipBuffers = 5;
      s.SampleCounter = 0;
      s.AdjustingLevel = 1;
      s.LevelStep = 0;
      Show(c.InfoLabel, "calibration step 1 ...");
      c.ExtraLabel.Visible = false;
      c.CalLabel.Visible = false;
      c.CalShape.BrushColor = kColorButtonNormal;
      s.ProgressCount = 0;
      s.ProgressScale = 100.0 / 24.0;
      c.ProgressBar.Position = 0;
      c.ProgressBar.Visible = true;
      s.CalStep = 2;
      break;
    case 3:
      s.SampleCounter = 0;
      Show(c.InfoLabel, "calibration step 2 ...");
      c.ExtraLabel.Visible = false;
      c.CalLabel.Visible = false;
      c.CalShape.BrushColor = kColorButtonNormal;
      s.ProgressCount = 0;
      s.ProgressScale = 100.0 / 34.0;
      c.ProgressBar.Position = 0;
      c.ProgressBar.Visible = true;
      break;
    default:
      break;  // a calibration step is running
  }
}

void TMainForm::LevelLabelClick() {
  TMeasurementState& s = *state_;
  TMainControls& c = controls_;
  if (!s.FixedLevel) {
    toneGen_.Stop();
    toneGen_.SetFrequency(static_cast<int16_t>(s.LowFrequency));
    toneGen_.SetLeftVolume(kFixedLevelVolume);
    toneGen_.Play();
    c.FreqLabel.Visible = true;
    c.FreqShape.Visible = true;
    c.FreqLabel.Caption = "high freq.";
    c.ResultLabel.Visible = false;
    c.InfoLabel.Visible = true;
    c.ExtraLabel.Visible = true;
    c.ProgressBar.Visible = false;
    c.LevelLabel.Caption = "stop";
    c.InfoLabel.Caption = "fixed output level @ " + std::to_string(toneGen_.Frequency()) + "Hz";
    c.ExtraLabel.Caption = "click on stop to measure";
    s.FixedLevel = 1;
    c.CalLabel.Visible = false;
  } else {
    c.FreqLabel.Visible = false;
    c.FreqShape.Visible = false;
    c.InfoLabel.Visible = true;
    c.ExtraLabel.Visible = false;
    c.ResultLabel.Visible = false;
    s.SkipBuffers = 3;
    s.ResultShown = 0;
    c.InfoLabel.Caption = "adjusting frequency";
    toneGen_.Stop();
    toneGen_.SetFrequency(static_cast<int16_t>(s.Mode == 'L' ? s.HighFrequency : s.LowFrequency));
    toneGen_.SetLeftVolume(kMeasuringVolume);
    toneGen_.Play();
    s.FixedLevel = 0;
    c.LevelLabel.Caption = "level 80 %";
    c.CalLabel.Visible = true;
  }
}

void TMainForm::FreqLabelClick() {
  TMeasurementState& s = *state_;
  TMainControls& c = controls_;
  const bool toHigh = toneGen_.Frequency() == static_cast<int16_t>(s.LowFrequency);
  toneGen_.Stop();
  toneGen_.SetFrequency(static_cast<int16_t>(toHigh ? s.HighFrequency : s.LowFrequency));
  toneGen_.SetLeftVolume(kFixedLevelVolume);
  toneGen_.Play();
  c.FreqLabel.Caption = toHigh ? "low freq." : "high freq.";
  c.InfoLabel.Caption = "fixed output level @ " + std::to_string(toneGen_.Frequency()) + "Hz";
}

void TMainForm::DiaLabelClick() {
  TMeasurementState& s = *state_;
  TMainControls& c = controls_;
  if (s.DiagnosticsShown) {
    c.ClientHeight = 84;
    s.DiagnosticsShown = 0;
    c.DiaLabel.Hint = "show diagnostic screen";
  } else {
    c.ClientHeight = 176;
    s.DiagnosticsShown = 1;
    c.DiaLabel.Hint = "hide diagnostic screen";
  }
}

void TMainForm::HelpLabelClick() {
  if (ShowHelp) ShowHelp(helpFile_);
}

// ---- Hover highlighting -----------------------------------------------------

void TMainForm::CalLabelMouseMove() {
  const TMeasurementState& s = *state_;
  TMainControls& c = controls_;
  if (s.FixedLevel != 0 || !(s.ResultShown == 1 || s.CalStep == 1 || s.CalStep == 3)) return;
  LightButton(c.CalShape);
  ResetButton(c.LevelShape);
  ResetButton(c.FreqShape);
  ResetButton(c.HelpShape);
  ResetButton(c.DiaShape);
  ResetLetter(c.RLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.CLabel);
}

void TMainForm::HelpLabelMouseMove() {
  TMainControls& c = controls_;
  LightButton(c.HelpShape);
  ResetButton(c.LevelShape);
  ResetButton(c.FreqShape);
  ResetButton(c.CalShape);
  ResetButton(c.DiaShape);
  ResetLetter(c.RLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.CLabel);
}

void TMainForm::DiaLabelMouseMove() {
  TMainControls& c = controls_;
  LightButton(c.DiaShape);
  ResetButton(c.LevelShape);
  ResetButton(c.FreqShape);
  ResetButton(c.CalShape);
  ResetButton(c.HelpShape);
  ResetLetter(c.RLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.CLabel);
}

void TMainForm::LevelLabelMouseMove() {
  TMainControls& c = controls_;
  LightButton(c.LevelShape);
  ResetButton(c.FreqShape);
  ResetButton(c.HelpShape);
  ResetButton(c.CalShape);
  ResetLetter(c.RLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.CLabel);
}

void TMainForm::FreqLabelMouseMove() {
  TMainControls& c = controls_;
  LightButton(c.FreqShape);
  ResetButton(c.LevelShape);
  ResetButton(c.HelpShape);
  ResetButton(c.CalShape);
  ResetLetter(c.RLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.CLabel);
}

void TMainForm::FormMouseMove() {
  TMainControls& c = controls_;
  ResetButton(c.LevelShape);
  ResetButton(c.CalShape);
  ResetButton(c.HelpShape);
  ResetButton(c.DiaShape);
  ResetLetter(c.RLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.CLabel);
}

void TMainForm::RLabelMouseMove() {
  TMainControls& c = controls_;
  if (state_->ResultShown != 1) return;
  LightLetter(c.RLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.CLabel);
  ResetButton(c.CalShape);
  ResetButton(c.HelpShape);
  ResetButton(c.LevelShape);
  ResetButton(c.FreqShape);
}

void TMainForm::LLabelMouseMove() {
  TMainControls& c = controls_;
  if (state_->ResultShown != 1) return;
  LightLetter(c.LLabel);
  ResetLetter(c.RLabel);
  ResetLetter(c.CLabel);
  ResetButton(c.CalShape);
  ResetButton(c.HelpShape);
  ResetButton(c.LevelShape);
  ResetButton(c.FreqShape);
}

void TMainForm::CLabelMouseMove() {
  TMainControls& c = controls_;
  if (state_->ResultShown != 1) return;
  LightLetter(c.CLabel);
  ResetLetter(c.LLabel);
  ResetLetter(c.RLabel);
  ResetButton(c.CalShape);
  ResetButton(c.HelpShape);
  ResetButton(c.LevelShape);
  ResetButton(c.FreqShape);
}
