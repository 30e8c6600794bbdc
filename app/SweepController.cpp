#include "app/SweepController.h"

#include <cstdio>
#include <ctime>

#include "app/MainUnit.h"
#include "engine/MeasurementState.h"
#include "engine/Texts.h"
#include "platform/Files.h"
#include "platform/SafeFile.h"
#include "platform/TextParts.h"

namespace sweepctl {

namespace {

bool IsZmaName(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && text::EqualsNoCase(std::string_view(path).substr(dot), ".zma");
}

// Buffers that pass unused after the tone went back to the meter's frequency:
// the one in flight, and one more for the latency.
constexpr int32_t kBuffersAfterSweep = 2;

}  // namespace

Controller::Controller(TMainForm& form)
    : form_(form),
      listening_(form_.Subscribe(*this)),
      taking_(form_.ProvideBufferTaker([this](TMeasurementState& s) { return Take(s); })) {}

void Controller::OnCaptureEvent(const std::string& event) {
  if (event != "recording resumed" || !runner_.Running()) return;
  lastHz_ = 0;  // the tone playing is not the point's
  Apply(runner_.RepeatPoint());
}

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
  runner_.SetReferenceTolerance(form_.Precision().referenceTolerancePercent / 100.0);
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
    driver_.reset();
    return true;
  }
  freeAir_ = fit;
  speaker_ = fit;
  mass_.reset();
  driver_.reset();
  return true;
}

bool Controller::FitDriver(double massGrams, double sdCm2, std::string& error) {
  if (Points().empty()) {
    error = "no sweep to fit: run a sweep of the loudspeaker first";
    return false;
  }
  if (massGrams > 0.0 && !driverFreeAir_) {
    error =
        "an added-mass fit needs the free-air sweep's fit first (sweep-speaker lossy without "
        "mass)";
    return false;
  }
  std::vector<curvefile::CurvePoint> curve;
  for (const sweep::Point& p : Points()) curve.push_back({static_cast<double>(p.hz), p.z});
  sweep::DriverFit fit;
  if (!sweep::FitDriver(curve, {}, fit, error)) return false;
  std::vector<sweep::DriverFit> loaded = driverLoaded_;
  std::vector<double> masses = driverMassesKg_;
  if (massGrams > 0.0) {
    loaded.push_back(fit);
    masses.push_back(massGrams * 1e-3);
  } else {
    loaded.clear();
    masses.clear();
  }
  sweep::DriverParameters p;
  if (!sweep::DriverParametersFrom(massGrams > 0.0 ? *driverFreeAir_ : fit, loaded, masses,
                                   sdCm2 * 1e-4, p, error)) {
    return false;
  }
  if (!(massGrams > 0.0)) driverFreeAir_ = fit;
  driverLoaded_ = std::move(loaded);
  driverMassesKg_ = std::move(masses);
  driver_ = std::move(p);
  speaker_.reset();
  mass_.reset();
  return true;
}

std::vector<std::pair<std::string, std::string>> Controller::Notes() const {
  if (driver_) {
    std::vector<std::pair<std::string, std::string>> notes;
    for (const sweep::DriverNote& n : sweep::DriverNotes(*driver_)) {
      const bool none = n.kind == sweep::DriverNote::Kind::kNumbers && n.value.empty();
      notes.emplace_back(n.name, none ? "none" : n.value);
    }
    return notes;
  }
  if (!speaker_) return {};
  return sweep::SpeakerNotes(*speaker_, mass_ ? &*mass_ : nullptr);
}

std::string Controller::Zma(std::time_t now) const {
  char date[32] = "unknown";
  std::tm utc{};
#ifdef _WIN32
  const bool haveDate = gmtime_s(&utc, &now) == 0;
#else
  const bool haveDate = gmtime_r(&now, &utc) != nullptr;
#endif
  if (haveDate) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
  std::string calibration;
  const auto add = [&](bool has, const char* name) {
    if (!has) return;
    if (!calibration.empty()) calibration += ", ";
    calibration += name;
  };
  add(calibration_.hasOpen, "open");
  add(calibration_.hasShort, "short");
  add(calibration_.hasChannels, "channels");
  if (calibration.empty()) calibration = "none";
  std::vector<sweep::CurvePoint> curve;
  for (const sweep::Point& p : Points()) curve.push_back({static_cast<double>(p.hz), p.z});
  return curvefile::FormatZma(
      curve,
      {std::string("Zintra ") + texts::kVersion + " impedance sweep", std::string("date ") + date,
       "reference " + curvefile::ShortestNumber(referenceOhms) + " ohm",
       "calibration " + calibration, "Freq(Hz) Z(ohm) Phase(deg)"});
}

bool Controller::Save(const std::string& path, std::string& error) const {
  if (Points().empty()) {
    error = "no sweep to save";
    return false;
  }
  // The old table stays whole until the new one is complete on the disk.
  if (IsZmaName(path)) {
    return platform::safefile::Replace(platform::files::PathOf(path), Zma(std::time(nullptr)), {},
                                       error);
  }
  if (!platform::safefile::Replace(platform::files::PathOf(path), sweep::FormatTable(Points()), {},
                                   error)) {
    return false;
  }
  // The parameters go beside the table, so that the table is data alone; a
  // side file left by an earlier save of the same name would describe another
  // sweep, and goes when this one has none.
  const std::string sidePath = sweep::ParametersPath(path);
  const auto notes = Notes();
  if (notes.empty())
    return platform::safefile::RemoveFile(platform::files::PathOf(sidePath), error);
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return platform::safefile::Replace(platform::files::PathOf(sidePath),
                                     sweep::FormatParameters(notes, name), {}, error);
}

}  // namespace sweepctl
