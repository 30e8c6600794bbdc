#pragma once
// The main window of a running TMainForm: the widget over its controls, the
// help window, and the road of the device messages from the capture thread to
// BufferFull on the GUI thread (the queue's wakeup signals an eventfd that the
// GUI thread watches; it drains the queue and repaints).

#include <QPointer>
#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/FormEvents.h"
#include "app/qt/BenchPanel.h"
#include "app/qt/HelpWindow.h"
#include "app/qt/MainWindowWidget.h"
#include "app/qt/ReadoutWindow.h"
#include "app/qt/SweepWindowLoader.h"
#include "app/qt/WindowPositions.h"

class TMainForm;

namespace qtwindow {

using AfterMessageFn = bool (*)(void* user);

class TFormWindow : private mainwindow::TFormListener {
 public:
  // Wires `form` to a new window. A QApplication must exist.
  TFormWindow(TMainForm& form, AfterMessageFn onAfterMessage, void* user);
  ~TFormWindow() override;
  TFormWindow(const TFormWindow&) = delete;
  TFormWindow& operator=(const TFormWindow&) = delete;

  // Centres the window on the screen (or puts it where the user left it on a
  // screen of this size) and shows it (FormActivate runs), then delivers
  // whatever the devices have posted meanwhile.
  void Show();

  // Calls `then` once the main window is on the screen with its frame (a
  // window manager has decorated it), so that the windows placed beside it
  // know where it ends; at once when it is already, and after a second at
  // the latest. Call after Show.
  void WhenShown(std::function<void()> then);

  // The windows open where the user left them on a screen of the size the
  // main window is on, and their places are stored in `file` when the main
  // window closes (WindowPositions.h). Without it, they are neither read nor
  // stored. Call before Show.
  void RememberPositions(std::filesystem::path file);

  // The bench panel, in the window's context menu and shown with the window
  // when `controls.showAtStart`. Call before Show.
  void AddBenchPanel(TBenchControls controls);
  void ShowBenchPanel();
  // Null without the bench.
  TBenchPanel* BenchPanel() { return bench_; }
  // Without the bench: `start` asks for a run on the virtual bench in place
  // of this one. While a device error shows, the button below its reason and
  // the menu's "bench panel" call it, then close the window (the close
  // sequence runs as ever).
  void OfferBench(std::function<void()> start);

  TMainWindowWidget& Widget() { return *widget_; }
  THelpWindow& Help() { return *help_; }
  // The precision readout, created on first use, shown and raised. The main
  // window's context menu and Ctrl+P open it too.
  TReadoutWindow& OpenReadout();
  // The impedance sweeps of this run: the context menu and Ctrl+I then open
  // the sweep window over them.
  void SetSweeps(sweepctl::Controller* sweeps) { sweeps_ = sweeps; }
  // The sweep window (a sweepwindow::TSweepWindow), created on first use,
  // shown and raised; null without sweeps or when its module cannot be
  // loaded (a line on standard error says why).
  QWidget* OpenSweep();
  // Device messages handed to the form so far.
  long Delivered() const { return delivered_; }

  // The window's menu at a global point: the tool windows, About and quit.
  // The right button opens it, and so do F10 and the Menu key.
  void ShowMenu(const QPoint& globalAt);
  // The About box (version, licence, build, where the calibration is kept),
  // created on first use, shown and raised; it does not block the meter.
  QWidget& ShowAbout();
  static QString AboutText();

 private:
  struct Relay;
  class KeyRouter;
  void Drain();
  // The windows of this run other than the main one that are open now.
  bool IsToolWindow(const QWidget* window) const;
  // Moves a tool window where the user left it, or else beside those on the
  // screen; wholly inside it either way.
  void Place(QWidget& tool, const char* name);
  // The remembered frame of window `name` on `screen`, moved wholly onto
  // its available area, with the frame size `frame`; none when not kept.
  // A tool window that has grown by itself placed again, if it now covers
  // another window or leaves the screen.
  void Refit(QWidget& window);
  std::optional<QRect> Remembered(const QScreen& screen, const char* name, QSize frame) const;
  void StorePositions();

  // What the window hears from the form: the help button, the precision
  // reading (the readout follows it) and a calibration that cannot be saved.
  void OnHelpAsked(const std::string& helpFile) override;
  void OnPrecision() override;
  void OnSaveFailed(const std::string& reason) override;
  void OnCalibrationNotUsed(const std::string& reason) override;
  void OnMixerNotPrepared(const std::string& reason) override;

  TMainForm& form_;
  AfterMessageFn onAfterMessage_;
  void* user_;
  TFormEventsOf<TMainForm> events_;
  std::unique_ptr<TMainWindowWidget> widget_;
  THelpWindow* help_;                  // owned by the widget
  TReadoutWindow* readout_ = nullptr;  // owned by the widget once created
  TBenchPanel* bench_ = nullptr;       // owned by the widget
  bool showBenchAtStart_ = false;
  sweepctl::Controller* sweeps_ = nullptr;
  QWidget* sweep_ = nullptr;  // owned by the widget once created
  const sweepwindow::TSweepWindowFactory* sweepFactory_ = nullptr;
  QPointer<QWidget> about_;              // owned by the widget once created
  std::filesystem::path positionsFile_;  // empty: positions not remembered
  positions::TPlaces places_;            // as read at the start
  std::set<std::string> placed_;         // the tool windows shown in this run
  bool refitting_ = false;
  std::shared_ptr<Relay> relay_;
  std::unique_ptr<KeyRouter> keys_;
  long delivered_ = 0;
  mainwindow::TFormSubscription listening_;
};

}  // namespace qtwindow
