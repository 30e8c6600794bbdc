#pragma once
// The main window's events, both ways.
//
// In: TFormEvents, what a window hands on to the main window's logic (the
// life-cycle events and the click and pointer-move handlers of its labels).
// TMainForm serves it through TFormEventsOf; the window itself knows only this.
//
// Out: what TMainForm tells the rest of the program, through TFormHub.
//  - Events (TFormListener) are news for anyone: the session, the sweep, the
//    windows and the program each subscribe a listener and override what they
//    need. Every subscribed listener hears every event, in the order the
//    listeners subscribed.
//  - Three questions have exactly one answer, so each has one provider at a
//    time (a second one is refused) instead of listeners:
//      how to explain a failed activation check (the program's sound card:
//        only it knows its mixer, and the answer is one line, not a list);
//      whether to keep running between messages (the session: only its script
//        knows, and two answers would need a rule for which one wins);
//      who takes a captured buffer instead of the meter (the sweep: a buffer
//        taken is not analysed, so two takers would fight over it).
// What subscribes holds a TFormSubscription: heard while it lives, never
// after, so nothing dangles and no destructor has to unhook anything.
//
// Threads: the form's events are raised, and listeners and providers come and
// go, on the thread that created the form (the UI thread: the window's, or the
// headless meter's loop). A debug build stops with a message on any other.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct ImpedanceResult;
struct TMeasurementState;

namespace platform {
struct Message;
}

namespace mainwindow {

class TFormEvents {
 public:
  virtual ~TFormEvents() = default;

  virtual void FormActivate() = 0;
  virtual void FormClose() = 0;

  virtual void RLabelClick() = 0;
  virtual void CLabelClick() = 0;
  virtual void LLabelClick() = 0;
  virtual void AutoModeClick() = 0;  // the key A: no control of its own
  virtual void CalLabelClick() = 0;
  virtual void LevelLabelClick() = 0;
  virtual void FreqLabelClick() = 0;
  virtual void DiaLabelClick() = 0;
  virtual void HelpLabelClick() = 0;

  virtual void FormMouseMove() = 0;
  virtual void CalLabelMouseMove() = 0;
  virtual void DiaLabelMouseMove() = 0;
  virtual void HelpLabelMouseMove() = 0;
  virtual void RLabelMouseMove() = 0;
  virtual void LLabelMouseMove() = 0;
  virtual void CLabelMouseMove() = 0;
  virtual void LevelLabelMouseMove() = 0;
  virtual void FreqLabelMouseMove() = 0;
};

// Forwards every event to a form class with the same handler names.
template <class Form>
class TFormEventsOf final : public TFormEvents {
 public:
  explicit TFormEventsOf(Form& form) : form_(form) {}

  void FormActivate() override { form_.FormActivate(); }
  void FormClose() override { form_.FormClose(); }

  void RLabelClick() override { form_.RLabelClick(); }
  void CLabelClick() override { form_.CLabelClick(); }
  void LLabelClick() override { form_.LLabelClick(); }
  void AutoModeClick() override { form_.AutoModeClick(); }
  void CalLabelClick() override { form_.CalLabelClick(); }
  void LevelLabelClick() override { form_.LevelLabelClick(); }
  void FreqLabelClick() override { form_.FreqLabelClick(); }
  void DiaLabelClick() override { form_.DiaLabelClick(); }
  void HelpLabelClick() override { form_.HelpLabelClick(); }

  void FormMouseMove() override { form_.FormMouseMove(); }
  void CalLabelMouseMove() override { form_.CalLabelMouseMove(); }
  void DiaLabelMouseMove() override { form_.DiaLabelMouseMove(); }
  void HelpLabelMouseMove() override { form_.HelpLabelMouseMove(); }
  void RLabelMouseMove() override { form_.RLabelMouseMove(); }
  void LLabelMouseMove() override { form_.LLabelMouseMove(); }
  void CLabelMouseMove() override { form_.CLabelMouseMove(); }
  void LevelLabelMouseMove() override { form_.LevelLabelMouseMove(); }
  void FreqLabelMouseMove() override { form_.FreqLabelMouseMove(); }

 private:
  Form& form_;
};

// ---- What the form tells ----------------------------------------------------

// One method per event, each empty by default: a listener overrides what it needs.
class TFormListener {
 public:
  virtual ~TFormListener() = default;

  // The help button was clicked; `helpFile` is the application's help file.
  virtual void OnHelpAsked(const std::string& /*helpFile*/) {}
  // A device error after the window's creation, with its precise reason (a
  // creation error comes before anyone can listen: TMainForm::DeviceErrorDetail()).
  virtual void OnDeviceError(const std::string& /*detail*/) {}
  // Activation found a mixer state left by a run that ended without its close
  // sequence and gave it back; `note` says so in one line. At most once a run.
  virtual void OnMixerRecovered(const std::string& /*note*/) {}
  // Activation left the mixer as it is: the state to give back could not be
  // kept on disk first, or another run that is still going holds the mixer;
  // `reason` says which. The meter measures on the mixer as the user set it.
  virtual void OnMixerNotPrepared(const std::string& /*reason*/) {}
  // Inside the buffer cycle, when a measuring buffer reached the display, with
  // its analysis (before OnBufferHandled of the same buffer).
  virtual void OnDisplayed(const ImpedanceResult& /*result*/) {}
  // After each analysed buffer the precision reading has seen.
  virtual void OnPrecision() {}
  // The reference resistor the precision reading uses, at activation and
  // whenever it is set to another.
  virtual void OnReferenceChanged(double /*ohms*/) {}
  // After each data message that BufferFull handled while capture was running,
  // discarded ones included.
  virtual void OnBufferHandled() {}
  // Capture stopped while the meter runs, resumed, or a buffer held a gap, with
  // one line saying so ("recording stopped: ...", "recording resumed", "gap in
  // the recording: ...").
  virtual void OnCaptureEvent(const std::string& /*event*/) {}
  // The close sequence could not write the calibration file, with the reason
  // (the old file is untouched).
  virtual void OnSaveFailed(const std::string& /*reason*/) {}
  // Activation found a calibration file it could not read (a line that does
  // not convert, a file cut short), with the reason: the meter runs
  // uncalibrated and the file stays as it is until a calibration replaces it.
  virtual void OnCalibrationNotUsed(const std::string& /*reason*/) {}
  // A message of the program's own (such as the remote interface's) that the
  // form does not handle itself, taken from its queue like the device's.
  virtual void OnMessage(const platform::Message& /*message*/) {}
};

struct TFormHubState;

// A listener's or a provider's place at the form, held by whoever subscribed:
// it is heard (or asked) while this lives and not once it is destroyed,
// cancelled or moved from. It may outlive the form.
class TFormSubscription {
 public:
  TFormSubscription() = default;
  ~TFormSubscription() { Cancel(); }
  TFormSubscription(TFormSubscription&& other) noexcept;
  TFormSubscription& operator=(TFormSubscription&& other) noexcept;
  TFormSubscription(const TFormSubscription&) = delete;
  TFormSubscription& operator=(const TFormSubscription&) = delete;

  // Heard no more from now on, in the middle of an event too: a listener
  // cancelled while an event is told does not hear the rest of it.
  void Cancel();
  // False when empty: cancelled, a provider that was refused, or the form is gone.
  bool Active() const;

 private:
  friend class TFormHub;
  TFormSubscription(const std::shared_ptr<TFormHubState>& hub, uint64_t id) : hub_(hub), id_(id) {}

  std::weak_ptr<TFormHubState> hub_;
  uint64_t id_ = 0;
};

// The form's listeners and its three providers (see the top of this file).
class TFormHub {
 public:
  using Explainer = std::function<std::string(const std::string& reason)>;
  using KeepRunningFn = std::function<bool()>;
  using BufferTaker = std::function<bool(TMeasurementState& state)>;

  // The calling thread is the one the form's events belong to.
  TFormHub();
  ~TFormHub();
  TFormHub(const TFormHub&) = delete;
  TFormHub& operator=(const TFormHub&) = delete;

  // From now on `listener` hears every event, after those subscribed before
  // it. One subscribed while an event is told hears from the next event on.
  [[nodiscard]] TFormSubscription Subscribe(TFormListener& listener);

  // The one provider of each question. While one is in place another is
  // refused: the subscription returned is empty and the first keeps answering.
  // An empty function provides nothing (an empty subscription as well).
  [[nodiscard]] TFormSubscription ProvideExplainer(Explainer explain);
  [[nodiscard]] TFormSubscription ProvideKeepRunning(KeepRunningFn keepRunning);
  [[nodiscard]] TFormSubscription ProvideBufferTaker(BufferTaker take);

  // Tells `event` to every listener subscribed now, in subscription order.
  template <class... Params, class... Args>
  void Raise(void (TFormListener::*event)(Params...), const Args&... args) {
    const size_t count = BeginRaise();
    for (size_t i = 0; i < count; ++i) {
      if (TFormListener* listener = ListenerAt(i)) (listener->*event)(args...);
    }
    EndRaise();
  }

  // The answers; without a provider: no explanation (empty), keep running
  // (true), the buffer is the meter's (false).
  std::string Explain(const std::string& reason) const;
  bool KeepRunningProvided() const;
  bool KeepRunning() const;
  bool BufferTakerProvided() const;
  bool TakeBuffer(TMeasurementState& state) const;

 private:
  size_t BeginRaise();
  TFormListener* ListenerAt(size_t index) const;
  void EndRaise();

  std::shared_ptr<TFormHubState> state_;
};

}  // namespace mainwindow
