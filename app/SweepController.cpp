#include "app/SweepController.h"

#include <cstdio>

#include "app/MainUnit.h"
#include "engine/MeasurementState.h"
#include "platform/SafeFile.h"

namespace sweepctl {

namespace {

// Buffers that pass unused after the tone went back to the meter's frequency:
// the one in flight, and one more for the latency.
constexpr int32_t kBuffersAfterSweep = 2;

}  // namespace

Controller::Controller(TMainForm& form)
    : form_(form),
      taking_(form_.ProvideBufferTaker([this](TMeasurementState& s) { return Take(s); })) {}

bool Controller::Start(sweep::Run run, int fromHz, int toHz, int count, std::string& error) {
  std::vector<int> points;
  if (!sweep::LogPoints(fromHz, toHz, count, points, error)) return false;
  return Start(run, points, error);
}

bool Controller::Start(sweep::Run run, const std::vector<int>& points, std::string& error) {
  const TMeasurementState& s = form_.State();
  if (runner_.Running()) {
    error = "a sweep is running already";
    return false;
  }
  if (form_.WaveIn() == nullptr || !s.SoundcardOk) {
    error = "the sound card is not recording";
    return false;
  }
  if (s.CalStep != kCalStepNone || s.SampleCounter < kSampleCounterMeasuring || s.AdjustingLevel ||
      s.SkipBuffers > 0) {
    error = "a sweep starts only while the meter is measuring (not during a calibration)";
    return false;
  }
  // The reference resistance the precision calibration holds (--reference).
  referenceOhms = form_.Precision().calibration.referenceOhms;
  TToneGen& tone = form_.ToneGen();
  savedFrequency_ = tone.Frequency();
  savedVolume_ = tone.LeftVolume();
  sweep::Request first;
  if (!runner_.Start(run, points, averages, savedVolume_, referenceOhms, calibration_, first,
                     error)) {
    return false;
  }
  if (run == sweep::Run::kMeasure) lastPoints_ = points;
  reported_ = 0;
  lastHz_ = 0;
  Apply(first);
  Notify();
  return true;
}

int Controller::Listen(std::function<void()> changed) {
  listeners_.emplace_back(nextListener_, std::move(changed));
  return nextListener_++;
}

void Controller::Unlisten(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void Controller::Notify() {
  for (const auto& l : listeners_) l.second();
}

void Controller::Stop() {
  if (!runner_.Running()) return;
  runner_.Abort();
  Finish();
}

void Controller::Apply(const sweep::Request& r) {
  if (!r.retune) return;
  TToneGen& tone = form_.ToneGen();
  tone.SetLeftVolume(static_cast<int16_t>(r.volume));
  if (r.hz != lastHz_) {
    tone.Stop();
    tone.SetFrequency(static_cast<int16_t>(r.hz));
    tone.Play();  // a new tone at the new volume
    lastHz_ = r.hz;
  } else {
    tone.PresetVolume();
  }
}

void Controller::Finish() {
  TToneGen& tone = form_.ToneGen();
  tone.Stop();
  tone.SetFrequency(static_cast<int16_t>(savedFrequency_));
  tone.SetLeftVolume(static_cast<int16_t>(savedVolume_));
  tone.Play();
  TMeasurementState& s = form_.State();
  s.SkipBuffers = kBuffersAfterSweep;
  if (runner_.Kind() != sweep::Run::kMeasure && OnCalibrated) OnCalibrated(calibration_);
  if (OnFinished) OnFinished();
  Notify();
}

bool Controller::Take(TMeasurementState& s) {
  if (!runner_.Running()) return false;
  const int frames = s.BufferBytes / 4;
  const sweep::Request r = runner_.OnBuffer(s.LeftSamples.data(), s.RightSamples.data(), frames,
                                            s.PeakRight, s.BinWidth);
  while (reported_ < static_cast<size_t>(runner_.PointsDone())) {
    const bool measuring = runner_.Kind() == sweep::Run::kMeasure;
    if (OnPoint) OnPoint(measuring ? &runner_.Results()[reported_] : nullptr);
    ++reported_;
    Notify();
  }
  if (r.finished) {
    Finish();
  } else {
    Apply(r);
  }
  return true;
}

bool Controller::FitSpeaker(double massGrams, double sdCm2, std::string& error) {
  if (Points().empty()) {
    error = "no sweep to fit: run a sweep of the loudspeaker first";
    return false;
  }
  sweep::SpeakerParameters fit;
  if (!sweep::FitSpeaker(Points(), 0.0, fit, error)) return false;
  if (massGrams > 0.0) {
    if (!freeAir_) {
      error = "an added-mass fit needs the free-air sweep's fit first (sweep-speaker without mass)";
      return false;
    }
    sweep::AddedMassResult m;
    if (!sweep::AddedMass(*freeAir_, fit.fs, massGrams * 1e-3, sdCm2 * 1e-4, m, error)) {
      return false;
    }
    mass_ = m;
    speaker_ = *freeAir_;  // the driver's parameters are the free-air ones
    return true;
  }
  freeAir_ = fit;
  speaker_ = fit;
  mass_.reset();
  return true;
}

std::vector<std::pair<std::string, std::string>> Controller::Notes() const {
  if (!speaker_) return {};
  return sweep::SpeakerNotes(*speaker_, mass_ ? &*mass_ : nullptr);
}

bool Controller::Save(const std::string& path, std::string& error) const {
  if (Points().empty()) {
    error = "no sweep to save";
    return false;
  }
  // The old table stays whole until the new one is complete on the disk.
  return platform::safefile::Replace(path, sweep::FormatTable(Points(), Notes()), {}, error);
}

}  // namespace sweepctl
