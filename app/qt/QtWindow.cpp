#include "app/qt/QtWindow.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/AboutText.h"
#include "app/CalibrationFile.h"
#include "app/MainUnit.h"
#include "app/ReadoutText.h"
#include "app/qt/FormWindow.h"
#include "app/qt/Placement.h"
#include "engine/Texts.h"
#include "platform/Files.h"
#include "platform/SafeFile.h"

namespace qtwindow {

namespace {

// A picture of a window in the format its name's ending says, written as
// every file the program writes (platform/SafeFile.h).
void SavePicture(const QPixmap& picture, const QString& path) {
  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  const QByteArray format = QFileInfo(path).suffix().toLatin1();
  if (format.isEmpty() || !picture.save(&encoded, format.constData())) return;
  const QByteArray& bytes = encoded.data();
  std::string ignored;  // a picture that cannot be written is missed as it always was
  platform::safefile::Replace(
      platform::files::PathOf(path.toStdString()),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), {}, ignored);
}

}  // namespace

// The capture device posts from its own thread. The wakeup only bumps an
// eventfd counter; the GUI thread watches the fd and drains the queue there,
// so no Qt object is touched off the GUI thread. The relay outlives both ends
// (every copy of the wakeup holds it), so a late wakeup writes to an open fd
// that nobody reads any more.
struct TFormWindow::Relay {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

  Relay() = default;
  ~Relay() {
    if (fd >= 0) ::close(fd);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  void Wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
  }
  void Clear() const {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
  }
};

// The keys of the whole run, seen before any window of it takes them:
//  - R, C, L, D and A work the meter from the tool windows as from the main
//    window (except while a text field has the focus: there they are text);
//  - Ctrl+Q closes the main window, which runs the close sequence and ends
//    the run; Ctrl+W closes the tool window it is pressed in;
//  - F10 opens the window's menu.
// It also sees a tool window grow by itself (its lines longer once a reading
// comes), which may then cover another window or leave the screen.
class TFormWindow::KeyRouter : public QObject {
 public:
  explicit KeyRouter(TFormWindow& owner) : owner_(owner) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize && !e->spontaneous() && watched->isWidgetType()) {
      // (A resize by the user comes from the window system: spontaneous.)
      auto* window = static_cast<QWidget*>(watched);
      if (window->isWindow() && window->isVisible()) owner_.Refit(*window);
      return false;
    }
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    QWidget& main = owner_.Widget();
    const bool tool = owner_.IsToolWindow(window);
    if (window != &main && !tool) return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                           Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier && key->key() == Qt::Key_Q) {
      main.close();
      return true;
    }
    if (mods == Qt::ControlModifier && key->key() == Qt::Key_W && tool) {
      const_cast<QWidget*>(window)->close();
      return true;
    }
    if (mods == Qt::NoModifier && key->key() == Qt::Key_F10) {
      const QWidget* at = window;
      owner_.ShowMenu(at->mapToGlobal(QPoint(0, 0)));
      return true;
    }
    if (!tool || mods != Qt::NoModifier || IsTextField(watched)) return false;
    switch (key->key()) {
      case Qt::Key_R:
      case Qt::Key_C:
      case Qt::Key_L:
      case Qt::Key_D:
      case Qt::Key_A: {
        QKeyEvent copy(QEvent::KeyPress, key->key(), Qt::NoModifier, key->text());
        QApplication::sendEvent(&main, &copy);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // A key goes first to the widget with the focus.
  static bool IsTextField(QObject* focus) {
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus)) return true;
    if (auto* edit = qobject_cast<QTextEdit*>(focus)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(focus)) return !edit->isReadOnly();
    if (auto* box = qobject_cast<QComboBox*>(focus)) return box->isEditable();
    return false;
  }

  TFormWindow& owner_;
};

TFormWindow::TFormWindow(TMainForm& form, AfterMessageFn onAfterMessage, void* user)
    : form_(form),
      onAfterMessage_(onAfterMessage),
      user_(user),
      events_(form),
      widget_(std::make_unique<TMainWindowWidget>(form.Controls(), events_)),
      help_(new THelpWindow(widget_.get(), THelpWindow::DefaultCandidates())),
      relay_(std::make_shared<Relay>()),
      keys_(std::make_unique<KeyRouter>(*this)) {
  listening_ = form_.Subscribe(*this);
  // The tool windows: from a menu (right button, F10, Menu key) and
  // shortcuts, so the window's face stays exactly as it is.
  widget_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(widget_.get(), &QWidget::customContextMenuRequested, widget_.get(),
                   [this](const QPoint& at) { ShowMenu(widget_->mapToGlobal(at)); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), widget_.get());
  QObject::connect(shortcut, &QShortcut::activated, widget_.get(), [this] { OpenReadout(); });
  auto* sweepShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), widget_.get());
  QObject::connect(sweepShortcut, &QShortcut::activated, widget_.get(), [this] { OpenSweep(); });
  const QString screenshot = qEnvironmentVariable("ZINTRA_SCREENSHOT");
  if (!screenshot.isEmpty()) {
    // The window as it was when it closed, drawn by itself (no decorations).
    widget_->BeforeClose = [this, screenshot] {
      SavePicture(widget_->grab(), screenshot);
      // The precision readout, when open, beside it as "NAME-readout.png".
      if (readout_ != nullptr && readout_->isVisible()) {
        QString name = screenshot;
        name.insert(name.lastIndexOf('.') < 0 ? name.size() : name.lastIndexOf('.'),
                    QStringLiteral("-readout"));
        SavePicture(readout_->grab(), name);
      }
    };
  }
  // Between messages the owner may want the window closed all the same (a
  // script that waits for buffers); an owner that does not ask is not woken.
  if (form_.KeepRunningProvided()) {
    auto* idle = new QTimer(widget_.get());
    QObject::connect(idle, &QTimer::timeout, widget_.get(), [this] {
      if (!form_.Activated() || form_.Closed() || !widget_->isVisible()) return;
      if (!form_.KeepRunning()) {
        widget_->Sync();
        widget_->close();
      }
    });
    idle->start(250);
  }
  if (relay_->fd >= 0) {
    auto* notifier = new QSocketNotifier(relay_->fd, QSocketNotifier::Read, widget_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, widget_.get(), [this] {
      relay_->Clear();
      Drain();
    });
    form_.Queue().SetWakeup([relay = relay_] { relay->Wake(); });
  } else {
    // No eventfd to be had: look at the queue often instead.
    auto* poll = new QTimer(widget_.get());
    QObject::connect(poll, &QTimer::timeout, widget_.get(), [this] { Drain(); });
    poll->start(20);
  }
}

bool TFormWindow::IsToolWindow(const QWidget* window) const {
  if (window == nullptr) return false;
  return window == bench_ || window == readout_ || window == sweep_ || window == help_ ||
         window == about_.data();
}

void TFormWindow::ShowMenu(const QPoint& globalAt) {
  QMenu menu(widget_.get());
  menu.addAction(QStringLiteral("precision readout"), QKeySequence(Qt::CTRL | Qt::Key_P),
                 widget_.get(), [this] { OpenReadout(); });
  if (sweeps_ != nullptr) {
    menu.addAction(QStringLiteral("impedance sweep"), QKeySequence(Qt::CTRL | Qt::Key_I),
                   widget_.get(), [this] { OpenSweep(); });
  }
  // What else the window offers (the bench panel on the bench).
  if (widget_->ContextMenuActions) widget_->ContextMenuActions(menu);
  menu.addSeparator();
  menu.addAction(QStringLiteral("about Zintra"), widget_.get(), [this] { ShowAbout(); });
  menu.addAction(QStringLiteral("quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), widget_.get(),
                 [this] { widget_->close(); });
  menu.exec(globalAt);
}

QString TFormWindow::AboutText() {
  const std::string build =
      std::string("compiler " __VERSION__ ", Qt " QT_VERSION_STR " (running on Qt ") + qVersion() +
      ")";
  return QString::fromStdString(
      abouttext::Text(build, "kept in the folder the program is started in"));
}

QWidget& TFormWindow::ShowAbout() {
  if (about_ == nullptr) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("About Zintra"),
                                AboutText(), QMessageBox::Ok, widget_.get());
    box->setObjectName(QStringLiteral("about"));
    box->setIconPixmap(ZintraIcon());
    box->setModal(false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    about_ = box;
  }
  about_->show();
  about_->raise();
  return *about_;
}

void TFormWindow::OnHelpAsked(const std::string&) {
  help_->ShowManual();
}

void TFormWindow::OnPrecision() {
  if (readout_ != nullptr && readout_->isVisible()) readout_->Refresh();
}

void TFormWindow::OnSaveFailed(const std::string& reason) {
  // A calibration that cannot be saved is lost with the window: the user is
  // told before it goes.
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Zintra"),
                  QStringLiteral("calibration not saved :"), QMessageBox::Ok, widget_.get());
  box.setInformativeText(QString::fromStdString(reason));
  box.setObjectName(QStringLiteral("calibrationNotSaved"));
  box.exec();
}

void TFormWindow::OnCalibrationNotUsed(const std::string& reason) {
  // Told beside the window, which measures on uncalibrated meanwhile.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zintra"),
                              QStringLiteral("calibration file not used :"), QMessageBox::Ok,
                              widget_.get());
  box->setInformativeText(QString::fromStdString(reason));
  box->setObjectName(QStringLiteral("calibrationNotUsed"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TFormWindow::OnMixerNotPrepared(const std::string& reason) {
  // The meter goes on measuring on the mixer as it is; the box does not stop it.
  auto* box =
      new QMessageBox(QMessageBox::Warning, QStringLiteral("Zintra"),
                      QStringLiteral("mixer not prepared :"), QMessageBox::Ok, widget_.get());
  box->setInformativeText(QString::fromStdString(reason));
  box->setObjectName(QStringLiteral("mixerNotPrepared"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

TFormWindow::~TFormWindow() {
  form_.Queue().SetWakeup({});
  keys_.reset();
  // Heard no more: what follows takes the window apart.
  listening_.Cancel();
  readout_ = nullptr;
  sweep_ = nullptr;
  // The fd watcher belongs to the widget: it goes before the relay may close the fd.
  help_ = nullptr;
  bench_ = nullptr;
  widget_->ContextMenuActions = nullptr;
  widget_.reset();
}

void TFormWindow::AddBenchPanel(TBenchControls controls) {
  const bool showAtStart = controls.showAtStart;
  bench_ = new TBenchPanel(widget_.get(), std::move(controls));
  showBenchAtStart_ = showAtStart;
  // Nothing else on screen says that the readings are simulated.
  form_.Controls().Caption += benchpanel::kCaptionSuffix;
  widget_->Sync();
  widget_->ContextMenuActions = [this](QMenu& menu) {
    menu.addAction(QStringLiteral("bench panel"), widget_.get(), [this] { ShowBenchPanel(); });
  };
}

void TFormWindow::OfferBench(std::function<void()> start) {
  if (bench_ != nullptr || !start) return;
  widget_->StartBench = [this, start = std::move(start)] {
    start();
    widget_->close();
  };
  widget_->ContextMenuActions = [this](QMenu& menu) {
    QAction* entry = menu.addAction(QStringLiteral("bench panel"), widget_.get(), [this] {
      if (widget_->StartBench) widget_->StartBench();
    });
    // Only in place of a sound card that cannot be used.
    entry->setEnabled(form_.State().SoundcardOk == 0);
  };
  widget_->Sync();
}

void TFormWindow::ShowBenchPanel() {
  if (bench_ == nullptr) return;
  if (!bench_->isVisible()) {
    bench_->adjustSize();
    Place(*bench_, "bench");
  }
  bench_->show();
  bench_->raise();
}

void TFormWindow::RememberPositions(std::filesystem::path file) {
  positionsFile_ = std::move(file);
  if (positionsFile_.empty()) return;
  if (std::string error; !positions::Load(positionsFile_, places_, error)) {
    std::fprintf(stderr, "zintra: %s\n", error.c_str());
  }
  // Stored as the window closes, before anything of it goes.
  widget_->BeforeClose = [this, before = std::move(widget_->BeforeClose)] {
    StorePositions();
    if (before) before();
  };
}

std::optional<QRect> TFormWindow::Remembered(const QScreen& screen, const char* name,
                                             QSize frame) const {
  const auto kept = places_.find(positions::ScreenKey(screen.geometry().size()));
  if (kept == places_.end()) return std::nullopt;
  const auto window = kept->second.find(name);
  if (window == kept->second.end()) return std::nullopt;
  return positions::OnScreen(QRect(window->second.topLeft(), frame), screen.geometry(),
                             screen.availableGeometry());
}

void TFormWindow::StorePositions() {
  const QScreen* screen = widget_->screen();
  if (positionsFile_.empty() || screen == nullptr) return;
  // Relative to the screen that shows the main window, the tool windows too.
  const QPoint origin = screen->geometry().topLeft();
  positions::TScreenPlaces windows;
  windows["main"] = widget_->frameGeometry().translated(-origin);
  const std::pair<const char*, QWidget*> tools[] = {
      {"bench", bench_}, {"readout", readout_}, {"sweep", sweep_}};
  for (const auto& [name, tool] : tools) {
    if (tool != nullptr && placed_.count(name) != 0)
      windows[name] = tool->frameGeometry().translated(-origin);
  }
  if (std::string error;
      !positions::Store(positionsFile_, positions::ScreenKey(screen->size()), windows, error)) {
    std::fprintf(stderr, "zintra: window positions not kept: %s\n", error.c_str());
  }
}

void TFormWindow::Show() {
  widget_->CentreOnScreen();
  if (!positionsFile_.empty()) {
    // Where the user left it on a screen of this size: the primary screen's
    // first, then the others'. Its frame is not known before it is shown:
    // the one it had then, if larger, keeps it on the screen.
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
      screens.removeAll(primary);
      screens.prepend(primary);
    }
    for (const QScreen* screen : screens) {
      const auto kept = places_.find(positions::ScreenKey(screen->geometry().size()));
      if (kept == places_.end() || kept->second.count("main") == 0) continue;
      const QSize frame = kept->second.at("main").size().expandedTo(widget_->size());
      if (const std::optional<QRect> at = Remembered(*screen, "main", frame)) {
        widget_->move(at->topLeft());
        break;
      }
    }
  }
  widget_->show();
  if (bench_ != nullptr && showBenchAtStart_) WhenShown([this] { ShowBenchPanel(); });
  // Messages posted before the wakeup was set have not woken anyone.
  QTimer::singleShot(0, widget_.get(), [this] { Drain(); });
}

void TFormWindow::WhenShown(std::function<void()> then) {
  const auto shown = [this] {
    const QWindow* handle = widget_->windowHandle();
    return handle != nullptr && handle->isExposed();
  };
  if (shown()) {
    then();
    return;
  }
  auto* poll = new QTimer(widget_.get());
  auto since = std::make_shared<QElapsedTimer>();
  since->start();
  QObject::connect(poll, &QTimer::timeout, widget_.get(),
                   [poll, since, shown, then = std::move(then)] {
                     if (!shown() && since->elapsed() < 1000) return;
                     poll->stop();
                     poll->deleteLater();
                     then();
                   });
  poll->start(10);
}

TReadoutWindow& TFormWindow::OpenReadout() {
  if (readout_ == nullptr) {
    readout_ = new TReadoutWindow(form_, widget_.get());
    readout_->setToolTip(QString::fromUtf8(readout::kChannelsTip));
    readout_->Refresh();  // its size is that of its lines
    Place(*readout_, "readout");
  }
  readout_->Refresh();
  readout_->show();
  readout_->raise();
  return *readout_;
}

QWidget* TFormWindow::OpenSweep() {
  if (sweeps_ == nullptr) return nullptr;
  if (sweep_ == nullptr) {
    std::string error;
    sweepFactory_ = sweepwindow::SweepWindowFactory(error);
    if (sweepFactory_ == nullptr) {
      std::fprintf(stderr, "zintra: the sweep window cannot be opened: %s\n", error.c_str());
      return nullptr;
    }
    sweep_ = sweepFactory_->make(*sweeps_, widget_.get());
    Place(*sweep_, "sweep");
  }
  sweepFactory_->refresh(sweep_);
  sweep_->show();
  sweep_->raise();
  return sweep_;
}

void TFormWindow::Refit(QWidget& window) {
  if (refitting_) return;
  refitting_ = true;
  if (&window == bench_) Place(window, "bench");
  if (&window == readout_) Place(window, "readout");
  if (&window == sweep_) Place(window, "sweep");
  refitting_ = false;
}

namespace {

// A window's frame. One just shown may not have its frame yet (the window
// manager adds it a moment later): it is taken as large as `margins` make it.
QRect FrameOf(const QWidget& window, QSize margins) {
  const QRect frame = window.frameGeometry();
  return QRect(frame.topLeft(), frame.size().expandedTo(window.size() + margins));
}

// Moves a window's frame to `at`. Qt moves a shown window by its frame as
// far as it knows the frame; one whose frame has not come yet goes by the
// main window's (`offset`: its client's place in its frame).
void MoveFrame(QWidget& window, QPoint at, QPoint offset) {
  if (window.isVisible() && window.frameGeometry() == window.geometry()) at += offset;
  window.move(at);
}

}  // namespace

void TFormWindow::Place(QWidget& tool, const char* name) {
  const QScreen* screen = widget_->screen();
  if (screen == nullptr) return;
  placed_.insert(name);
  // Beside the windows shown, on the screen of the main window. A window not
  // yet shown has no frame: it gets the main window's.
  if (!tool.testAttribute(Qt::WA_Resized)) tool.adjustSize();  // as its first show would
  const QRect main = widget_->frameGeometry();
  const QSize frame = main.size() - widget_->size();
  const QPoint offset = widget_->geometry().topLeft() - main.topLeft();
  QSize size = FrameOf(tool, frame).size();
  if (!tool.isVisible()) size = tool.size() + frame;
  QList<QWidget*> others;
  QList<QRect> taken{main};
  for (QWidget* other : {static_cast<QWidget*>(bench_), static_cast<QWidget*>(readout_), sweep_}) {
    if (other == nullptr || other == &tool || !other->isVisible()) continue;
    others << other;
    taken << FrameOf(*other, frame);
  }
  const QRect area = screen->availableGeometry();
  const auto free = [&](const QRect& r) {
    return area.contains(r) && std::none_of(taken.begin(), taken.end(),
                                            [&](const QRect& t) { return t.intersects(r); });
  };
  // A window on show that grew by itself stays where it is while it may.
  if (tool.isVisible() && free(QRect(tool.frameGeometry().topLeft(), size))) return;
  // Where the user left it, unless another window is there now.
  if (const std::optional<QRect> kept = Remembered(*screen, name, size); kept && free(*kept)) {
    MoveFrame(tool, kept->topLeft(), offset);
    return;
  }
  if (const std::optional<QPoint> at = FreePlace(size, taken, area)) {
    MoveFrame(tool, *at, offset);
    return;
  }
  // No room left around the windows where they are: all of them again.
  QList<QSize> sizes;
  for (const QRect& r : taken.mid(1)) sizes << r.size();
  sizes << size;
  const QList<QRect> arranged = Arrange(main, sizes, area);
  widget_->move(arranged[0].topLeft());
  for (int i = 0; i < others.size(); ++i) MoveFrame(*others[i], arranged[i + 1].topLeft(), offset);
  MoveFrame(tool, arranged.back().topLeft(), offset);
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

namespace {

// The form whose window runs. When the connection to the window system breaks
// (the X server or the compositor dies, xkill), Qt ends the process with
// exit() from inside its event loop: no destructor on the stack runs then, but
// the functions registered with atexit do, and the close sequence (tone off,
// mixer given back, calibration saved) must not be lost with the display.
TMainForm* gRunningForm = nullptr;

void CloseOnExit() {
  TMainForm* form = gRunningForm;
  gRunningForm = nullptr;
  if (form != nullptr) form->FormClose();
}

}  // namespace

int Run(int& argc, char** argv, TMainForm& form, bool (*onAfterMessage)(void* user), void* user,
        bool openReadout, sweepctl::Controller* sweeps, bool openSweep,
        std::optional<TBenchControls> bench, std::function<void()> startBench,
        std::filesystem::path positionsFile) {
  static const bool registered = std::atexit(&CloseOnExit) == 0;
  (void)registered;
  gRunningForm = &form;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zintra"));
  QApplication::setDesktopFileName(QStringLiteral("org.zintra.Zintra"));
  QApplication::setWindowIcon(ZintraIcon());
  int status = 0;
  {
    TFormWindow window(form, onAfterMessage, user);
    window.RememberPositions(std::move(positionsFile));
    if (bench) {
      window.AddBenchPanel(std::move(*bench));
    } else {
      window.OfferBench(std::move(startBench));
    }
    window.Show();
    window.SetSweeps(sweeps);
    // Beside the main window once its frame is known (after the bench panel's).
    window.WhenShown([&window, openReadout, openSweep] {
      if (openReadout) window.OpenReadout();
      if (openSweep) window.OpenSweep();
    });
    status = QApplication::exec();
    // However the loop ended, the close sequence runs once.
    window.Widget().EnsureClosed();
  }
  gRunningForm = nullptr;
  return status;
}

}  // namespace qtwindow
