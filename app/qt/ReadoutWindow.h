#pragma once
// The precision readout: a window of its own beside the main window (which it
// never changes), with the precision reading of the last measuring buffer.
// The primary value large (by the meter's mode: R, C or L, in the model in
// use), the secondary values under it, the model (automatic, series,
// parallel), the test frequency, a hold button, copy to the clipboard, the
// reference resistance, and the steps of the precision calibration: the
// open/short steps are the main window's calibration (the readout collects
// in the same runs), the channel step is its own.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class TMainForm;

namespace qtwindow {

class TReadoutWindow : public QWidget {
 public:
  TReadoutWindow(TMainForm& form, QWidget* owner);

  // Shows the last reading (unless held) and the calibration's state.
  void Refresh();
  // The text that Copy puts on the clipboard: one value a line.
  QString Text() const;
  void Copy();

  QLabel& Primary() { return *primary_; }
  QLabel& Secondary() { return *secondary_; }
  QLabel& Status() { return *status_; }
  QLabel& Hint() { return *hint_; }
  QCheckBox& Hold() { return *hold_; }
  QComboBox& Model() { return *model_; }
  QDoubleSpinBox& Reference() { return *reference_; }
  QPushButton& Calibrate() { return *calibrate_; }
  QPushButton& Channels() { return *channels_; }

 private:
  TMainForm& form_;
  QLabel* primary_;
  QLabel* secondary_;
  QLabel* frequency_;
  QLabel* status_;
  QCheckBox* hold_;
  QComboBox* model_;
  QDoubleSpinBox* reference_;
  QLabel* hint_;  // another reference that would suit the part better
  QPushButton* copy_;
  QPushButton* calibrate_;
  QPushButton* channels_;
};

}  // namespace qtwindow
