#pragma once
// The main window on screen: one fixed-size widget that paints every control of
// the control model in its stacking order and turns pointer moves and clicks
// into the handlers of the label (or background) under the pointer. It holds
// no state of the measurement; the model is the only truth, and the widget
// repaints only the controls whose face has changed, when it has.

#include <QColor>
#include <QFont>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QPushButton;

#include "app/ControlStack.h"
#include "engine/Controls.h"

namespace qtwindow {

// The control table and the form's events are shared with the Windows window.
using mainwindow::FindControl;
using mainwindow::StackingOrder;
using mainwindow::TControlEntry;
using mainwindow::TFormEvents;
using mainwindow::TFormEventsOf;

// 0x00BBGGRR to a Qt colour.
QColor ToQColor(TColor color);
// "Verdana" where it is installed, else "DejaVu Sans".
QString FontFamily();
// A font of the given character height in pixels.
QFont ControlFont(int pixelHeight, bool bold);

// The icon of window and application: a capacitor and a question mark.
QPixmap ZintraIcon();

class TMainWindowWidget : public QWidget {
 public:
  TMainWindowWidget(TMainControls& controls, TFormEvents& events, QWidget* parent = nullptr);

  // Brings the window in line with the model (client size, caption) and
  // schedules a repaint of what differs from the face last painted, if
  // anything does.
  void Sync();

  // The client region to draw again when the model changes from `before` to
  // `after`: the old and new bounds of each control that looks different,
  // the whole client area when its size or colour changed; empty when
  // nothing on screen changed.
  static QRegion Changed(const TMainControls& before, const TMainControls& after);

  // The topmost visible control whose bounds hold the client point, or null
  // over the background (and outside the client area).
  const TControlEntry* ControlAt(QPoint p) const;
  // Where the control is drawn and hit: its model bounds, with the width of
  // a fitted label taken from its caption.
  QRect BoundsOf(const TControlEntry& entry) const;
  // The hint shown at a client point; empty where none is shown.
  QString HintAt(QPoint p) const;

  void CentreOnScreen();

  // Runs FormClose unless the window's close already did.
  void EnsureClosed();

  // Called once when the window closes, before FormClose.
  std::function<void()> BeforeClose;
  // Adds to the window's context menu (the form window builds it).
  std::function<void(QMenu& menu)> ContextMenuActions;
  // Set where the virtual bench can be started instead of the sound card:
  // while a device error shows, the button below its reason calls it.
  std::function<void()> StartBench;

  // Below the face while a device error shows: its precise reason (also the
  // two labels' tooltip) and, with StartBench set, the bench's button. The
  // window is that much taller then; the face itself is as the model has it.
  const QLabel& ErrorReason() const { return *errorReason_; }
  QPushButton& BenchButton() { return *benchButton_; }

  // Paint events handled so far (the window draws only when its face changes).
  int PaintCount() const { return paintCount_; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void PaintLabel(QPainter& p, const TControlEntry& entry, const TLabel& label) const;
  void PaintShape(QPainter& p, const TShape& shape) const;
  void PaintProgressBar(QPainter& p, const TProgressBar& bar) const;
  bool Visible(const TControlEntry& entry) const;
  // The strip below the face brought in line with the model; its height.
  int SyncErrorStrip();

  TMainControls& controls_;
  TFormEvents& events_;
  TMainControls painted_;
  bool everSynced_ = false;
  const TControlEntry* pressed_ = nullptr;
  bool activated_ = false;
  bool closed_ = false;
  int paintCount_ = 0;
  QWidget* errorStrip_;  // children of the widget
  QLabel* errorReason_;
  QPushButton* benchButton_;
};

}  // namespace qtwindow
