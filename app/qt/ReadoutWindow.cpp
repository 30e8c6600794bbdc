#include "app/qt/ReadoutWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/MainUnit.h"
#include "app/qt/MainWindowWidget.h"
#include "engine/precision/Precision.h"

namespace qtwindow {

namespace {

QString Si(double value, const char* unit) {
  return QString::fromStdString(precision::FormatSi(value, unit));
}

QString Plain(double value) {
  return QString::fromStdString(precision::FormatPlain(value));
}

// The name of the primary quantity: Rs, Cp, Ls...
QString PrimaryName(const precision::Reading& r) {
  const char* letter = r.quantity == precision::Quantity::kCapacitance  ? "C"
                       : r.quantity == precision::Quantity::kInductance ? "L"
                                                                        : "R";
  return QString::fromLatin1(letter) + (r.series ? "s" : "p");
}

QString SecondaryText(const precision::Reading& r) {
  const QString sep = QStringLiteral("\n");
  QString t;
  t += "Rs  " + Si(r.rs, "\u03A9") + "     Rp  " + Si(r.rp, "\u03A9") + sep;
  if (r.inductive) {
    t += "Ls  " + Si(r.ls, "H") + "     Lp  " + Si(r.lp, "H") + sep;
  } else {
    t += "Cs  " + Si(r.cs, "F") + "     Cp  " + Si(r.cp, "F") + sep;
  }
  t += "|Z|  " + Si(r.magnitude, "\u03A9") + "     \u03B8  " + Plain(r.thetaDegrees) + "\u00B0" +
       sep;
  t += "D  " + Plain(r.d) + "     Q  " + Plain(r.q) + "     ESR  " + Si(r.esr, "\u03A9");
  return t;
}

}  // namespace

TReadoutWindow::TReadoutWindow(TMainForm& form, QWidget* owner)
    : QWidget(owner, Qt::Window), form_(form) {
  setWindowTitle(QStringLiteral("Zintra precision readout"));
  auto* layout = new QVBoxLayout(this);

  primary_ = new QLabel(QStringLiteral("-----"), this);
  primary_->setFont(ControlFont(36, true));
  primary_->setObjectName(QStringLiteral("primary"));
  primary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(primary_);

  secondary_ = new QLabel(this);
  secondary_->setFont(ControlFont(14, false));
  secondary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(secondary_);

  auto* row = new QHBoxLayout;
  model_ = new QComboBox(this);
  model_->addItems({QStringLiteral("auto"), QStringLiteral("series"), QStringLiteral("parallel")});
  frequency_ = new QLabel(this);
  hold_ = new QCheckBox(QStringLiteral("hold"), this);
  copy_ = new QPushButton(QStringLiteral("copy"), this);
  row->addWidget(new QLabel(QStringLiteral("model"), this));
  row->addWidget(model_);
  row->addWidget(frequency_);
  row->addStretch();
  row->addWidget(hold_);
  row->addWidget(copy_);
  layout->addLayout(row);

  auto* cal = new QGridLayout;
  reference_ = new QDoubleSpinBox(this);
  reference_->setDecimals(2);
  reference_->setRange(1.0, 1e7);
  reference_->setSuffix(QStringLiteral(" \u03A9"));
  reference_->setValue(form_.Precision().calibration.referenceOhms);
  calibrate_ = new QPushButton(QStringLiteral("open / short"), this);
  channels_ = new QPushButton(QStringLiteral("channels"), this);
  status_ = new QLabel(this);
  status_->setMinimumWidth(420);
  cal->addWidget(new QLabel(QStringLiteral("reference"), this), 0, 0);
  cal->addWidget(reference_, 0, 1);
  cal->addWidget(new QLabel(QStringLiteral("calibration"), this), 1, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(calibrate_);
  buttons->addWidget(channels_);
  cal->addLayout(buttons, 1, 1);
  cal->addWidget(status_, 2, 0, 1, 2);
  layout->addLayout(cal);

  QObject::connect(model_, &QComboBox::currentIndexChanged, this, [this](int index) {
    form_.Precision().model = index == 1   ? precision::Model::kSeries
                              : index == 2 ? precision::Model::kParallel
                                           : precision::Model::kAuto;
  });
  QObject::connect(copy_, &QPushButton::clicked, this, [this] { Copy(); });
  QObject::connect(hold_, &QCheckBox::toggled, this, [this](bool held) {
    if (!held) Refresh();
  });
  QObject::connect(reference_, &QDoubleSpinBox::valueChanged, this,
                   [this](double ohms) { form_.SetReference(ohms); });
  // The open/short steps are the main window's calibrate and continue.
  QObject::connect(calibrate_, &QPushButton::clicked, this, [this] {
    form_.CalLabelClick();
    Refresh();
  });
  QObject::connect(channels_, &QPushButton::clicked, this, [this] {
    form_.ChannelsClick();
    Refresh();
  });
  Refresh();
}

void TReadoutWindow::Refresh() {
  const precision::Meter& m = form_.Precision();
  if (!hold_->isChecked()) {
    if (m.HasReading()) {
      const precision::Reading& r = m.Last();
      primary_->setText(PrimaryName(r) + "  " + Si(r.primary, r.unit));
      secondary_->setText(SecondaryText(r));
      frequency_->setText(QString::number(r.frequency, 'f', 0) + QStringLiteral(" Hz, ") +
                          QString::fromLatin1(precision::ModelName(r.series)));
    } else {
      primary_->setText(QStringLiteral("-----"));
      secondary_->clear();
      frequency_->clear();
    }
  }
  const precision::Calibration& c = m.calibration;
  QString s;
  s += QStringLiteral("reference %1 \u03A9, open: ").arg(c.referenceOhms, 0, 'f', 2) +
       (c.hasOpen ? "done" : "not done");
  s += QStringLiteral(", short: ") + (c.hasShortLow && c.hasShortHigh ? "done" : "not done");
  s += QStringLiteral(", channels: ");
  if (m.ChannelState() != precision::ChannelRun::kIdle) {
    s += QStringLiteral("measuring %1 of %2")
             .arg(m.ChannelProgress())
             .arg(2 * precision::kRunLength);
  } else {
    s += c.hasChannels ? "done" : "not done";
  }
  status_->setText(s);
  const TMeasurementState& st = form_.State();
  const bool measuring = st.CalStep == 0 && st.SampleCounter > kSampleCounterRunEnd;
  channels_->setEnabled(measuring && m.ChannelState() == precision::ChannelRun::kIdle);
  // The button follows the main window's calibrate button: "calibrate" or "continue".
  calibrate_->setEnabled(st.CalStep == 0 || st.SampleCounter == kSampleCounterUnused);
  calibrate_->setText(st.CalStep == 0 ? QStringLiteral("open / short")
                                      : QStringLiteral("continue"));
}

QString TReadoutWindow::Text() const {
  QString t = primary_->text() + "\n" + secondary_->text() + "\n" + frequency_->text() + "\n";
  return t;
}

void TReadoutWindow::Copy() {
  QApplication::clipboard()->setText(Text());
}

}  // namespace qtwindow
