/*
 * Builds the panel's text fields and preset buttons and sends each entered text through one common
 * path. A press of Enter or a preset click calls an Apply method for that field, which hands the
 * text to the matching setter in the controls and colours the field and the status line by the
 * result. In the other direction, the panel puts a callback into the controls' shared connected
 * slot, so a component connected elsewhere appears here too. The slot is filled last in the
 * constructor and emptied in the destructor.
 */
#include "app/qt/BenchPanel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qtwindow {
namespace {

QString FromUtf8(const char* text) {
  return QString::fromUtf8(text);
}

}  // namespace

// The field initialisers read controls_, so it must stay declared before them in the class. An
// empty card text is shown as "ideal"; the other start texts are shown as they come, and none of
// them is applied here.
TBenchPanel::TBenchPanel(QWidget* owner, TBenchControls controls)
    : QWidget(owner, Qt::Tool),
      controls_(std::move(controls)),
      dut_(new QLineEdit(QString::fromStdString(controls_.dut))),
      leads_(new QLineEdit(QString::fromStdString(controls_.leads))),
      noise_(new QLineEdit(QString::fromStdString(controls_.noise))),
      card_(
          new QLineEdit(QString::fromStdString(controls_.card.empty() ? "ideal" : controls_.card))),
      status_(new QLabel) {
  setWindowTitle(FromUtf8(benchpanel::kTitle));
  setObjectName(QStringLiteral("BenchPanel"));

  auto* intro = new QLabel(FromUtf8(benchpanel::kIntro));

  dut_->setPlaceholderText(FromUtf8(benchpanel::kDutPlaceholder));
  dut_->setToolTip(FromUtf8(benchpanel::kDutTip));
  leads_->setPlaceholderText(FromUtf8(benchpanel::kLeadsPlaceholder));
  leads_->setToolTip(FromUtf8(benchpanel::kLeadsTip));
  noise_->setPlaceholderText(FromUtf8(benchpanel::kNoisePlaceholder));
  noise_->setToolTip(FromUtf8(benchpanel::kNoiseTip));
  card_->setPlaceholderText(FromUtf8(benchpanel::kCardPlaceholder));
  card_->setToolTip(FromUtf8(benchpanel::kCardTip));

  auto* presets = new QHBoxLayout;
  for (const benchpanel::TPreset& p : benchpanel::Presets()) {
    auto* button = new QPushButton(QString::fromUtf8(p.caption));
    button->setAutoDefault(false);
    // Each lambda keeps its own copy of the text, since it runs long after the loop variable is
    // gone.
    const QString dut = QString::fromLatin1(p.text);
    connect(button, &QPushButton::clicked, this, [this, dut] {
      dut_->setText(dut);
      ApplyDut(dut);
    });
    presets->addWidget(button);
  }

  auto* card = new QHBoxLayout;
  card->addWidget(card_, 1);
  for (const benchpanel::TPreset& p : benchpanel::CardPresets()) {
    auto* button = new QPushButton(QString::fromUtf8(p.caption));
    button->setAutoDefault(false);
    const QString text = QString::fromLatin1(p.text);
    connect(button, &QPushButton::clicked, this, [this, text] {
      card_->setText(text);
      ApplyCard(text);
    });
    card->addWidget(button);
  }

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&component"), dut_);
  form->addRow(QString(), presets);
  form->addRow(QStringLiteral("&leads"), leads_);
  form->addRow(QStringLiteral("&noise (dBFS)"), noise_);
  auto* cardLabel = new QLabel(QStringLiteral("c&ard"));
  cardLabel->setBuddy(card_);  // a row of a layout gets no buddy of its own
  form->addRow(cardLabel, card);

  // Adding the form to a layout installed on the panel makes the panel the parent of the fields
  // and buttons. It then deletes them, and Preset can find the buttons as its children.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addWidget(status_);

  // Typing alone applies nothing; a half-written text reaches no setter until Enter is pressed.
  connect(dut_, &QLineEdit::returnPressed, this, [this] { ApplyDut(dut_->text()); });
  connect(leads_, &QLineEdit::returnPressed, this, [this] { ApplyLeads(leads_->text()); });
  connect(noise_, &QLineEdit::returnPressed, this, [this] { ApplyNoise(noise_->text()); });
  connect(card_, &QLineEdit::returnPressed, this, [this] { ApplyCard(card_->text()); });
  status_->setText(QString::fromStdString(benchpanel::ConnectedStatus(controls_.dut)));
  // The setters run on the window's thread (the panel's own and a script's
  // alike), so the panel may be told directly.
  if (controls_.connected) {
    *controls_.connected = [this](const std::string& text) {
      ShowConnected(QString::fromStdString(text));
    };
  }
}

TBenchPanel::~TBenchPanel() {
  // The callback holds this panel's address, and the slot can outlive the panel through other
  // copies of the controls. Without the reset, a later setDut would call into a destroyed widget.
  if (controls_.connected) *controls_.connected = nullptr;
}

// Setting the text emits no returnPressed, so following a connection doesn't start another one.
// The styles are cleared because an earlier refused text may have left them red.
void TBenchPanel::ShowConnected(const QString& text) {
  dut_->setText(text);
  dut_->setStyleSheet(QString());
  status_->setStyleSheet(QString());
  status_->setText(QString::fromStdString(benchpanel::ConnectedStatus(text.toStdString())));
}

// A refused text stays in its field, in red, so that the user can correct it; the next accepted
// one resets both styles.
bool TBenchPanel::Apply(const TBenchControls::Setter& set, QLineEdit& field, const QString& text,
                        const char* what) {
  const benchpanel::TApplied applied = benchpanel::Apply(set, text.toStdString(), what);
  const QString style = applied.ok ? QString() : QStringLiteral("color: #b00000");
  status_->setStyleSheet(style);
  status_->setText(QString::fromStdString(applied.status));
  field.setStyleSheet(style);
  return applied.ok;
}

bool TBenchPanel::ApplyDut(const QString& text) {
  // With a setter that reports through the connected slot, ShowConnected runs inside this call,
  // and the status written by Apply afterwards is the one that remains.
  return Apply(controls_.setDut, *dut_, text, "connected");
}

bool TBenchPanel::ApplyLeads(const QString& text) {
  return Apply(controls_.setLeads, *leads_, text, "leads");
}

bool TBenchPanel::ApplyNoise(const QString& text) {
  return Apply(controls_.setNoise, *noise_, text, "noise");
}

bool TBenchPanel::ApplyCard(const QString& text) {
  return Apply(controls_.setCard, *card_, text, "card");
}

QPushButton* TBenchPanel::Preset(const QString& caption) const {
  // The search covers the component and the card presets alike and compares whole captions, so a
  // caption used in both rows would yield just the first match.
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

QString TBenchPanel::StatusText() const {
  return status_->text();
}

}  // namespace qtwindow
