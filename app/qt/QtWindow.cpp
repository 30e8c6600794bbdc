#include "app/qt/QtWindow.h"

#include <QApplication>
#include <QMetaObject>
#include <QPixmap>
#include <mutex>

#include "app/MainUnit.h"
#include "app/qt/FormWindow.h"

namespace qtwindow {

// The capture thread may post until the capture object is gone, which can be
// after the window is. The relay outlives both ends: the window unhooks it
// under the lock before it goes, so a late wakeup finds no target.
struct TFormWindow::Relay {
  std::mutex mutex;
  TFormWindow* target = nullptr;

  void Wake() {
    std::lock_guard lock(mutex);
    if (!target) return;
    TFormWindow* window = target;
    QMetaObject::invokeMethod(
        window->widget_.get(), [window] { window->Drain(); }, Qt::QueuedConnection);
  }
};

TFormWindow::TFormWindow(TMainForm& form, AfterMessageFn onAfterMessage, void* user)
    : form_(form),
      onAfterMessage_(onAfterMessage),
      user_(user),
      events_(form),
      widget_(std::make_unique<TMainWindowWidget>(form.Controls(), events_)),
      help_(new THelpWindow(widget_.get(), THelpWindow::DefaultCandidates())),
      relay_(std::make_shared<Relay>()) {
  form_.ShowHelp = [this](const std::string&) { help_->ShowManual(); };
  const QString screenshot = qEnvironmentVariable("ZINTRA_SCREENSHOT");
  if (!screenshot.isEmpty()) {
    // The window as it was when it closed, drawn by itself (no decorations).
    widget_->BeforeClose = [this, screenshot] { widget_->grab().save(screenshot); };
  }
  relay_->target = this;
  form_.Queue().SetWakeup([relay = relay_] { relay->Wake(); });
}

TFormWindow::~TFormWindow() {
  form_.Queue().SetWakeup({});
  {
    std::lock_guard lock(relay_->mutex);
    relay_->target = nullptr;
  }
  form_.ShowHelp = nullptr;
}

void TFormWindow::Show() {
  widget_->CentreOnScreen();
  widget_->show();
  // Messages posted before the wakeup was set have not woken anyone.
  QMetaObject::invokeMethod(
      widget_.get(), [this] { Drain(); }, Qt::QueuedConnection);
}

void TFormWindow::Drain() {
  // Only what is queued now: on the bench's fast clock handing a buffer back
  // posts the next one at once, and the window must still get its turn to
  // paint and to take the pointer. Each later message brings its own wakeup.
  std::size_t due = form_.Queue().Pending();
  platform::Message message;
  while (due-- > 0 && widget_->isVisible() && form_.Queue().TryGet(message)) {
    form_.Dispatch(message);
    ++delivered_;
    if (onAfterMessage_ && !onAfterMessage_(user_)) {
      widget_->Sync();
      widget_->close();
      return;
    }
  }
  widget_->Sync();
}

int Run(int& argc, char** argv, TMainForm& form, bool (*onAfterMessage)(void* user), void* user) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zintra"));
  QApplication::setDesktopFileName(QStringLiteral("zintra"));
  QApplication::setWindowIcon(ZintraIcon());
  int status = 0;
  {
    TFormWindow window(form, onAfterMessage, user);
    window.Show();
    status = QApplication::exec();
    // However the loop ended, the close sequence runs once.
    window.Widget().EnsureClosed();
  }
  return status;
}

}  // namespace qtwindow
