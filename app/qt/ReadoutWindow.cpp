/*
 * Shows the meter's latest reading as text and passes the user's choices back to the main form.
 * The constructor builds the widgets, fills them from the form, connects the signals and ends with
 * a first Refresh. Refresh pulls the texts from the form's precision meter through the readout
 * functions, so the reading is kept here only in the labels. Hold freezes those labels, and
 * copying reads them rather than the meter.
 */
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

#include "app/MainUnit.h"
#include "app/ReadoutText.h"
#include "app/qt/MainWindowWidget.h"

namespace qtwindow {

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Qt::Window makes this a top-level window even with a parent; without the flag it would be drawn
// inside `owner`, which still deletes it with its other children.
TReadoutWindow::TReadoutWindow(TMainForm& form, QWidget* owner)
    : QWidget(owner, Qt::Window), form_(form) {
  setWindowTitle(FromUtf8(readout::kTitle));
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
  for (const char* name : readout::kModelNames) model_->addItem(QString::fromLatin1(name));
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
  // Decimals and range come before the value, because a spin box clamps what it is given: with
  // Qt's default maximum of 99.99, a reference of 1000 ohms would be stored as 99.99.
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
  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("hint"));
  cal->addWidget(hint_, 0, 2);
  cal->addWidget(new QLabel(QStringLiteral("calibration"), this), 1, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(calibrate_);
  buttons->addWidget(channels_);
  cal->addLayout(buttons, 1, 1);
  cal->addWidget(status_, 2, 0, 1, 3);
  layout->addLayout(cal);

  // Connected after the entries were added, since adding the first one already changes the current
  // index and would write a model into the form.
  QObject::connect(model_, &QComboBox::currentIndexChanged, this,
                   [this](int index) { form_.Precision().model = readout::ModelAt(index); });
  QObject::connect(copy_, &QPushButton::clicked, this, [this] { Copy(); });
  // Letting go of hold catches up at once instead of waiting for the next Refresh; setting it
  // needs no action, as the labels just stop changing.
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
  // Hold covers the reading and the hint only; the status and the buttons below go on following
  // the form, so a calibration can be stepped through while a reading is held.
  if (!hold_->isChecked()) {
    const readout::TFace face = readout::FaceOf(m);
    primary_->setText(FromUtf8(face.primary));
    secondary_->setText(FromUtf8(face.secondary));
    frequency_->setText(FromUtf8(face.frequency));
    hint_->setText(FromUtf8(readout::HintText(m)));
  }
  status_->setText(FromUtf8(readout::StatusText(m)));
  const readout::TButtons buttons = readout::ButtonsOf(form_);
  channels_->setEnabled(buttons.channelsEnabled);
  calibrate_->setEnabled(buttons.calibrateEnabled);
  calibrate_->setText(FromUtf8(buttons.calibrateCaption));
}

// Built from the labels, not from a new FaceOf, so with hold set the copied values are the ones on
// view.
QString TReadoutWindow::Text() const {
  return FromUtf8(
      readout::CopyText({primary_->text().toStdString(), secondary_->text().toStdString(),
                         frequency_->text().toStdString()}));
}

void TReadoutWindow::Copy() {
  QApplication::clipboard()->setText(Text());
}

}  // namespace qtwindow
