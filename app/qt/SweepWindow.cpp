/*
 * Puts the sweep controller's state on screen and turns the buttons into calls on it. The window
 * keeps no sweep data of its own: Refresh reads points, progress and calibration from the
 * controller, which calls it through the listener registered at the end of the constructor.
 * Measuring and the three calibrations all start through Calibrate, which takes the stepped or the
 * fast method by the combo box. The factory at the end lets callers make and refresh the window
 * without knowing its class.
 */
#include "app/qt/SweepWindow.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "app/SweepPlot.h"
#include "app/qt/SweepChart.h"
#include "engine/sweep/Multitone.h"
#include "engine/sweep/Sweep.h"

namespace sweepwindow {

namespace {

// The chart view reports the frequency under the pointer.
class CursorView : public QChartView {
 public:
  CursorView(QChart* chart, std::function<void(double hz)> moved)
      : QChartView(chart), moved_(std::move(moved)) {
    // Without tracking, Qt sends move events only while a button is held down.
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    // Given no series, mapToValue uses the chart's first one, the |Z| curve, so x is a frequency
    // in hertz. The event still goes on to QChartView for its own handling.
    const QPointF value = chart()->mapToValue(e->position());
    if (value.x() > 0.0) moved_(value.x());
    QChartView::mouseMoveEvent(e);
  }

 private:
  std::function<void(double)> moved_;
};

QSpinBox* Spin(int low, int high, int value, const QString& suffix) {
  auto* s = new QSpinBox();
  // The range goes in before the value, because a spin box clamps to its present range and Qt's
  // default ends at 99: 1000 set first would become 99. The box has no parent until a layout of
  // the window takes it.
  s->setRange(low, high);
  s->setValue(value);
  s->setSuffix(suffix);
  return s;
}

}  // namespace

TSweepWindow::TSweepWindow(sweepctl::Controller& sweeps, QWidget* parent)
    : QWidget(parent, Qt::Tool), sweeps_(sweeps) {
  setWindowTitle(QStringLiteral("Zintra — impedance sweep"));
  chart_ = sweepchart::MakeChart(sweeps_.Points(), QString());
  // The view takes ownership of the chart. The callback reads cursor_ only when the pointer moves,
  // so the label may be created further down.
  view_ = new CursorView(chart_, [this](double hz) { cursor_->setText(CursorText(hz)); });
  view_->setMinimumSize(560, 340);

  from_ = Spin(sweep::kMinHz, sweep::kMaxHz, sweep::kDefaultFromHz, QStringLiteral(" Hz"));
  to_ = Spin(sweep::kMinHz, sweep::kMaxHz, sweep::kDefaultToHz, QStringLiteral(" Hz"));
  points_ = Spin(2, sweep::kMaxPoints, sweep::kDefaultPoints, QStringLiteral(" points"));
  averages_ = Spin(1, 64, sweeps_.averages, QStringLiteral(" buffers"));
  method_ = new QComboBox();
  method_->addItem(QStringLiteral("stepped"));
  method_->addItem(QStringLiteral("fast"));
  method_->setToolTip(QStringLiteral(
      "stepped: one tone a point; fast: all points at once (a multitone), in about 2 s"));
  seconds_ = new QDoubleSpinBox();
  seconds_->setRange(sweep::kMinFastSeconds, sweep::kMaxFastSeconds);
  seconds_->setDecimals(1);
  seconds_->setSingleStep(0.5);
  seconds_->setValue(sweep::kDefaultFastSeconds);
  seconds_->setSuffix(QStringLiteral(" s"));
  start_ = new QPushButton(QStringLiteral("start"));
  auto* open = new QPushButton(QStringLiteral("calibrate open"));
  auto* shorted = new QPushButton(QStringLiteral("calibrate short"));
  auto* channels = new QPushButton(QStringLiteral("calibrate channels"));
  auto* csv = new QPushButton(QStringLiteral("export CSV/ZMA..."));
  auto* picture = new QPushButton(QStringLiteral("export PNG/SVG..."));
  auto* speaker = new QPushButton(QStringLiteral("loudspeaker"));
  status_ = new QLabel();
  cursor_ = new QLabel(QStringLiteral("move the pointer over the chart to read a point"));
  speaker_ = new QPlainTextEdit();
  speaker_->setReadOnly(true);
  speaker_->setMaximumHeight(110);
  speaker_->setPlaceholderText(QStringLiteral("loudspeaker parameters of the last sweep"));

  auto* span = new QHBoxLayout();
  span->addWidget(new QLabel(QStringLiteral("from")));
  span->addWidget(from_);
  span->addWidget(new QLabel(QStringLiteral("to")));
  span->addWidget(to_);
  span->addWidget(points_);
  span->addWidget(method_);
  averaging_ = new QLabel(QStringLiteral("averaging"));
  span->addWidget(averaging_);
  span->addWidget(averages_);
  span->addWidget(seconds_);
  span->addWidget(start_);
  auto* buttons = new QHBoxLayout();
  for (QPushButton* b : {open, shorted, channels, csv, picture, speaker}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addWidget(cursor_);
  layout->addLayout(span);
  layout->addLayout(buttons);
  layout->addWidget(status_);
  layout->addWidget(speaker_);

  // Connected after both entries are added, so filling the box does not call Refresh on a
  // half-built window; ShowMethod is therefore called once by hand for the initial choice.
  connect(method_, &QComboBox::currentIndexChanged, this, [this] {
    ShowMethod();
    Refresh();
  });
  ShowMethod();
  connect(start_, &QPushButton::clicked, this, [this] { StartOrStop(); });
  connect(open, &QPushButton::clicked, this, [this] { Calibrate(sweep::Run::kOpen); });
  connect(shorted, &QPushButton::clicked, this, [this] { Calibrate(sweep::Run::kShort); });
  connect(channels, &QPushButton::clicked, this, [this] { Calibrate(sweep::Run::kChannels); });
  connect(csv, &QPushButton::clicked, this, [this] { ExportCsv(); });
  connect(picture, &QPushButton::clicked, this, [this] { ExportPicture(); });
  connect(speaker, &QPushButton::clicked, this, [this] { FitSpeaker(); });
  // Registered last, since Refresh uses the chart, the start button, the method box and the status
  // label.
  listener_ = sweeps_.Listen([this] { Refresh(); });
  Refresh();
}

TSweepWindow::~TSweepWindow() {
  // The listener holds `this`, so it has to go before the window does; the controller must
  // therefore outlive the window.
  sweeps_.Unlisten(listener_);
}

// Runs on the controller's notifications and on a change of method. It rewrites the status line,
// so an error text shown there lasts until the next call.
void TSweepWindow::Refresh() {
  sweepchart::SetPoints(chart_, sweeps_.Points());
  start_->setText(sweeps_.Running() ? QStringLiteral("stop") : QStringLiteral("start"));
  const sweep::Calibration& stepped = sweeps_.Calibration();
  const sweep::FastCalibration& fast = sweeps_.FastCalibrationTable();
  sweepplot::TProgress progress;
  progress.running = sweeps_.Running();
  progress.kind = sweeps_.Kind();
  progress.done = sweeps_.PointsDone();
  progress.total = sweeps_.PointsTotal();
  progress.measured = sweeps_.Points().size();
  // The calibration of the method chosen.
  progress.open = Fast() ? fast.hasOpen : stepped.hasOpen;
  progress.shorted = Fast() ? fast.hasShort : stepped.hasShort;
  progress.channels = Fast() ? fast.hasChannels : stepped.hasChannels;
  status_->setText(QString::fromStdString(sweepplot::StatusText(progress)));
}

QString TSweepWindow::CursorText(double hz) const {
  const sweep::Point* nearest = sweepplot::Nearest(sweeps_.Points(), hz);
  return QString::fromStdString(nearest != nullptr ? sweepplot::CursorText(*nearest)
                                                   : std::string(sweepplot::kNoSweep));
}

bool TSweepWindow::Fast() const {
  // Index 1 is the second entry added in the constructor; the order of the entries and this number
  // must change together.
  return method_->currentIndex() == 1;
}

void TSweepWindow::ShowMethod() {
  // One of the two averaging fields is on view, buffers for stepped or seconds for fast; the label
  // before them serves both.
  averages_->setVisible(!Fast());
  seconds_->setVisible(Fast());
}

void TSweepWindow::StartOrStop() {
  if (sweeps_.Running()) {
    sweeps_.Stop();
    return;
  }
  Calibrate(sweep::Run::kMeasure);
}

void TSweepWindow::Calibrate(sweep::Run run) {
  // The calibration buttons stay enabled during a run, so a click then is ignored here.
  // StartOrStop has already dealt with a running sweep before it calls this.
  if (sweeps_.Running()) return;
  // The buffer count reaches the controller through its public field, not as an argument, so it is
  // set before the start.
  sweeps_.averages = averages_->value();
  std::string error;
  const bool started =
      Fast() ? sweeps_.StartFast(run, from_->value(), to_->value(), points_->value(),
                                 seconds_->value(), error)
             : sweeps_.Start(run, from_->value(), to_->value(), points_->value(), error);
  if (!started) status_->setText(QString::fromStdString(error));
}

void TSweepWindow::ExportCsv() {
  const QString zma = QStringLiteral("ZMA impedance curve (*.zma)");
  QString chosen;
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export the sweep"),
                                              QStringLiteral("sweep.csv"),
                                              QStringLiteral("CSV table (*.csv);;") + zma, &chosen);
  if (path.isEmpty()) return;
  // The ZMA filter chosen for a name without its ending: the file is ZMA.
  if (chosen == zma && !path.endsWith(QStringLiteral(".zma"), Qt::CaseInsensitive)) {
    // A name typed as `box` becomes `box.zma` and `box.csv` becomes `box.csv.zma`, while `box.ZMA`
    // is left alone.
    path += QStringLiteral(".zma");
  }
  std::string error;
  if (!sweeps_.Save(path.toStdString(), error)) status_->setText(QString::fromStdString(error));
}

void TSweepWindow::ExportPicture() {
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Export the chart"), QStringLiteral("sweep.png"),
      QStringLiteral("PNG picture (*.png);;SVG drawing (*.svg)"));
  if (path.isEmpty()) return;
  std::string error;
  // The view is drawn at its present size, so a larger window gives a larger picture.
  if (!sweepchart::SaveView(view_, path, error)) status_->setText(QString::fromStdString(error));
}

void TSweepWindow::FitSpeaker() {
  std::string error;
  // A failed fit shows its reason in place of the parameters, so those of an earlier fit do not
  // stay on view.
  if (!sweeps_.FitSpeaker(0.0, 0.0, error)) {
    speaker_->setPlainText(QString::fromStdString(error));
    return;
  }
  QString text;
  for (const auto& [name, value] : sweeps_.Notes()) {
    text += QString::fromStdString(name + " = " + value) + QLatin1Char('\n');
  }
  speaker_->setPlainText(text);
}

const TSweepWindowFactory& LinkedSweepWindowFactory() {
  // The lambdas capture nothing, so they convert to the factory's plain function pointers. The
  // cast in refresh is unchecked: it must be given only a window that this factory's make
  // returned. Being static, the factory outlives the call, which keeps the returned reference
  // valid.
  static const TSweepWindowFactory factory{
      [](sweepctl::Controller& sweeps, QWidget* parent) -> QWidget* {
        return new TSweepWindow(sweeps, parent);
      },
      [](QWidget* window) { static_cast<TSweepWindow*>(window)->Refresh(); }};
  return factory;
}

}  // namespace sweepwindow
