#include "app/qt/SweepWindow.h"

#include <QChart>
#include <QChartView>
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

#include "app/qt/SweepChart.h"
#include "engine/sweep/Sweep.h"

namespace sweepwindow {

namespace {

// The chart view reports the frequency under the pointer.
class CursorView : public QChartView {
 public:
  CursorView(QChart* chart, std::function<void(double hz)> moved)
      : QChartView(chart), moved_(std::move(moved)) {
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF value = chart()->mapToValue(e->position());
    if (value.x() > 0.0) moved_(value.x());
    QChartView::mouseMoveEvent(e);
  }

 private:
  std::function<void(double)> moved_;
};

QSpinBox* Spin(int low, int high, int value, const QString& suffix) {
  auto* s = new QSpinBox();
  s->setRange(low, high);
  s->setValue(value);
  s->setSuffix(suffix);
  return s;
}

QString Number(double v, int digits = 5) {
  return QString::number(v, 'g', digits);
}

}  // namespace

TSweepWindow::TSweepWindow(sweepctl::Controller& sweeps, QWidget* parent)
    : QWidget(parent, Qt::Tool), sweeps_(sweeps) {
  setWindowTitle(QStringLiteral("Zintra — impedance sweep"));
  chart_ = sweepchart::MakeChart(sweeps_.Points(), QString());
  view_ = new CursorView(chart_, [this](double hz) { cursor_->setText(CursorText(hz)); });
  view_->setMinimumSize(560, 340);

  from_ = Spin(sweep::kMinHz, sweep::kMaxHz, sweep::kDefaultFromHz, QStringLiteral(" Hz"));
  to_ = Spin(sweep::kMinHz, sweep::kMaxHz, sweep::kDefaultToHz, QStringLiteral(" Hz"));
  points_ = Spin(2, sweep::kMaxPoints, sweep::kDefaultPoints, QStringLiteral(" points"));
  averages_ = Spin(1, 64, sweeps_.averages, QStringLiteral(" buffers"));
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
  span->addWidget(new QLabel(QStringLiteral("averaging")));
  span->addWidget(averages_);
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

  connect(start_, &QPushButton::clicked, this, [this] { StartOrStop(); });
  connect(open, &QPushButton::clicked, this, [this] { Calibrate(sweep::Run::kOpen); });
  connect(shorted, &QPushButton::clicked, this, [this] { Calibrate(sweep::Run::kShort); });
  connect(channels, &QPushButton::clicked, this, [this] { Calibrate(sweep::Run::kChannels); });
  connect(csv, &QPushButton::clicked, this, [this] { ExportCsv(); });
  connect(picture, &QPushButton::clicked, this, [this] { ExportPicture(); });
  connect(speaker, &QPushButton::clicked, this, [this] { FitSpeaker(); });
  listener_ = sweeps_.Listen([this] { Refresh(); });
  Refresh();
}

TSweepWindow::~TSweepWindow() {
  sweeps_.Unlisten(listener_);
}

void TSweepWindow::Refresh() {
  sweepchart::SetPoints(chart_, sweeps_.Points());
  start_->setText(sweeps_.Running() ? QStringLiteral("stop") : QStringLiteral("start"));
  const sweep::Calibration& c = sweeps_.Calibration();
  QString calibration = c.hasOpen && c.hasShort ? QStringLiteral("open/short calibrated")
                                                : QStringLiteral("not calibrated");
  if (c.hasChannels) calibration += QStringLiteral(", channels calibrated");
  if (sweeps_.Running()) {
    status_->setText(QStringLiteral("%1: point %2 of %3 (%4)")
                         .arg(QLatin1String(sweep::RunName(sweeps_.Kind())))
                         .arg(sweeps_.PointsDone())
                         .arg(sweeps_.PointsTotal())
                         .arg(calibration));
  } else {
    status_->setText(
        QStringLiteral("%1 points measured (%2)").arg(sweeps_.Points().size()).arg(calibration));
  }
}

QString TSweepWindow::CursorText(double hz) const {
  const auto& points = sweeps_.Points();
  if (points.empty()) return QStringLiteral("no sweep yet");
  const sweep::Point* nearest = &points.front();
  for (const sweep::Point& p : points) {
    if (std::fabs(std::log(p.hz / hz)) < std::fabs(std::log(nearest->hz / hz))) nearest = &p;
  }
  const sweep::Derived d = sweep::Describe(*nearest);
  QString text = QStringLiteral("%1 Hz   |Z| %2 ohm   phase %3°   Rs %4 ohm   ")
                     .arg(nearest->hz)
                     .arg(Number(d.abs))
                     .arg(Number(d.thetaDegrees, 4))
                     .arg(Number(d.rs));
  text += d.inductive ? QStringLiteral("Ls %1 H").arg(Number(d.ls))
                      : QStringLiteral("Cs %1 F").arg(Number(d.cs));
  text += QStringLiteral("   D %1   Q %2").arg(Number(d.d, 4)).arg(Number(d.q, 4));
  if (nearest->flags != 0) {
    text += QStringLiteral("   [%1]").arg(QString::fromStdString(sweep::FlagText(nearest->flags)));
  }
  return text;
}

void TSweepWindow::StartOrStop() {
  if (sweeps_.Running()) {
    sweeps_.Stop();
    return;
  }
  sweeps_.averages = averages_->value();
  std::string error;
  if (!sweeps_.Start(sweep::Run::kMeasure, from_->value(), to_->value(), points_->value(), error)) {
    status_->setText(QString::fromStdString(error));
  }
}

void TSweepWindow::Calibrate(sweep::Run run) {
  if (sweeps_.Running()) return;
  sweeps_.averages = averages_->value();
  std::string error;
  if (!sweeps_.Start(run, from_->value(), to_->value(), points_->value(), error)) {
    status_->setText(QString::fromStdString(error));
  }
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
  if (!sweepchart::SaveView(view_, path, error)) status_->setText(QString::fromStdString(error));
}

void TSweepWindow::FitSpeaker() {
  std::string error;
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
  static const TSweepWindowFactory factory{
      [](sweepctl::Controller& sweeps, QWidget* parent) -> QWidget* {
        return new TSweepWindow(sweeps, parent);
      },
      [](QWidget* window) { static_cast<TSweepWindow*>(window)->Refresh(); }};
  return factory;
}

}  // namespace sweepwindow
