#pragma once
// TMainForm: the main window's logic over the control model. It owns the
// controls, the tone generator, the measurement state and the capture object;
// the Qt window and the console view only draw its controls and forward
// pointer moves, clicks and the device messages to it.
//
// The event handlers carry the window's own names (control plus event), and
// three places bind them by name: the windows' shared hit table and the
// TFormEvents relay (app/ControlStack.cpp, app/FormEvents.h), the script
// runner's command table (Script.cpp) and the tests. A renamed handler must be renamed in all of
// them.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/FormEvents.h"
#include "capture/UWavein.h"
#include "engine/Controls.h"
#include "engine/MeasurementState.h"
#include "engine/precision/PrecisionMeter.h"
#include "platform/MessageQueue.h"
#include "tonegen/ToneGen.h"

// Asks the owner to try the capture device again (posted once a second by the
// form's own ticker while capture is down).
inline constexpr uint32_t WM_RETRY_CAPTURE = 0x8001;

// Asks the window to close (posted to Queue() by the signal watcher, or by
// anything else that wants the program to end through the close sequence).
inline constexpr uint32_t WM_CLOSE = 0x0010;

class TMainForm {
 public:
  // The device services must be installed before construction; FormCreate
  // runs in the constructor, as the window's creation event does.
  TMainForm();
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Life-cycle events. FormClose runs its sequence at most once.
  void FormActivate();
  void FormClose();

  // Delivers one message taken from Queue() (MM_WIM_DATA goes to BufferFull).
  void Dispatch(const platform::Message& message);

  // Click handlers.
  void RLabelClick();
  void CLabelClick();
  void LLabelClick();
  // The automatic mode (the key A, --mode auto): after every precision
  // reading the form clicks the letter that fits the part (R, C or L, as
  // precision::AutoModeLetter chooses), and the result shows the precision
  // reading's value of that quantity. A click on R, C or L ends it.
  void AutoModeClick();
  bool AutoMode() const { return autoMode_; }
  void CalLabelClick();
  void LevelLabelClick();
  void FreqLabelClick();
  void DiaLabelClick();
  void HelpLabelClick();

  // Pointer-move handlers.
  void FormMouseMove();
  void CalLabelMouseMove();
  void DiaLabelMouseMove();
  void HelpLabelMouseMove();
  void RLabelMouseMove();
  void LLabelMouseMove();
  void CLabelMouseMove();
  void LevelLabelMouseMove();
  void FreqLabelMouseMove();

  TMainControls& Controls();
  TMeasurementState& State();
  TToneGen& ToneGen();
  platform::MessageQueue& Queue();  // the window handle the capture device notifies

  // ---- Who hears the form, and who answers its three questions --------------
  // (app/FormEvents.h says which is which and why.) Everything here, like the
  // events themselves, belongs to the thread that created the form.

  // Every event goes to every subscribed listener, in subscription order.
  [[nodiscard]] mainwindow::TFormSubscription Subscribe(mainwindow::TFormListener& listener) {
    return hub_.Subscribe(listener);
  }
  // Explains an activation check that failed (the reason shown in ExtraLabel)
  // with what the platform knows, such as the mixer's name; an empty answer
  // (or no explainer): the built-in explanation. One explainer at a time.
  [[nodiscard]] mainwindow::TFormSubscription ProvideExplainer(
      mainwindow::TFormHub::Explainer explain) {
    return hub_.ProvideExplainer(std::move(explain));
  }
  // Asked by the window four times a second, messages or not: false closes it
  // through the close sequence (the session's script that waits in vain for
  // buffers hangs here). One provider at a time; without one the window only
  // closes as asked, and is not woken between messages to ask.
  [[nodiscard]] mainwindow::TFormSubscription ProvideKeepRunning(
      mainwindow::TFormHub::KeepRunningFn keepRunning) {
    return hub_.ProvideKeepRunning(std::move(keepRunning));
  }
  bool KeepRunningProvided() const { return hub_.KeepRunningProvided(); }
  bool KeepRunning() const { return hub_.KeepRunning(); }
  // Offered every split buffer before the level search and the analysis;
  // returning true takes it (an impedance sweep runs). One taker at a time.
  [[nodiscard]] mainwindow::TFormSubscription ProvideBufferTaker(
      mainwindow::TFormHub::BufferTaker take) {
    return hub_.ProvideBufferTaker(std::move(take));
  }

  // ---- What the shell, the window and the tests use besides the events ------

  // The capture object's life cycle (creation, activation and device errors use them).
  bool OpenCapture(int32_t sampleRate, int32_t bufferSize);
  bool StartCapture();
  void StopCapture();

  // The capture object, null whenever capture is not running.
  TWaveIn* WaveIn() const { return waveIn_.get(); }

  // The application's help file, "ZINTRA.hlp", set at creation.
  const std::string& HelpFile() const { return helpFile_; }

  // True once activation has begun to change the mixer (its state saved and
  // lines muted); the close sequence gives the mixer back exactly then.
  bool MixerChanged() const { return mixerChanged_; }
  bool Activated() const { return activated_; }
  bool Closed() const { return closed_; }
  // Set when a WM_CLOSE message was dispatched: the owner's loop should close.
  bool CloseRequested() const { return closeRequested_; }

  // The precise reason of the last device error (empty when none): what
  // failed and why, in one line. The window shows the two-line message; this
  // goes to its tooltip and to the terminal (OnDeviceError tells the later ones).
  const std::string& DeviceErrorDetail() const { return controls_.DeviceErrorDetail; }

  // Data messages handled while capture was running, discarded ones included
  // (OnBufferHandled follows each).
  int64_t BuffersHandled() const { return buffersHandled_; }

  // The reason the close sequence could not save the calibration; empty when
  // it saved, or had nothing to save. OnSaveFailed tells it when it happens
  // (the window shows it in a message box before it closes); the program then
  // exits with status 5.
  const std::string& SaveError() const { return saveError_; }

  // On the virtual bench the calibration prompts name the bench panel's
  // buttons ("bench panel: open, click continue"). Set before activation.
  bool BenchPrompts = false;

  // The file that keeps the mixer state to give back while the meter runs
  // (app/MixerStateFile.h); empty (the default): none. Set before activation.
  // A state left behind by a run that ended without its close sequence is
  // given back on activation (OnMixerRecovered says so).
  std::string MixerStateFile;

  // Buffers not analysed because they held a gap (the diagnostics panel's
  // heading counts them once there is one: "diagnostics : 2 gaps in the
  // recording"). Each gap, and capture stopping and resuming under the running
  // meter, is an OnCaptureEvent.
  int64_t Gaps() const { return gaps_; }
  // True while capture is down and the form tries to open it again.
  bool CaptureLost() const { return captureLost_; }
  // One attempt to open capture again (WM_RETRY_CAPTURE runs it).
  void RetryCapture();

  // ---- The precision reading, beside the specified display ------------------
  // It listens to every analysed buffer and to the calibration runs, and keeps
  // its own calibration in "Zintra-precision.cal" beside "Zintra.cal" (read on
  // activation, written when a calibration or the channel calibration ends,
  // and at close when the reference was changed). OnPrecision follows each
  // analysed buffer it has seen.
  precision::Meter& Precision() { return precision_; }
  // Writes the precision calibration file now (a line on stderr if it fails).
  void SavePrecision();
  // The reference resistance given on the command line; on activation it
  // picks its own calibration from the file, over the reference the file has
  // in use. Must be above 0.
  void SetReferenceOhms(double ohms) { referenceOverride_ = ohms; }
  // Another reference resistor while running (the readout window's setting):
  // its own calibration, or none (the one put aside is kept); written to the
  // precision file at close. Listeners hear OnReferenceChanged, as they do at
  // activation of the reference the meter starts with.
  void SetReference(double ohms);
  // Starts the channel calibration (the user has bridged the reference with a
  // wire). Ignored unless measuring (no calibration step, not in fixed level).
  void ChannelsClick();
  // Measures the open or the shorted leads at both test frequencies for the
  // precision reading alone, without the main calibration sequence and
  // longer than it (precision::kLongRunMin buffers at least); the tone goes
  // back to the mode's when it is done. Ignored unless measuring, as
  // ChannelsClick is.
  void PrecisionCorrectionClick(precision::RunKind kind);
  void PrecisionOpenClick() { PrecisionCorrectionClick(precision::RunKind::kOpen); }
  void PrecisionShortClick() { PrecisionCorrectionClick(precision::RunKind::kShort); }
  // Plays `hz` (20..20000) from now on, the buffers recorded meanwhile passing
  // unused as after a mode change (the remote interface's test frequency; a
  // mode click or a calibration tunes the meter's own again). Ignored during
  // a calibration step or a run of the precision reading.
  void RetuneTone(int hz);

 private:
  void OnAnalysedBuffer(const TMeasurementState& state, int bestLine, double frequency);
  void ShowAutoCaption(const ImpedanceResult& result);

  void FormCreate();
  // The device-error state with its reason; `detail` is the precise reason
  // (empty: the built-in explanation of `reason`).
  void DeviceError(const char* reason, const std::string& detail = {});
  // False when the mixer refused a line that it had (the state file is kept then).
  bool GiveMixerBack();
  void KeepCompletedCalibration();
  // Capture stopped under the running meter: release it, show why, and try
  // again once a second.
  void CaptureStopped(const std::string& detail);
  void StartRetryTicker();
  void StopRetryTicker();
  void NoteIncomplete(const platform::WaveHeader& header);
  void SelectMode(char letter, int dotLeft, int dotTop, uint16_t frequency);
  void SelectModeLetter(char letter);
  void NameBenchButtons();
  void ChooseMode(char letter);
  void RestartTone(int frequency);

  // Before everything it tells about, so a listener may still look at the
  // form while the close sequence in the destructor tells it something.
  mainwindow::TFormHub hub_;
  std::unique_ptr<TMeasurementState> state_;
  TMainControls controls_;
  TToneGen toneGen_;
  platform::MessageQueue queue_;
  // Created by OpenCapture, destroyed by StopCapture (the start-up checks, the
  // close sequence and the destructor); null in between.
  std::unique_ptr<TWaveIn> waveIn_;

  precision::Meter precision_;
  double referenceOverride_ = 0.0;  // 0: the file's
  bool precisionDirty_ = false;     // to be written at close
  double retuneHz_ = 0.0;           // the tone the precision reading asked for
  // The precision calibration before the buffer that closes a calibration
  // run: what a refused step gives back.
  precision::Calibration precisionBefore_;
  bool autoMode_ = false;
  char autoLetter_ = 0;  // the letter the automatic mode chose in the buffer; 0: none

  std::string helpFile_;
  std::string saveError_;
  // The four values of the last completed calibration (read from the file, or
  // measured to the end in this run): what the close sequence saves. A
  // calibration abandoned half-way has changed the state's values already,
  // and they are not a calibration.
  bool haveCompleted_ = false;
  double completed_[4] = {};
  bool activated_ = false;
  bool mixerChanged_ = false;
  bool closed_ = false;
  bool closeRequested_ = false;
  int64_t buffersHandled_ = 0;
  int64_t gaps_ = 0;
  bool captureLost_ = false;
  std::string lastCaptureError_;  // what the capture object last reported (OnError)
  // The ticker that posts WM_RETRY_CAPTURE once a second while capture is down.
  std::thread retryThread_;
  std::mutex retryMutex_;
  std::condition_variable retryWake_;
  bool retryRunning_ = false;
};
