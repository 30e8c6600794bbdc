#include "app/qt/BenchPanel.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qtwindow {
namespace {

struct PresetEntry {
  const char* caption;
  const char* dut;
};

// A few components to connect with one click.
constexpr PresetEntry kPresets[] = {
    {"open", "open"},         {"short", "short"}, {"100 nF", "C=100n"},
    {"4.7 k\u03A9", "R=4k7"}, {"10 mH", "L=10m"},
};

// The sound card's profiles.
constexpr PresetEntry kCardPresets[] = {{"ideal", "ideal"}, {"typical", "typical"}};

}  // namespace

TBenchPanel::TBenchPanel(QWidget* owner, TBenchControls controls)
    : QWidget(owner, Qt::Tool),
      controls_(std::move(controls)),
      dut_(new QLineEdit(QString::fromStdString(controls_.dut))),
      leads_(new QLineEdit(QString::fromStdString(controls_.leads))),
      noise_(new QLineEdit(QString::fromStdString(controls_.noise))),
      card_(
          new QLineEdit(QString::fromStdString(controls_.card.empty() ? "ideal" : controls_.card))),
      status_(new QLabel) {
  setWindowTitle(QStringLiteral("Zintra \u2014 virtual bench"));
  setObjectName(QStringLiteral("BenchPanel"));

  auto* intro = new QLabel(
      QStringLiteral("The meter measures a simulated sound card and circuit. Choose the\n"
                     "component between the test leads; changes apply at once."));

  dut_->setPlaceholderText(QStringLiteral("open, short, R=4k7, C=100n,esr=0.1, L=10m,r=1"));
  dut_->setToolTip(
      QStringLiteral("open, short, R=value, C=value[,esr=ohm], L=value[,r=ohm]\n"
                     "values such as 4.7k, 4k7, 100n, 2n2, 1R5, 10m, 2.2u"));
  leads_->setPlaceholderText(QStringLiteral("r=0.05,c=20p,l=0.3u,tan=0.01"));
  leads_->setToolTip(
      QStringLiteral("series resistance r, stray capacitance c across the leads, series\n"
                     "inductance l and the loss tan of that capacitance"));
  noise_->setPlaceholderText(QStringLiteral("-90"));
  noise_->setToolTip(QStringLiteral("input noise in dB of full scale, or off"));
  card_->setPlaceholderText(QStringLiteral("ideal, typical, typical,ref=9k95"));
  card_->setToolTip(
      QStringLiteral("the sound card's flaws: ideal (none), typical, or parts of them:\n"
                     "gain=-0.25dB,delay=2us,dc=0.003/-0.002,hum=-75,noise=-85,ref=9950"));

  auto* presets = new QHBoxLayout;
  for (const PresetEntry& p : kPresets) {
    auto* button = new QPushButton(QString::fromUtf8(p.caption));
    button->setAutoDefault(false);
    const QString dut = QString::fromLatin1(p.dut);
    connect(button, &QPushButton::clicked, this, [this, dut] {
      dut_->setText(dut);
      ApplyDut(dut);
    });
    presets->addWidget(button);
  }

  auto* card = new QHBoxLayout;
  card->addWidget(card_, 1);
  for (const PresetEntry& p : kCardPresets) {
    auto* button = new QPushButton(QString::fromUtf8(p.caption));
    button->setAutoDefault(false);
    const QString text = QString::fromLatin1(p.dut);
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

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addWidget(status_);

  connect(dut_, &QLineEdit::returnPressed, this, [this] { ApplyDut(dut_->text()); });
  connect(leads_, &QLineEdit::returnPressed, this, [this] { ApplyLeads(leads_->text()); });
  connect(noise_, &QLineEdit::returnPressed, this, [this] { ApplyNoise(noise_->text()); });
  connect(card_, &QLineEdit::returnPressed, this, [this] { ApplyCard(card_->text()); });
  status_->setText(QStringLiteral("connected: %1").arg(dut_->text()));
  // The setters run on the window's thread (the panel's own and a script's
  // alike), so the panel may be told directly.
  if (controls_.connected) {
    *controls_.connected = [this](const std::string& text) {
      ShowConnected(QString::fromStdString(text));
    };
  }
}

TBenchPanel::~TBenchPanel() {
  if (controls_.connected) *controls_.connected = nullptr;
}

void TBenchPanel::ShowConnected(const QString& text) {
  dut_->setText(text);
  dut_->setStyleSheet(QString());
  status_->setStyleSheet(QString());
  status_->setText(QStringLiteral("connected: %1").arg(text));
}

bool TBenchPanel::Apply(const TBenchControls::Setter& set, QLineEdit& field, const QString& text,
                        const QString& what) {
  std::string error;
  const bool ok = set && set(text.trimmed().toStdString(), error);
  if (ok) {
    status_->setStyleSheet(QString());
    status_->setText(QStringLiteral("%1: %2").arg(what, text.trimmed()));
    field.setStyleSheet(QString());
  } else {
    status_->setStyleSheet(QStringLiteral("color: #b00000"));
    status_->setText(QString::fromStdString(error));
    field.setStyleSheet(QStringLiteral("color: #b00000"));
  }
  return ok;
}

bool TBenchPanel::ApplyDut(const QString& text) {
  return Apply(controls_.setDut, *dut_, text, QStringLiteral("connected"));
}

bool TBenchPanel::ApplyLeads(const QString& text) {
  return Apply(controls_.setLeads, *leads_, text, QStringLiteral("leads"));
}

bool TBenchPanel::ApplyNoise(const QString& text) {
  return Apply(controls_.setNoise, *noise_, text, QStringLiteral("noise"));
}

bool TBenchPanel::ApplyCard(const QString& text) {
  return Apply(controls_.setCard, *card_, text, QStringLiteral("card"));
}

QPushButton* TBenchPanel::Preset(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

QString TBenchPanel::StatusText() const {
  return status_->text();
}

}  // namespace qtwindow
