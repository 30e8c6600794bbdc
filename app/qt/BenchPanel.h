#pragma once
// The bench panel: a tool window of the main window, shown while the meter
// runs on the virtual bench, in which the user connects another component,
// changes the test leads, the input noise and the sound card's flaws. Every
// change is applied at once; the component field also follows what a script
// connects.

#include <QWidget>

#include "app/qt/BenchControls.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qtwindow {

class TBenchPanel : public QWidget {
 public:
  TBenchPanel(QWidget* owner, TBenchControls controls);
  ~TBenchPanel() override;
  TBenchPanel(const TBenchPanel&) = delete;
  TBenchPanel& operator=(const TBenchPanel&) = delete;

  // What Enter in a field or a preset button does.
  bool ApplyDut(const QString& text);
  bool ApplyLeads(const QString& text);
  bool ApplyNoise(const QString& text);
  bool ApplyCard(const QString& text);

  QLineEdit& DutField() { return *dut_; }
  QLineEdit& LeadsField() { return *leads_; }
  QLineEdit& NoiseField() { return *noise_; }
  QLineEdit& CardField() { return *card_; }
  // The preset button with this caption, or null.
  QPushButton* Preset(const QString& caption) const;
  // The line under the fields: what was last applied, or why not.
  QString StatusText() const;

 private:
  bool Apply(const TBenchControls::Setter& set, QLineEdit& field, const QString& text,
             const char* what);
  // A component connected through the controls, by the panel or a script.
  void ShowConnected(const QString& text);

  TBenchControls controls_;
  QLineEdit* dut_;
  QLineEdit* leads_;
  QLineEdit* noise_;
  QLineEdit* card_;
  QLabel* status_;
};

}  // namespace qtwindow
