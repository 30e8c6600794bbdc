#pragma once
// The bench panel: a tool window of the main window, shown while the meter
// runs on the virtual bench, in which the user connects another component,
// changes the test leads and the input noise. Every change is applied at once.

#include <QWidget>

#include "app/qt/BenchControls.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qtwindow {

class TBenchPanel : public QWidget {
 public:
  TBenchPanel(QWidget* owner, TBenchControls controls);

  // What Enter in a field or a preset button does.
  bool ApplyDut(const QString& text);
  bool ApplyLeads(const QString& text);
  bool ApplyNoise(const QString& text);

  QLineEdit& DutField() { return *dut_; }
  QLineEdit& LeadsField() { return *leads_; }
  QLineEdit& NoiseField() { return *noise_; }
  // The preset button with this caption, or null.
  QPushButton* Preset(const QString& caption) const;
  // The line under the fields: what was last applied, or why not.
  QString StatusText() const;

 private:
  bool Apply(const TBenchControls::Setter& set, QLineEdit& field, const QString& text,
             const char* what);

  TBenchControls controls_;
  QLineEdit* dut_;
  QLineEdit* leads_;
  QLineEdit* noise_;
  QLabel* status_;
};

}  // namespace qtwindow
