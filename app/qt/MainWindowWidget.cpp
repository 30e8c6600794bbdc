/*
 * Shows the meter's face as one widget that paints its labels, shapes and progress bar itself from
 * the TMainControls model, with a strip of ordinary Qt widgets below it for a device error. Mouse
 * and key input becomes calls on TFormEvents, after which Sync compares the model with the copy it
 * took last time, adjusts size and title, and requests a repaint of what changed. Code that
 * changes the model in another way must call Sync too, or the change may stay unpainted. The first
 * show activates the form, and closing runs FormClose once.
 */
#include "app/qt/MainWindowWidget.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace qtwindow {

#include "app/qt/zintra.xpm"

namespace {

using C = TMainControls;
using mainwindow::SameControl;
using mainwindow::VisibleIn;

QRect ToRect(const TBounds& b) {
  return QRect(b.Left, b.Top, b.Width, b.Height);
}

// Passed to mainwindow::BoundsIn and ControlAt as their way to measure text. It must use the same
// font as PaintLabel, or the bounds for clicks, repaints and clipping would no longer fit the
// drawn caption.
int CaptionWidth(const TLabel& label) {
  return QFontMetrics(ControlFont(label.FontHeight, label.FontBold))
      .horizontalAdvance(QString::fromStdString(label.Caption));
}

QRect BoundsIn(const TMainControls& model, const TControlEntry& e) {
  return ToRect(mainwindow::BoundsIn(model, e, &CaptionWidth));
}

}  // namespace

// Red is in the lowest byte, then green, then blue: 0xFF8000 becomes red 0, green 128, blue 255.
// Higher bits are ignored.
QColor ToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

QString FontFamily() {
  // Looked up once and kept. The font database needs the application object, so the first call
  // must come after it exists.
  static const QString family = QFontDatabase::hasFamily(QStringLiteral("Verdana"))
                                    ? QStringLiteral("Verdana")
                                    : QStringLiteral("DejaVu Sans");
  return family;
}

// The size is in pixels, not points, so that text keeps its proportion to the model's bounds
// whatever the screen's resolution setting.
QFont ControlFont(int pixelHeight, bool bold) {
  QFont font(FontFamily());
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

QPixmap ZintraIcon() {
  return QPixmap(zintra_xpm);
}

TMainWindowWidget::TMainWindowWidget(TMainControls& controls, TFormEvents& events, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      controls_(controls),
      events_(events),
      errorStrip_(new QWidget(this)),
      errorReason_(new QLabel(errorStrip_)),
      benchButton_(new QPushButton(QStringLiteral("start the virtual bench"), errorStrip_)) {
  errorStrip_->setObjectName(QStringLiteral("deviceError"));
  errorReason_->setObjectName(QStringLiteral("deviceErrorReason"));
  benchButton_->setObjectName(QStringLiteral("startBench"));
  errorReason_->setWordWrap(true);
  // Plain text, so that angle brackets in a reason are shown and not read as markup.
  errorReason_->setTextFormat(Qt::PlainText);
  errorReason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorReason_->setFont(ControlFont(11, false));
  benchButton_->setToolTip(QStringLiteral(
      "measure on a simulated sound card and circuit (as --bench C=100n does); the meter "
      "starts again"));
  benchButton_->setFocusPolicy(Qt::NoFocus);  // Space and Enter stay the window's keys
  auto* layout = new QVBoxLayout(errorStrip_);
  layout->setContentsMargins(8, 2, 8, 8);
  layout->addWidget(errorReason_);
  layout->addWidget(benchButton_, 0, Qt::AlignLeft);
  errorStrip_->setAutoFillBackground(true);
  errorStrip_->hide();
  // StartBench is tested at the click, so it may be set or cleared after construction.
  QObject::connect(benchButton_, &QPushButton::clicked, this, [this] {
    if (StartBench) StartBench();
  });
  // Without tracking, Qt sends moves only while a button is held, and mouseMoveEvent would miss
  // the plain passing of the pointer.
  setMouseTracking(true);
  // The keys of the commands reach the window (it draws no focus frame).
  setFocusPolicy(Qt::StrongFocus);
  // The paint event covers every pixel of the client area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setWindowIcon(ZintraIcon());
  setFont(ControlFont(11, true));
  // Gives the window its size and title before it is first shown.
  Sync();
}

QRegion TMainWindowWidget::Changed(const TMainControls& before, const TMainControls& after) {
  if (before.ClientWidth != after.ClientWidth || before.ClientHeight != after.ClientHeight ||
      before.Color != after.Color)
    return QRegion(0, 0, after.ClientWidth, after.ClientHeight);
  // A changed control is drawn again where it was and where it is now; the
  // controls above and below it there are drawn again with it, in order.
  QRegion dirty;
  // A label moved from x 10 to x 50 adds both rectangles, one that disappears adds only its old
  // one, and one hidden both before and after adds nothing.
  for (const TControlEntry& e : StackingOrder()) {
    if (SameControl(before, after, e)) continue;
    if (VisibleIn(before, e)) dirty += BoundsIn(before, e);
    if (VisibleIn(after, e)) dirty += BoundsIn(after, e);
  }
  return dirty;
}

void TMainWindowWidget::Sync() {
  // Must be worked out before painted_ is overwritten below, as it needs the old state. The first
  // call has no old state and takes the whole face.
  const QRegion dirty = everSynced_ ? Changed(painted_, controls_)
                                    : QRegion(0, 0, controls_.ClientWidth, controls_.ClientHeight);
  everSynced_ = true;
  painted_ = controls_;
  // The window is the face plus the error strip: a face 300 high with a strip of 60 makes 360.
  const QSize client =
      QSize(controls_.ClientWidth, controls_.ClientHeight) + QSize(0, SyncErrorStrip());
  // Sync runs on each mouse move inside the window, so size and title are set only when they
  // differ.
  if (size() != client || minimumSize() != client || maximumSize() != client) setFixedSize(client);
  const QString caption = QString::fromStdString(controls_.Caption);
  if (windowTitle() != caption) setWindowTitle(caption);
  // update only queues the region; Qt merges pending requests into a later paint event.
  if (!dirty.isEmpty()) update(dirty);
}

// Returns the height the strip adds below the face, 0 when there is no reason to show. Sync needs
// it to fix the window's size.
int TMainWindowWidget::SyncErrorStrip() {
  const QString reason = QString::fromStdString(controls_.DeviceErrorDetail);
  if (reason.isEmpty()) {
    if (!errorStrip_->isHidden()) errorStrip_->hide();
    return 0;
  }
  if (errorReason_->text() != reason) errorReason_->setText(reason);
  const bool offer = static_cast<bool>(StartBench);
  // Hidden equal to wanted means the state is wrong: a hidden button that is offered gets shown,
  // and a shown one that is not offered gets hidden. Otherwise nothing is touched.
  if (benchButton_->isHidden() == offer) benchButton_->setVisible(offer);
  QPalette palette = errorStrip_->palette();
  palette.setColor(QPalette::Window, ToQColor(controls_.Color));
  palette.setColor(QPalette::WindowText, ToQColor(controls_.InfoLabel.FontColor));
  if (palette != errorStrip_->palette()) errorStrip_->setPalette(palette);
  const int width = controls_.ClientWidth;
  // The reason wraps, so the height depends on the width. It is measured after the text and the
  // button's visibility are settled, because a hidden button takes no room in the layout.
  const int height = errorStrip_->layout()->totalHeightForWidth(width);
  const QRect strip(0, controls_.ClientHeight, width, height);
  if (errorStrip_->geometry() != strip) errorStrip_->setGeometry(strip);
  if (errorStrip_->isHidden()) errorStrip_->show();
  return height;
}

bool TMainWindowWidget::Visible(const TControlEntry& e) const {
  return VisibleIn(controls_, e);
}

QRect TMainWindowWidget::BoundsOf(const TControlEntry& e) const {
  return BoundsIn(controls_, e);
}

const TControlEntry* TMainWindowWidget::ControlAt(QPoint p) const {
  return mainwindow::ControlAt(controls_, p.x(), p.y(), &CaptionWidth);
}

QString TMainWindowWidget::HintAt(QPoint p) const {
  const TControlEntry* e = ControlAt(p);
  // The device-error message carries its precise reason as a tooltip.
  if (e && !controls_.DeviceErrorDetail.empty() &&
      (e->label == &C::InfoLabel || e->label == &C::ExtraLabel)) {
    return QString::fromStdString(controls_.DeviceErrorDetail);
  }
  // An entry with showsHint must have its label set, since the member pointer is used below
  // without a test.
  if (!e || !e->showsHint) return QString();
  return QString::fromStdString((controls_.*e->label).Hint);
}

void TMainWindowWidget::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The desktop less its panels, so that no part of the window hides below one.
  const QRect area = screen->availableGeometry();
  // (The reason of a device error below the face makes it taller.)
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void TMainWindowWidget::EnsureClosed() {
  if (closed_) return;
  // Set before the callbacks, so that a close they cause returns at once and FormClose is not
  // called again. BeforeClose still finds the form open.
  closed_ = true;
  if (BeforeClose) BeforeClose();
  events_.FormClose();
}

bool TMainWindowWidget::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const TControlEntry* entry = ControlAt(help->pos());
    const QString hint = HintAt(help->pos());
    if (entry && !hint.isEmpty()) {
      // The rectangle ties the tip to the control: Qt hides it when the pointer leaves those
      // bounds.
      QToolTip::showText(help->globalPos(), hint, this, BoundsOf(*entry));
    } else {
      QToolTip::hideText();
      e->ignore();
    }
    return true;
  }
  return QWidget::event(e);
}

void TMainWindowWidget::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // While a button is held, Qt keeps sending moves from outside the window; these are dropped.
  if (!rect().contains(p)) return;
  const TControlEntry* entry = ControlAt(p);
  // The form's own move handler runs only over bare background. A control without a move handler
  // triggers neither call.
  if (!entry) {
    events_.FormMouseMove();
  } else if (entry->move) {
    (events_.*entry->move)();
  }
  Sync();
}

void TMainWindowWidget::mousePressEvent(QMouseEvent* e) {
  // The second press of a double click also arrives here through QWidget's default handler, so
  // quick clicks each count.
  if (e->button() == Qt::LeftButton) pressed_ = ControlAt(e->position().toPoint());
}

void TMainWindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Forgotten before the handler runs, so each press gives one click at most. The release is
  // looked up in the model as it is now, so a control that vanished in between is not clicked.
  const TControlEntry* pressed = pressed_;
  pressed_ = nullptr;
  // A click is a press and a release over the same label.
  if (!pressed || !pressed->click || ControlAt(e->position().toPoint()) != pressed) return;
  (events_.*pressed->click)();
  Sync();
}

void TMainWindowWidget::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Show events can come again, for instance after the window was minimised, but the form is
  // activated only once.
  if (activated_) return;
  activated_ = true;
  events_.FormActivate();
  Sync();
}

void TMainWindowWidget::closeEvent(QCloseEvent* e) {
  // The close is accepted in every case; the form has no way to refuse it here.
  EnsureClosed();
  e->accept();
}

// The keyboard does what a click on a visible control does: R, C, L the mode
// letters, Space and Enter the calibrate button while it reads "continue", D
// the diagnostics button, F1 the help button; A, which has no control, turns
// on the automatic mode.
void TMainWindowWidget::keyPressEvent(QKeyEvent* e) {
  using mainwindow::TKey;
  // Tested for no modifier at all, so Shift+A does nothing here, while the keys below still work
  // with Shift.
  if (e->key() == Qt::Key_A && e->modifiers() == Qt::NoModifier) {
    events_.AutoModeClick();
    Sync();
    return;
  }
  std::optional<TKey> key;
  switch (e->key()) {
    case Qt::Key_R:
      key = TKey::kR;
      break;
    case Qt::Key_C:
      key = TKey::kC;
      break;
    case Qt::Key_L:
      key = TKey::kL;
      break;
    case Qt::Key_D:
      key = TKey::kD;
      break;
    case Qt::Key_F1:
      key = TKey::kF1;
      break;
    case Qt::Key_Space:
      key = TKey::kSpace;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = TKey::kEnter;
      break;
    default:
      break;
  }
  // Null when the key has no control to click in the model's present state; the key then goes to
  // the base class like an unknown one. An entry returned here must have a click handler, as it is
  // called without a test.
  const TControlEntry* entry = key ? mainwindow::ControlForKey(controls_, *key) : nullptr;
  if (entry == nullptr ||
      (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
    QWidget::keyPressEvent(e);
    return;
  }
  (events_.*entry->click)();
  Sync();
}

void TMainWindowWidget::paintEvent(QPaintEvent* event) {
  ++paintCount_;
  // Only the region asked for; a control wholly outside it would leave no
  // pixel there, so it is not drawn at all.
  const QRegion& dirty = event->region();
  QPainter p(this);
  p.fillRect(rect(), ToQColor(controls_.Color));
  // Drawn in stacking order, so a later control covers an earlier one where they overlap.
  for (const TControlEntry& e : StackingOrder()) {
    if (!Visible(e) || !dirty.intersects(BoundsOf(e))) continue;
    // PaintLabel sets a clip and a font; without the save and restore, its clip would cut off the
    // controls drawn after it.
    p.save();
    if (e.label) PaintLabel(p, e, controls_.*e.label);
    if (e.shape) PaintShape(p, controls_.*e.shape);
    if (e.progressBar) PaintProgressBar(p, controls_.ProgressBar);
    p.restore();
  }
}

void TMainWindowWidget::PaintLabel(QPainter& p, const TControlEntry& entry,
                                   const TLabel& label) const {
  const QRect r = BoundsOf(entry);
  // A caption longer than its bounds is cut at the edge instead of running into its neighbours.
  p.setClipRect(r);
  if (!label.Transparent) p.fillRect(r, ToQColor(controls_.Color));
  if (label.Caption.empty()) return;
  const QFont font = ControlFont(label.FontHeight, label.FontBold);
  const QFontMetrics fm(font);
  // Drawn literally: an ampersand is a character, not a mnemonic.
  const QString text = QString::fromStdString(label.Caption);
  int x = r.left();
  // A caption 60 wide in bounds of 100 starts 20 in. One of 100 in bounds of 60 starts at -20, and
  // the clip cuts both ends.
  if (label.Alignment == TAlign::Center) x += (r.width() - fm.horizontalAdvance(text)) / 2;
  int y = r.top();
  if (label.VerticalCenter) y += (r.height() - fm.height()) / 2;
  p.setFont(font);
  p.setPen(ToQColor(label.FontColor));
  // drawText takes the baseline, not the top of the line, hence the added ascent.
  p.drawText(QPoint(x, y + fm.ascent()), text);
}

void TMainWindowWidget::PaintShape(QPainter& p, const TShape& shape) const {
  // Black outline one pixel wide, inside the bounds, aliased like a plain
  // device-context drawing.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 0));
  p.setBrush(ToQColor(shape.BrushColor));
  const TBounds& b = shape.Bounds;
  const int side = std::min(b.Width, b.Height);
  if (shape.Kind == TShapeKind::Circle) {
    const int x = b.Left + (b.Width - side) / 2;
    const int y = b.Top + (b.Height - side) / 2;
    // Bounds of 40 by 30 give a circle of side 30 moved 5 to the right. The outline falls one
    // pixel beyond the size given, so side - 1 keeps it inside the bounds.
    p.drawEllipse(QRect(x, y, side - 1, side - 1));
  } else {
    // The corner ellipse is a quarter of the shorter side across.
    const double radius = (side / 4) / 2.0;
    p.drawRoundedRect(QRect(b.Left, b.Top, b.Width - 1, b.Height - 1), radius, radius);
  }
}

void TMainWindowWidget::PaintProgressBar(QPainter& p, const TProgressBar& bar) const {
  // A smooth bar: a sunken one-pixel frame, the trough, and one continuous
  // chunk in the highlight colour.
  const QRect r = ToRect(bar.Bounds);
  const QPalette& pal = palette();
  p.fillRect(r, pal.color(QPalette::Button));
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  const QRect inner = r.adjusted(1, 1, -1, -1);
  // Keeps the chunk inside the trough when the position lies outside 0 to 100.
  const int position = std::clamp(bar.Position, 0, 100);
  // Rounded down: 198 pixels inside the frame at position 33 fill 65, and at 100 all 198.
  // Multiplying first matters, since position / 100 alone would be 0 below 100.
  const int filled = inner.width() * position / 100;
  if (filled > 0)
    p.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()),
               pal.color(QPalette::Highlight));
}

}  // namespace qtwindow
