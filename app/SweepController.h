#pragma once
// Impedance sweeps on the running meter: takes the captured buffers from the
// main window while a sweep runs, retunes the tone and sets the output volume
// point by point, and keeps the sweep's calibration and the last measured
// sweep, its loudspeaker fit and its table.
//
// A sweep starts only while the meter is measuring (no calibration step, no
// level search running). When it ends the tone goes back to the frequency and
// volume it had, and the buffers recorded while it changed back pass unused,
// so the meter's display picks up where it was.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/FormEvents.h"
#include "engine/sweep/Driver.h"
#include "engine/sweep/FastRunner.h"
#include "engine/sweep/Multitone.h"
#include "engine/sweep/Speaker.h"
#include "engine/sweep/Sweep.h"
#include "engine/sweep/SweepRunner.h"

class TMainForm;
struct TMeasurementState;

namespace sweepctl {

class Controller : private mainwindow::TFormListener {
 public:
  // Takes the form's buffers from now on; the form has one taker at a time.
  explicit Controller(TMainForm& form);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Starts a sweep (or a calibration sweep) over `points`; false with a reason.
  bool Start(sweep::Run run, const std::vector<int>& points, std::string& error);
  // The same over log-spaced points from..to.
  bool Start(sweep::Run run, int fromHz, int toHz, int count, std::string& error);
  // The multitone sweep (or its calibration) over log-spaced tones from..to,
  // averaging `seconds`: the whole curve at once (engine/sweep/FastRunner.h).
  bool StartFast(sweep::Run run, int fromHz, int toHz, int count, double seconds,
                 std::string& error);
  // The same over the last multitone's span (the default span before one).
  bool StartFast(sweep::Run run, double seconds, std::string& error);
  void Stop();
  bool Running() const { return runner_.Running() || fast_.Running(); }
  bool RunningFast() const { return fast_.Running(); }
  sweep::Run Kind() const { return fast_.Running() || kindFast_ ? fast_.Kind() : runner_.Kind(); }
  // A multitone's points are all done at its end.
  int PointsDone() const;
  int PointsTotal() const;

  // The points of the last measuring sweep (a stepped one's growing while it runs).
  const std::vector<sweep::Point>& Points() const {
    return lastFast_ ? fast_.Results() : runner_.Results();
  }
  // Whether the last measuring sweep was a multitone, and its figures per point.
  bool LastWasFast() const { return lastFast_; }
  const std::vector<sweep::FastPointInfo>& FastInfo() const { return fast_.Info(); }
  const sweep::FastCalibration& FastCalibrationTable() const { return fastCalibration_; }
  void SetFastCalibration(const sweep::FastCalibration& c) { fastCalibration_ = c; }
  const std::vector<int>& LastPoints() const { return lastPoints_; }
  const sweep::Calibration& Calibration() const { return calibration_; }
  void SetCalibration(const sweep::Calibration& c) { calibration_ = c; }

  // Fits the loudspeaker model to the last sweep. With `massGrams` > 0 the last
  // sweep is taken as the one with that added mass on the cone, and the
  // previous free-air fit gives Mms, Cms, Bl (and Vas with `sdCm2` > 0).
  bool FitSpeaker(double massGrams, double sdCm2, std::string& error);
  const std::optional<sweep::SpeakerParameters>& Speaker() const { return speaker_; }
  const std::optional<sweep::AddedMassResult>& Mass() const { return mass_; }
  // The same with the model of real drivers (engine/sweep/Driver.h: the lossy
  // voice coil, its fit range and outlier rules). Without a mass the last
  // sweep is a new driver in free air; each mass after it adds its sweep to
  // the mass line, which gives Mms, Cms and Bl (and Vas with `sdCm2` > 0).
  bool FitDriver(double massGrams, double sdCm2, std::string& error);
  const std::optional<sweep::DriverParameters>& Driver() const { return driver_; }
  // The loudspeaker notes of the saved table, of the last fit made (empty
  // before a fit).
  std::vector<std::pair<std::string, std::string>> Notes() const;

  // How a multitone was measured, as notes of its table (none for a stepped sweep).
  std::vector<std::pair<std::string, std::string>> MethodNotes() const;
  // The notes of the saved table: the method's, then the loudspeaker's.
  std::vector<std::pair<std::string, std::string>> TableNotes() const;

  // The last sweep as a table (CSV), or as a ZMA curve when `path` ends in
  // ".zma" (any case); false with a reason. The table's notes go to
  // "`path`.params" beside it (one left there goes when there are none).
  bool Save(const std::string& path, std::string& error) const;
  // The ZMA text of the last sweep: "* " lines naming the program, the date
  // `now` (UTC), the reference resistance and the sweep calibration in force,
  // then the points.
  std::string Zma(std::time_t now) const;

  // Taken from the precision calibration (--reference) when a sweep starts.
  double referenceOhms = 10000.0;
  int averages = sweep::kDefaultAverages;

  // After each finished point (a measuring sweep's point, or nullptr for a
  // calibration sweep's) and when the sweep ends.
  std::function<void(const sweep::Point* point)> OnPoint;
  std::function<void()> OnFinished;
  // Called with the calibration after every calibration sweep, to keep it.
  std::function<void(const sweep::Calibration&)> OnCalibrated;
  // Views that follow the sweep: called after each point, at the start and at
  // the end. Listen returns the id that Unlisten takes.
  int Listen(std::function<void()> changed);
  void Unlisten(int id);

 private:
  bool Take(TMeasurementState& state);
  // Recording that resumed after a fault: the point in progress starts over
  // with the tone it needs (the form's resume played the meter's own).
  void OnCaptureEvent(const std::string& event) override;
  void Apply(const sweep::Request& r);
  void Finish();
  void Notify();

  TMainForm& form_;
  void ApplyFast(const sweep::FastRequest& r);
  bool TakeFast(TMeasurementState& s);

  sweep::Runner runner_;
  sweep::Calibration calibration_;
  // The multitone: its runner, calibration, the period it plays and its span.
  sweep::FastRunner fast_;
  sweep::FastCalibration fastCalibration_;
  std::vector<int16_t> fastSamples_;
  uint32_t fastRate_ = 44100;
  int fastFrom_ = sweep::kDefaultFromHz, fastTo_ = sweep::kDefaultToHz,
      fastCount_ = sweep::kDefaultPoints;
  bool lastFast_ = false;  // the last measuring sweep was a multitone
  bool kindFast_ = false;  // the last sweep started (of either kind) was a multitone
  std::vector<int> lastPoints_;
  std::optional<sweep::SpeakerParameters> speaker_;
  std::optional<sweep::SpeakerParameters> freeAir_;  // the fit before an added mass
  std::optional<sweep::AddedMassResult> mass_;
  // The fits of the model of real drivers: free air, then each added mass.
  std::optional<sweep::DriverFit> driverFreeAir_;
  std::vector<sweep::DriverFit> driverLoaded_;
  std::vector<double> driverMassesKg_;
  std::optional<sweep::DriverParameters> driver_;
  int savedFrequency_ = 0;
  int savedVolume_ = 0;
  int lastHz_ = 0;
  size_t reported_ = 0;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int nextListener_ = 0;
  // The form's events, and its captured buffers while a sweep runs; last, so they go first.
  mainwindow::TFormSubscription listening_;
  mainwindow::TFormSubscription taking_;
};

}  // namespace sweepctl
