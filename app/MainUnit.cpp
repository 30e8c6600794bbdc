#include "app/MainUnit.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/CalibrationFile.h"
#include "app/MainDesign.h"
#include "app/MixerStateFile.h"
#include "engine/Calibration.h"
#include "engine/Engine.h"
#include "engine/StartValues.h"
#include "engine/Texts.h"
#include "engine/precision/PrecisionFile.h"
#include "fourier/Fourier.h"
#include "mixer/SoundcardUnit.h"
#include "platform/Services.h"

namespace {

using namespace platform;
using mainwindow::TFormListener;

constexpr int32_t kCaptureBufferCount = 4;

constexpr uint8_t kFixedLevelVolume = 80;  // the "level 80 %" of the level button
using startvalues::kMeasuringVolume;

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

// What a failed check means, when nothing more precise is known.
std::string BuiltInDetail(std::string_view reason) {
  if (reason == texts::kNoSoundcard) return "the sound card has no playback device";
  if (reason == texts::kOpenFailed) return "the recording device could not be opened";
  if (reason == texts::kNoSpeakerOut) return "the mixer has no speaker output line";
  if (reason == texts::kLineInNotStereo) return "the line input does not record two channels";
  if (reason == texts::kNoLineIn) return "the mixer has no line input";
  return std::string(reason);
}

// A capture object's error text on one line: the device's own text when the
// object framed it ("Could not open ...: \r <device text>"), else the whole text.
std::string CaptureDetail(const std::string& text) {
  std::string out = text;
  if (const size_t cr = out.rfind('\r'); cr != std::string::npos) out.erase(0, cr + 1);
  for (char& ch : out) {
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

// "fixed output level @ 980Hz"
void ShowFixedLevelFrequency(TLabel& label, int16_t frequency) {
  label.Caption = texts::kFixedLevelAt + std::to_string(frequency) + texts::kHertz;
}

// ---- The hover table ----
// One row per pointer-move handler: when its condition holds, it lights its own
// button or letter, then resets the listed buttons and letters (a letter's row
// resets the letters before the buttons). The rows differ on purpose: the
// level, frequency and letter rows leave DiaShape alone, the background's row
// leaves FreqShape alone.

using C = TMainControls;

bool Always(const TMeasurementState&) {
  return true;
}
bool CalButtonActive(const TMeasurementState& s) {
  return s.FixedLevel == 0 &&
         (s.ResultShown == 1 || s.CalStep == kCalStepOpenWait || s.CalStep == kCalStepShortLow);
}
bool ResultOnShow(const TMeasurementState& s) {
  return s.ResultShown == 1;
}

struct HoverEntry {
  bool (*condition)(const TMeasurementState&);
  TShape C::*litButton;                // null: the row lights no button
  TLabel C::*litLetter;                // null: the row lights no letter
  std::array<TShape C::*, 4> buttons;  // reset in order; trailing nulls unused
  std::array<TLabel C::*, 3> letters;  // reset in order; trailing nulls unused
};

enum class HoverRow { kCal, kHelp, kDia, kLevel, kFreq, kForm, kR, kL, kC };

constexpr std::array<HoverEntry, 9> kHoverTable{{
    {CalButtonActive,
     &C::CalShape,
     nullptr,
     {&C::LevelShape, &C::FreqShape, &C::HelpShape, &C::DiaShape},
     {&C::RLabel, &C::LLabel, &C::CLabel}},
    {Always,
     &C::HelpShape,
     nullptr,
     {&C::LevelShape, &C::FreqShape, &C::CalShape, &C::DiaShape},
     {&C::RLabel, &C::LLabel, &C::CLabel}},
    {Always,
     &C::DiaShape,
     nullptr,
     {&C::LevelShape, &C::FreqShape, &C::CalShape, &C::HelpShape},
     {&C::RLabel, &C::LLabel, &C::CLabel}},
    {Always,
     &C::LevelShape,
     nullptr,
     {&C::FreqShape, &C::HelpShape, &C::CalShape, nullptr},
     {&C::RLabel, &C::LLabel, &C::CLabel}},
    {Always,
     &C::FreqShape,
     nullptr,
     {&C::LevelShape, &C::HelpShape, &C::CalShape, nullptr},
     {&C::RLabel, &C::LLabel, &C::CLabel}},
    {Always,
     nullptr,
     nullptr,
     {&C::LevelShape, &C::CalShape, &C::HelpShape, &C::DiaShape},
     {&C::RLabel, &C::LLabel, &C::CLabel}},
    {ResultOnShow,
     nullptr,
     &C::RLabel,
     {&C::CalShape, &C::HelpShape, &C::LevelShape, &C::FreqShape},
     {&C::LLabel, &C::CLabel, nullptr}},
    {ResultOnShow,
     nullptr,
     &C::LLabel,
     {&C::CalShape, &C::HelpShape, &C::LevelShape, &C::FreqShape},
     {&C::RLabel, &C::CLabel, nullptr}},
    {ResultOnShow,
     nullptr,
     &C::CLabel,
     {&C::CalShape, &C::HelpShape, &C::LevelShape, &C::FreqShape},
     {&C::LLabel, &C::RLabel, nullptr}},
}};

void ResetButtons(const HoverEntry& row, TMainControls& c) {
  for (TShape C::*b : row.buttons) {
    if (b != nullptr) ResetButton(c.*b);
  }
}
void ResetLetters(const HoverEntry& row, TMainControls& c) {
  for (TLabel C::*l : row.letters) {
    if (l != nullptr) ResetLetter(c.*l);
  }
}

// When the row's condition fails nothing is written, not even the resets.
void Hover(HoverRow which, const TMeasurementState& s, TMainControls& c) {
  const HoverEntry& row = kHoverTable[static_cast<size_t>(which)];
  if (!row.condition(s)) return;
  if (row.litLetter != nullptr) {
    LightLetter(c.*row.litLetter);
    ResetLetters(row, c);
    ResetButtons(row, c);
    return;
  }
  if (row.litButton != nullptr) LightButton(c.*row.litButton);
  ResetButtons(row, c);
  ResetLetters(row, c);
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
  StopRetryTicker();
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

  startvalues::SetCreation(s);
  c.Caption = "Zintra v" + s.VersionText;
  helpFile_ = texts::kHelpFile;
  c.ClientHeight = 84;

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

  s.CalFile = calfile::kFileName;

  if (CurrentServices().waveOut->GetNumDevs() == 0) {
    DeviceError(texts::kNoSoundcard);
    return;
  }
  if (OpenCapture(s.SampleRate, s.BufferBytes) && StartCapture()) {
    s.SoundcardOk = 1;
  } else {
    DeviceError(texts::kOpenFailed,
                waveIn_ != nullptr ? CaptureDetail(waveIn_->LastError()) : std::string());
    StopCapture();
  }
}

void TMainForm::DeviceError(const char* reason, const std::string& detail) {
  TMainControls& c = controls_;
  std::string precise = detail;
  if (precise.empty()) precise = hub_.Explain(reason);
  if (precise.empty()) precise = BuiltInDetail(reason);
  c.DeviceErrorDetail = precise;
  c.InfoLabel.Caption = texts::kSoundcardError;
  c.ExtraLabel.Caption = reason;
  c.InfoLabel.Visible = true;
  c.ExtraLabel.Visible = true;
  c.ProgressBar.Visible = false;
  c.CalLabel.Visible = false;
  c.RLabel.Visible = false;
  c.CLabel.Visible = false;
  c.LLabel.Visible = false;
  state_->SoundcardOk = 0;
  hub_.Raise(&TFormListener::OnDeviceError, precise);
}

bool TMainForm::OpenCapture(int32_t sampleRate, int32_t bufferSize) {
  if (waveIn_ == nullptr) {
    waveIn_ = std::make_unique<TWaveIn>(&queue_, bufferSize, kCaptureBufferCount);
    // Every text the capture object reports is heard: a failure to queue a
    // buffer stops recording, and the reason is what the user is shown then.
    waveIn_->OnError = [this](const std::string& text) { lastCaptureError_ = text; };
  }
  platform::WaveFormatEx* f = waveIn_->WaveFormat();
  if (f == nullptr) return false;
  startvalues::SetCaptureFormat(*f, sampleRate);
  return waveIn_->OpenDevice();
}

bool TMainForm::StartCapture() {
  if (waveIn_ == nullptr) return false;
  return waveIn_->StartRecording();
}

void TMainForm::StopCapture() {
  if (waveIn_ != nullptr) {
    waveIn_->StopRecording();
    waveIn_.reset();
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

  // A missing file leaves the values alone, and so does a damaged one: none
  // of its values is used, the reason is told, and the file stays as it is
  // for the user (a completed calibration replaces it).
  calfile::Values v{s.OpenResistance, s.ShortResistance, s.OpenCapacitance, s.ShortInductance};
  std::string calNotRead;
  if (calfile::Read(".", v, calNotRead)) {
    s.Calibrated = 1;
    s.OpenResistance = v[0];
    s.ShortResistance = v[1];
    s.OpenCapacitance = v[2];
    s.ShortInductance = v[3];
    KeepCompletedCalibration();
  } else if (!calfile::Find(".").empty()) {
    std::fprintf(stderr, "zintra: calibration not used: %s\n", calNotRead.c_str());
    hub_.Raise(&TFormListener::OnCalibrationNotUsed, calNotRead);
  }

  std::string precisionError;
  if (precision::ReadCalibrations(".", precision_.calibration, precision_.otherReferences,
                                  precisionError) == precision::FileOutcome::kInvalid) {
    // Left as it is on disk; it is replaced only by a new calibration.
    std::fprintf(stderr, "zintra: precision calibration not used: %s\n", precisionError.c_str());
  }
  // The reference given picks its own calibration (none when it has none yet).
  if (precision::Outcome unused; precision_.SelectReference(referenceOverride_, unused)) {
    precisionDirty_ = true;
  }
  hub_.Raise(&TFormListener::OnReferenceChanged, precision_.calibration.referenceOhms);

  // A run that died with the mixer prepared left its saved state behind: that
  // is the user's mixer, and it goes back before this run saves what it finds.
  // A run that is still going keeps its own state, and the mixer as it set it.
  std::string notPrepared;
  if (!MixerStateFile.empty()) {
    mixerstate::Lines destinations{}, sources{};
    mixerstate::Owner owner;
    std::string notRead;
    if (mixerstate::Read(MixerStateFile, destinations, sources, notRead, &owner)) {
      if (mixerstate::RunsElsewhere(owner)) {
        notPrepared = "another run of the meter (process " + std::to_string(owner.pid) +
                      ") has prepared this mixer and gives it back (" + MixerStateFile + ")";
      } else {
        SavedDestinationLines = destinations;
        SavedSourceLines = sources;
        GiveMixerBack();
        hub_.Raise(&TFormListener::OnMixerRecovered,
                   "the mixer settings that a run which did not close left behind (" +
                       MixerStateFile + ") have been given back");
      }
    }
  }
  if (notPrepared.empty()) {
    SaveMixerState();
    // The mixer is changed only once what it holds is kept for a run that dies.
    std::string error;
    if (!MixerStateFile.empty() &&
        !mixerstate::Write(MixerStateFile, SavedDestinationLines, SavedSourceLines, error)) {
      notPrepared = "its settings could not be kept to give back: " + error;
    }
  }
  const bool prepare = notPrepared.empty();
  if (prepare) {
    mixerChanged_ = true;
  } else {
    hub_.Raise(&TFormListener::OnMixerNotPrepared, "mixer not prepared: " + notPrepared);
  }
  // The start-up checks read the mixer either way.
  if (prepare) {
    for (uint32_t type = 0; type <= 8191; ++type) {
      if (HasMute(type)) SetMute(type, true);
    }
  }
  if (HasMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)) {
    if (prepare) {
      SetMute(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, false);
      SetVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 65535, 0);
    }
  } else {
    DeviceError(texts::kNoSpeakerOut);
  }
  if (prepare && HasMute(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE)) {
    SetMute(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, true);
  }
  if (HasMute(MIXERLINE_COMPONENTTYPE_SRC_LINE)) {
    if (prepare) SetMute(MIXERLINE_COMPONENTTYPE_SRC_LINE, true);
    if (!LineIsStereo(MIXERLINE_COMPONENTTYPE_SRC_LINE)) DeviceError(texts::kLineInNotStereo);
  } else {
    DeviceError(texts::kNoLineIn);
  }
  if (prepare && HasMute(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)) {
    SetMute(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, false);
    SetVolume(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 65535, 0);
  }

  if (s.SoundcardOk) {
    startvalues::PlayMeasuringTone(toneGen_, s.LowFrequency);
    startvalues::SetMeasuringStart(s);
    controls_.InfoLabel.Caption = texts::kInitialisation;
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

void TMainForm::NoteIncomplete(const platform::WaveHeader& header) {
  // Buffers handed back by a reset hold fewer bytes than recorded; only a gap
  // inside a buffer that the device filled is news.
  if ((header.dwFlags & platform::WHDR_GAP) == 0) return;
  ++gaps_;
  // The diagnostics panel's heading counts the gaps from the first one on;
  // until then it reads as it always has.
  controls_.DiagnosticsLabel.Caption = "diagnostics : " + std::to_string(gaps_) +
                                       (gaps_ == 1 ? " gap" : " gaps") + " in the recording";
  std::string event = "gap in the recording: the buffer was not analysed";
  if (header.reserved != 0) {
    event = "gap in the recording: " + std::to_string(header.reserved) +
            " frames lost; the buffer was not analysed";
  }
  hub_.Raise(&TFormListener::OnCaptureEvent, event);
}

void TMainForm::CaptureStopped(const std::string& detail) {
  StopCapture();
  toneGen_.Stop();
  captureLost_ = true;
  const std::string precise = detail.empty() ? texts::kRecordingStopped : detail;
  // The last reading goes with the card: the panel holds the two message lines only.
  controls_.ResultLabel.Visible = false;
  state_->ResultShown = 0;
  DeviceError(texts::kRecordingStopped, precise);
  hub_.Raise(&TFormListener::OnCaptureEvent, "recording stopped: " + precise);
  StartRetryTicker();
}

void TMainForm::StartRetryTicker() {
  {
    std::lock_guard lock(retryMutex_);
    if (retryRunning_) return;
  }
  // A ticker that has been told to stop, joined without the lock it needs to end.
  if (retryThread_.joinable()) retryThread_.join();
  {
    std::lock_guard lock(retryMutex_);
    retryRunning_ = true;
  }
  retryThread_ = std::thread([this] {
    std::unique_lock lock(retryMutex_);
    while (retryRunning_) {
      if (retryWake_.wait_for(lock, std::chrono::seconds(1), [this] { return !retryRunning_; })) {
        break;
      }
      queue_.Post(WM_RETRY_CAPTURE, 0, 0);
    }
  });
}

void TMainForm::StopRetryTicker() {
  {
    std::lock_guard lock(retryMutex_);
    retryRunning_ = false;
  }
  retryWake_.notify_all();
  if (retryThread_.joinable()) retryThread_.join();
}

void TMainForm::RetryCapture() {
  TMeasurementState& s = *state_;
  if (!captureLost_ || closed_) return;
  lastCaptureError_.clear();
  if (!(OpenCapture(s.SampleRate, s.BufferBytes) && StartCapture())) {
    StopCapture();  // the next tick tries again
    return;
  }
  captureLost_ = false;
  {
    std::lock_guard lock(retryMutex_);
    retryRunning_ = false;
  }
  retryWake_.notify_all();
  // The ticker ends by itself; it is joined by the next start or at close.

  // Measuring resumes as after activation, with a level search at the tone of
  // the mode. A calibration that was running is abandoned: the values of the
  // last completed one are in force again.
  TMainControls& c = controls_;
  s.SoundcardOk = 1;
  c.DeviceErrorDetail.clear();
  c.RLabel.Visible = true;
  c.CLabel.Visible = true;
  c.LLabel.Visible = true;
  c.ExtraLabel.Visible = false;
  c.InfoLabel.Visible = true;
  c.InfoLabel.Caption = texts::kInitialisation;
  c.ProgressBar.Visible = false;
  c.CalLabel.Caption = texts::kCalibrate;
  if (s.CalStep != kCalStepNone && haveCompleted_) {
    s.OpenResistance = completed_[0];
    s.ShortResistance = completed_[1];
    s.OpenCapacitance = completed_[2];
    s.ShortInductance = completed_[3];
  }
  s.CalStep = kCalStepNone;
  if (s.FixedLevel) {
    s.FixedLevel = 0;
    c.FreqLabel.Visible = false;
    c.FreqShape.Visible = false;
    c.LevelLabel.Caption = texts::kLevelButton;
  }
  toneGen_.Stop();
  toneGen_.SetFrequency(static_cast<int16_t>(s.Mode == 'L' ? s.HighFrequency : s.LowFrequency));
  toneGen_.SetLeftVolume(kMeasuringVolume);
  toneGen_.SetRightVolume(0);
  toneGen_.Play();
  s.ResultShown = 0;
  s.SkipBuffers = 5;
  s.SampleCounter = kSampleCounterMeasuring;
  s.AdjustingLevel = 1;
  s.LevelStep = 0;
  hub_.Raise(&TFormListener::OnCaptureEvent, std::string("recording resumed"));
}

bool TMainForm::GiveMixerBack() {
  bool all = true;
  for (uint32_t i = 0; i < SavedDestinationLines.size(); ++i) {
    const SavedLine& line = SavedDestinationLines[i];
    if (line.Present) all = SetMute(MIXERLINE_COMPONENTTYPE_DST_FIRST + i, line.Muted) && all;
  }
  for (uint32_t i = 0; i < SavedSourceLines.size(); ++i) {
    const SavedLine& line = SavedSourceLines[i];
    if (line.Present) all = SetMute(MIXERLINE_COMPONENTTYPE_SRC_FIRST + i, line.Muted) && all;
  }
  // A line without a volume control has none to give back.
  platform::MixerControl unused;
  const auto restoreVolume = [&all, &unused](uint32_t type, const SavedLine& line) {
    if (line.Present && !SetVolume(type, line.VolumeLeft, line.VolumeRight) &&
        FindVolumeControl(type, unused) == platform::MMSYSERR_NOERROR) {
      all = false;
    }
  };
  restoreVolume(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                SavedDestinationLines[MIXERLINE_COMPONENTTYPE_DST_SPEAKERS]);
  restoreVolume(
      MIXERLINE_COMPONENTTYPE_SRC_LINE,
      SavedSourceLines[MIXERLINE_COMPONENTTYPE_SRC_LINE - MIXERLINE_COMPONENTTYPE_SRC_FIRST]);
  restoreVolume(
      MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
      SavedSourceLines[MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT - MIXERLINE_COMPONENTTYPE_SRC_FIRST]);
  return all;
}

void TMainForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  StopRetryTicker();
  TMeasurementState& s = *state_;
  if (s.SoundcardOk) {
    StopCapture();
    toneGen_.Stop();
  }
  // A failed activation check has muted the mixer as well; it is given back
  // whenever activation changed it.
  if (mixerChanged_) {
    if (GiveMixerBack()) {
      // Given back: nothing is left for a later start to mend.
      if (!MixerStateFile.empty()) mixerstate::Remove(MixerStateFile);
    } else if (!MixerStateFile.empty()) {
      // The mixer would not take it (its sound server gone, say): the next start gives it back.
      std::fprintf(stderr,
                   "zintra: the mixer settings could not all be given back; they are kept in "
                   "%s for the next start\n",
                   MixerStateFile.c_str());
    }
  }
  // A capture that stopped while the meter ran does not lose the calibration.
  if ((s.SoundcardOk || captureLost_) && s.Calibrated && haveCompleted_) {
    const calfile::Values v{completed_[0], completed_[1], completed_[2], completed_[3]};
    std::string error;
    if (!calfile::Write(".", v, error)) {
      saveError_ = error;
      std::fprintf(stderr, "zintra: calibration not saved: %s\n", error.c_str());
      hub_.Raise(&TFormListener::OnSaveFailed, error);
    }
  }
  if (s.SoundcardOk && precisionDirty_) SavePrecision();
}

void TMainForm::SavePrecision() {
  std::string error;
  if (precision::WriteCalibrations(".", precision_.calibration, precision_.otherReferences,
                                   error)) {
    precisionDirty_ = false;
  } else {
    std::fprintf(stderr, "zintra: precision calibration not saved: %s\n", error.c_str());
  }
}

void TMainForm::OnAnalysedBuffer(const TMeasurementState& s, int best, double frequency) {
  const precision::Complex left(s.LeftRe[static_cast<size_t>(best)],
                                s.LeftIm[static_cast<size_t>(best)]);
  const precision::Complex right(s.RightRe[static_cast<size_t>(best)],
                                 s.RightIm[static_cast<size_t>(best)]);
  precision_.SetModeFrequency(s.Mode == 'L' ? s.HighFrequency : s.LowFrequency);
  precision_.frames = s.BufferBytes / 4;
  const precision::Outcome o =
      precision_.OnAnalysed(left, right, frequency, s.Mode, s.CalStep, s.SampleCounter);
  if (o.retuneHz > 0.0) retuneHz_ = o.retuneHz;  // after the buffer, not inside it
  if (o.calibrationChanged) SavePrecision();
  if (autoMode_ && s.CalStep == kCalStepNone && !s.FixedLevel && precision_.HasReading() &&
      precision_.ChannelState() == precision::ChannelRun::kIdle) {
    const char letter = precision::AutoModeLetter(precision_.Last(), s.Mode);
    if (letter != s.Mode) autoLetter_ = letter;  // after the buffer, not inside it
  }
  hub_.Raise(&TFormListener::OnPrecision);
}

// The automatic mode shows the precision reading of the same buffer, which
// needs no calibration to be read (the letter says which quantity it is).
void TMainForm::ShowAutoCaption(const ImpedanceResult& result) {
  TLabel& label = controls_.ResultLabel;
  if (!autoMode_ || !label.Visible || result.Silent || !precision_.HasReading()) return;
  // The letter chosen in this buffer is clicked after it; its quantity shows now.
  const char letter = autoLetter_ != 0 ? autoLetter_ : state_->Mode;
  const precision::Reading& last = precision_.Last();
  const precision::Reading r = precision::Describe(
      last.z, last.frequency, precision::QuantityForMode(letter), precision_.model);
  label.Caption = precision::FormatSi(r.primary, r.unit);
}

void TMainForm::SetReference(double ohms) {
  precision::Outcome o;
  if (!precision_.SelectReference(ohms, o)) return;
  precisionDirty_ = true;
  if (o.retuneHz > 0.0) RestartTone(static_cast<int>(o.retuneHz));
  hub_.Raise(&TFormListener::OnReferenceChanged, ohms);
}

void TMainForm::ChannelsClick() {
  PrecisionCorrectionClick(precision::RunKind::kChannels);
}

void TMainForm::PrecisionCorrectionClick(precision::RunKind kind) {
  const TMeasurementState& s = *state_;
  if (!s.SoundcardOk || s.CalStep != 0 || s.SampleCounter <= kSampleCounterRunEnd || s.FixedLevel) {
    return;
  }
  precision_.SetModeFrequency(s.Mode == 'L' ? s.HighFrequency : s.LowFrequency);
  const precision::Outcome o = precision_.StartRun(kind, toneGen_.Frequency());
  if (o.retuneHz > 0.0) RestartTone(static_cast<int>(o.retuneHz));
}

void TMainForm::RetuneTone(int hz) {
  TMeasurementState& s = *state_;
  if (hz < 20 || hz > 20000 || s.CalStep != kCalStepNone ||
      precision_.ChannelState() != precision::ChannelRun::kIdle ||
      toneGen_.Frequency() == static_cast<int16_t>(hz)) {
    return;
  }
  s.SkipBuffers = 3;  // as a mode change lets pass
  RestartTone(hz);
}

void TMainForm::Dispatch(const platform::Message& message) {
  if (message.message == MM_WIM_DATA) {
    TWaveIn* capture = waveIn_.get();
    const bool capturing = capture != nullptr;
    TEngineContext ctx{*state_, controls_, toneGen_, capture};
    ctx.OnDisplayed = [](void* user, const ImpedanceResult& result) {
      auto* form = static_cast<TMainForm*>(user);
      form->ShowAutoCaption(result);
      form->hub_.Raise(&TFormListener::OnDisplayed, result);
    };
    ctx.OnDisplayedUser = this;
    if (hub_.BufferTakerProvided()) {
      ctx.Tap = [](void* user, TMeasurementState& state) {
        return static_cast<TMainForm*>(user)->hub_.TakeBuffer(state);
      };
      ctx.TapUser = this;
    }
    ctx.OnIncomplete = [](void* user, const platform::WaveHeader& header) {
      static_cast<TMainForm*>(user)->NoteIncomplete(header);
    };
    ctx.OnIncompleteUser = this;
    const int32_t stepBefore = state_->CalStep;
    const bool closesRun =
        stepBefore >= kCalStepOpen && state_->SampleCounter == kSampleCounterRunEnd;
    if (closesRun) precisionBefore_ = precision_.calibration;
    ctx.OnAnalysed = [](void* user, const TMeasurementState& state, int best, double hz) {
      static_cast<TMainForm*>(user)->OnAnalysedBuffer(state, best, hz);
    };
    ctx.OnAnalysedUser = this;
    BufferFull(ctx, message);
    // The last step of a calibration has ended: these are the values to keep.
    if (stepBefore == 4 && state_->CalStep == 0 && state_->Calibrated) KeepCompletedCalibration();
    // A refused step stores nothing: neither does the precision reading's run.
    if (state_->CalibrationRefused) {
      state_->CalibrationRefused = 0;
      if (closesRun) {
        precision_.calibration = precisionBefore_;
        SavePrecision();
      }
    }
    NameBenchButtons();
    if (retuneHz_ > 0.0) {
      RestartTone(static_cast<int>(retuneHz_));
      retuneHz_ = 0.0;
    }
    if (autoLetter_ != 0) {
      SelectModeLetter(autoLetter_);
      autoLetter_ = 0;
    }
    // A buffer that could not be queued again has stopped recording.
    if (capturing && state_->SoundcardOk && !capture->Recording()) {
      CaptureStopped(
          CaptureDetail(lastCaptureError_.empty() ? capture->LastError() : lastCaptureError_));
    }
    if (capturing) {
      ++buffersHandled_;
      hub_.Raise(&TFormListener::OnBufferHandled);
    }
  } else if (message.message == MM_WIM_FAULT) {
    // The device can record no more (the card went away, the sound server quit).
    if (waveIn_ != nullptr && state_->SoundcardOk) {
      const std::string text = WaveInErrorText(static_cast<platform::MMRESULT>(message.lParam));
      waveIn_->ReportError(text);
      CaptureStopped(CaptureDetail(text));
    }
  } else if (message.message == WM_RETRY_CAPTURE) {
    RetryCapture();
  } else if (message.message == WM_CLOSE) {
    closeRequested_ = true;
  } else {
    hub_.Raise(&TFormListener::OnMessage, message);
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
  if (s.CalStep != kCalStepNone || s.Mode == letter) return;
  s.Mode = letter;
  c.SelectShape.Bounds.Top = c.KnobShape.Bounds.Top + dotTop;
  c.SelectShape.Bounds.Left = c.KnobShape.Bounds.Left + dotLeft;
  if (toneGen_.Frequency() == static_cast<int16_t>(frequency)) return;
  c.InfoLabel.Visible = true;
  c.ResultLabel.Visible = false;
  c.CalLabel.Visible = false;
  s.SkipBuffers = 3;
  s.ResultShown = 0;
  c.InfoLabel.Caption = texts::kAdjustingFrequency;
  RestartTone(frequency);
}

void TMainForm::SelectModeLetter(char letter) {
  switch (letter) {
    case 'R':
      SelectMode('R', kDotR.left, kDotR.top, state_->LowFrequency);
      break;
    case 'C':
      SelectMode('C', kDotC.left, kDotC.top, state_->LowFrequency);
      break;
    case 'L':
      SelectMode('L', kDotL.left, kDotL.top, state_->HighFrequency);
      break;
    default:
      break;
  }
}

// A letter the user chose ends the automatic mode (a click the calibration
// ignores does not).
void TMainForm::ChooseMode(char letter) {
  if (state_->CalStep != kCalStepNone) return;
  autoMode_ = false;
  SelectModeLetter(letter);
}

void TMainForm::RLabelClick() {
  ChooseMode('R');
}
void TMainForm::CLabelClick() {
  ChooseMode('C');
}
void TMainForm::LLabelClick() {
  ChooseMode('L');
}
void TMainForm::AutoModeClick() {
  autoMode_ = true;
}

void TMainForm::CalLabelClick() {
  TWaveIn* capture = waveIn_.get();
  TEngineContext ctx{*state_, controls_, toneGen_, capture};
  StartCalibrationStep(ctx);
  NameBenchButtons();
}

void TMainForm::NameBenchButtons() {
  TLabel& extra = controls_.ExtraLabel;
  if (!BenchPrompts || !extra.Visible) return;
  const std::string& info = controls_.InfoLabel.Caption;
  const bool refused = extra.Caption == texts::kPartConnected;
  if (extra.Caption == texts::kCalStep1Prompt || (refused && info == texts::kLeadsNotOpen)) {
    extra.Caption = texts::kBenchOpenPrompt;
  } else if (extra.Caption == texts::kCalStep2Prompt ||
             (refused && info == texts::kLeadsNotShorted)) {
    extra.Caption = texts::kBenchShortPrompt;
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
    c.FreqLabel.Caption = texts::kHighFrequency;
    c.ResultLabel.Visible = false;
    c.InfoLabel.Visible = true;
    c.ExtraLabel.Visible = true;
    c.ProgressBar.Visible = false;
    c.LevelLabel.Caption = texts::kLevelStop;
    ShowFixedLevelFrequency(c.InfoLabel, toneGen_.Frequency());
    c.ExtraLabel.Caption = texts::kClickStop;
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
    c.InfoLabel.Caption = texts::kAdjustingFrequency;
    toneGen_.Stop();
    toneGen_.SetFrequency(static_cast<int16_t>(s.Mode == 'L' ? s.HighFrequency : s.LowFrequency));
    toneGen_.SetLeftVolume(kMeasuringVolume);
    toneGen_.Play();
    s.FixedLevel = 0;
    c.LevelLabel.Caption = texts::kLevelButton;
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
  c.FreqLabel.Caption = toHigh ? texts::kLowFrequency : texts::kHighFrequency;
  ShowFixedLevelFrequency(c.InfoLabel, toneGen_.Frequency());
}

void TMainForm::DiaLabelClick() {
  TMeasurementState& s = *state_;
  TMainControls& c = controls_;
  if (s.DiagnosticsShown) {
    c.ClientHeight = 84;
    s.DiagnosticsShown = 0;
    c.DiaLabel.Hint = texts::kShowDiagnostics;
  } else {
    c.ClientHeight = 176;
    s.DiagnosticsShown = 1;
    c.DiaLabel.Hint = texts::kHideDiagnostics;
  }
}

void TMainForm::HelpLabelClick() {
  hub_.Raise(&TFormListener::OnHelpAsked, helpFile_);
}

// ---- Hover highlighting -----------------------------------------------------

void TMainForm::CalLabelMouseMove() {
  Hover(HoverRow::kCal, *state_, controls_);
}
void TMainForm::HelpLabelMouseMove() {
  Hover(HoverRow::kHelp, *state_, controls_);
}
void TMainForm::DiaLabelMouseMove() {
  Hover(HoverRow::kDia, *state_, controls_);
}
void TMainForm::LevelLabelMouseMove() {
  Hover(HoverRow::kLevel, *state_, controls_);
}
void TMainForm::FreqLabelMouseMove() {
  Hover(HoverRow::kFreq, *state_, controls_);
}
void TMainForm::FormMouseMove() {
  Hover(HoverRow::kForm, *state_, controls_);
}
void TMainForm::RLabelMouseMove() {
  Hover(HoverRow::kR, *state_, controls_);
}
void TMainForm::LLabelMouseMove() {
  Hover(HoverRow::kL, *state_, controls_);
}
void TMainForm::CLabelMouseMove() {
  Hover(HoverRow::kC, *state_, controls_);
}
