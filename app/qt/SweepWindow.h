#pragma once
// The sweep window: impedance against frequency on the running meter. |Z| and
// the phase on a log frequency axis, a cursor that reads the nearest point,
// start and stop, the three calibration sweeps, CSV and PNG/SVG export and the
// loudspeaker parameters of the last sweep. The method is a choice: stepped
// (a tone a point, averaging buffers) or fast (the multitone, averaging
// seconds), each with its own calibration.

#include <QWidget>

#include "app/SweepController.h"
#include "app/qt/SweepWindowLoader.h"

class QChart;
class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QPlainTextEdit;

namespace sweepwindow {

class TSweepWindow : public QWidget {
 public:
  TSweepWindow(sweepctl::Controller& sweeps, QWidget* parent = nullptr);
  ~TSweepWindow() override;

  // Brings the window up to date with the controller (after each point).
  void Refresh();

  // For tests and the cursor: the text shown for the point nearest `hz`.
  QString CursorText(double hz) const;
  QChartView* ChartView() const { return view_; }
  QPushButton* StartButton() const { return start_; }
  QComboBox* Method() const { return method_; }
  QDoubleSpinBox* Seconds() const { return seconds_; }
  QLabel* Status() const { return status_; }

 private:
  bool Fast() const;
  void ShowMethod();
  void StartOrStop();
  void Calibrate(sweep::Run run);
  void ExportCsv();
  void ExportPicture();
  void FitSpeaker();

  sweepctl::Controller& sweeps_;
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QSpinBox* from_ = nullptr;
  QSpinBox* to_ = nullptr;
  QSpinBox* points_ = nullptr;
  QSpinBox* averages_ = nullptr;
  QComboBox* method_ = nullptr;
  QDoubleSpinBox* seconds_ = nullptr;
  QLabel* averaging_ = nullptr;
  QPushButton* start_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* cursor_ = nullptr;
  QPlainTextEdit* speaker_ = nullptr;
  int listener_ = -1;
};

// The factory of this window, for UseSweepWindowFactory and the module.
const TSweepWindowFactory& LinkedSweepWindowFactory();

}  // namespace sweepwindow
