/*
 * Runs impedance sweeps with the meter's own tone generator and capture buffers. One of two
 * engines works at a time: runner_ goes from point to point with single tones, fast_ plays one
 * loop of many tones and gives all its points at the end. A start saves the meter's frequency and
 * volume; after that Take passes each buffer from the form to the running engine, and Apply or
 * ApplyFast carries out the request it returns. Finish, reached at the end of a run or through
 * Stop, puts the meter's tone back and calls the callbacks. The fits, the notes and Save work on
 * the results afterwards.
 */
#include "app/SweepController.h"

#include <algorithm>
#include <cmath>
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

// Looks at the text from the last dot on, ignoring case: "a.ZMA" is one, "a.zma.txt" and a name
// without a dot are not.
bool IsZmaName(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && text::EqualsNoCase(std::string_view(path).substr(dot), ".zma");
}

// Buffers that pass unused after the tone went back to the meter's frequency:
// the one in flight, and one more for the latency.
constexpr int32_t kBuffersAfterSweep = 2;

}  // namespace

// Hooks into the form for good: while no sweep runs, Take returns false and the events are
// ignored.
Controller::Controller(TMainForm& form)
    : form_(form),
      listening_(form_.Subscribe(*this)),
      taking_(form_.ProvideBufferTaker([this](TMeasurementState& s) { return Take(s); })) {}

void Controller::OnCaptureEvent(const std::string& event) {
  if (event != "recording resumed") return;
  if (fast_.Running()) {
    ApplyFast(fast_.Repeat());  // the form's resume played the meter's own tone
    return;
  }
  if (!runner_.Running()) return;
  // Apply restarts the tone only for a frequency other than lastHz_, so without this reset the
  // repeated point would get a volume change and no tone of its own.
  lastHz_ = 0;  // the tone playing is not the point's
  Apply(runner_.RepeatPoint());
}

// A multitone run has no partial result, so the count stays 0 while it runs and then jumps to the
// number of planned lines. The point-by-point runner counts as it goes.
int Controller::PointsDone() const {
  if (fast_.Running()) return 0;
  if (kindFast_) return static_cast<int>(fast_.Plan().lines.size());
  return runner_.PointsDone();
}

int Controller::PointsTotal() const {
  if (fast_.Running() || kindFast_) return static_cast<int>(fast_.Plan().lines.size());
  return runner_.PointsTotal();
}

// Repeats the range and count of the last fast start that succeeded; a refused one does not change
// them.
bool Controller::StartFast(sweep::Run run, double seconds, std::string& error) {
  return StartFast(run, fastFrom_, fastTo_, fastCount_, seconds, error);
}

bool Controller::StartFast(sweep::Run run, int fromHz, int toHz, int count, double seconds,
                           std::string& error) {
  const TMeasurementState& s = form_.State();
  if (Running()) {
    error = "a sweep is running already";
    return false;
  }
  if (form_.WaveIn() == nullptr || !s.SoundcardOk) {
    error = "the sound card is not recording";
    return false;
  }
  // Right after a sweep SkipBuffers is still set by Finish, so a new start is refused until it is
  // back to 0.
  if (s.CalStep != kCalStepNone || s.SampleCounter < kSampleCounterMeasuring || s.AdjustingLevel ||
      s.SkipBuffers > 0) {
    error = "a sweep starts only while the meter is measuring (not during a calibration)";
    return false;
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(seconds >= sweep::kMinFastSeconds && seconds <= sweep::kMaxFastSeconds)) {
    error = "the averaging time must lie within 0.3 to 60 seconds";
    return false;
  }
  // A frame is 4 bytes, left and right together. The bin width is the rate divided by the frames,
  // so the product gives the rate back: 11.71875 Hz times 4096 frames is 48000.
  const int frames = s.BufferBytes / 4;
  const double rate = s.BinWidth * frames;
  sweep::MultitonePlan plan;
  if (!sweep::PlanMultitone(fromHz, toHz, count, rate, frames, plan, error)) return false;
  referenceOhms = form_.Precision().calibration.referenceOhms;
  TToneGen& tone = form_.ToneGen();
  // Taken before the engine starts: the volume is its starting level, and Finish restores both
  // values.
  savedFrequency_ = tone.Frequency();
  savedVolume_ = tone.LeftVolume();
  sweep::FastRequest first;
  // Nothing has been played yet, so a refusal leaves the meter's tone as it was.
  if (!fast_.Start(run, plan, sweep::PeriodsFor(seconds, plan), savedVolume_, referenceOhms, frames,
                   fastCalibration_, first, error)) {
    return false;
  }
  fastSamples_ = sweep::MultitoneSamples(plan);
  // Rounded, because the product may fall just short of a whole number: 47999.9999 must become
  // 48000, where a plain cast would give 47999.
  fastRate_ = static_cast<uint32_t>(std::lround(rate));
  fastFrom_ = fromHz;
  fastTo_ = toHz;
  fastCount_ = count;
  kindFast_ = true;
  // A calibration run leaves lastFast_ alone, so the notes and the .zma header go on describing
  // the last measurement. kindFast_ tells which engine was started last, whatever the run was for.
  if (run == sweep::Run::kMeasure) lastFast_ = true;
  reported_ = 0;
  ApplyFast(first);
  Notify();
  return true;
}

void Controller::ApplyFast(const sweep::FastRequest& r) {
  TToneGen& tone = form_.ToneGen();
  // The level is set before the loop starts, so that the loop begins at it. A request for volume
  // alone leaves the loop running, and one with neither changes nothing.
  if (r.play) {
    tone.SetLeftVolume(static_cast<int16_t>(r.level));
    tone.PlayLoop(fastSamples_, fastRate_);
  } else if (r.volume) {
    tone.SetLeftVolume(static_cast<int16_t>(r.level));
    tone.PresetVolume();
  }
}

// Returns true on both paths, since a buffer taken during the sweep belongs to it even when it is
// the last.
bool Controller::TakeFast(TMeasurementState& s) {
  const int frames = s.BufferBytes / 4;
  const sweep::FastRequest r =
      fast_.OnBuffer(s.LeftSamples.data(), s.RightSamples.data(), frames, s.PeakRight);
  if (!r.finished) {
    ApplyFast(r);
    return true;
  }
  const bool measuring = fast_.Kind() == sweep::Run::kMeasure;
  const size_t total = fast_.Plan().lines.size();
  // The points are handed out together, before Finish, so a receiver has them all when OnFinished
  // comes. A calibration run has no result to show and passes null for each line.
  for (reported_ = 0; reported_ < total; ++reported_) {
    if (OnPoint) OnPoint(measuring ? &fast_.Results()[reported_] : nullptr);
  }
  Finish();
  return true;
}

bool Controller::Start(sweep::Run run, int fromHz, int toHz, int count, std::string& error) {
  std::vector<int> points;
  if (!sweep::LogPoints(fromHz, toHz, count, points, error)) return false;
  return Start(run, points, error);
}

bool Controller::Start(sweep::Run run, const std::vector<int>& points, std::string& error) {
  const TMeasurementState& s = form_.State();
  if (Running()) {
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
  // The tolerance is kept in percent and the runner takes a fraction: 1 percent becomes 0.01. It
  // is set before the start so that it holds from the first point.
  runner_.SetReferenceTolerance(form_.Precision().referenceTolerancePercent / 100.0);
  TToneGen& tone = form_.ToneGen();
  savedFrequency_ = tone.Frequency();
  savedVolume_ = tone.LeftVolume();
  sweep::Request first;
  if (!runner_.Start(run, points, averages, savedVolume_, referenceOhms, calibration_, first,
                     error)) {
    return false;
  }
  // Only a measurement is remembered as the last sweep; a calibration in between does not replace
  // its points.
  if (run == sweep::Run::kMeasure) {
    lastPoints_ = points;
    lastFast_ = false;
  }
  kindFast_ = false;
  reported_ = 0;
  // No tone of the sweep is playing yet; 0 makes the first request start one in full.
  lastHz_ = 0;
  Apply(first);
  Notify();
  return true;
}

int Controller::Listen(std::function<void()> changed) {
  // The id stored with the callback is the one returned, and the counter then moves on, so an id
  // is not given out twice and Unlisten removes just that listener.
  listeners_.emplace_back(nextListener_, std::move(changed));
  return nextListener_++;
}

void Controller::Unlisten(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void Controller::Notify() {
  // A callback must not call Listen or Unlisten, which would change the list while this loop walks
  // it.
  for (const auto& l : listeners_) l.second();
}

void Controller::Stop() {
  if (!Running()) return;
  // At most one engine is running, since both starts refuse while a sweep is on; aborting both
  // saves asking which.
  runner_.Abort();
  fast_.Abort();
  Finish();
}

void Controller::Apply(const sweep::Request& r) {
  if (!r.retune) return;
  TToneGen& tone = form_.ToneGen();
  tone.SetLeftVolume(static_cast<int16_t>(r.volume));
  // A new frequency needs the tone stopped and started again. With the same one only the volume
  // changes, and the tone goes on without a break.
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
  // Set before the callbacks run, so a callback that tries to start the next sweep at once is
  // refused. The skipped buffers may still hold the sweep's tone and would give the meter a wrong
  // reading.
  s.SkipBuffers = kBuffersAfterSweep;
  if (Kind() != sweep::Run::kMeasure && OnCalibrated) OnCalibrated(calibration_);
  if (OnFinished) OnFinished();
  Notify();
}

// Tells the form whether the sweep used the buffer; false leaves it to the meter.
bool Controller::Take(TMeasurementState& s) {
  if (fast_.Running()) return TakeFast(s);
  if (!runner_.Running()) return false;
  const int frames = s.BufferBytes / 4;
  const sweep::Request r = runner_.OnBuffer(s.LeftSamples.data(), s.RightSamples.data(), frames,
                                            s.PeakRight, s.BinWidth);
  // Reports what the buffer completed, each point once: with 3 reported and 4 done, only the
  // result at index 3 goes out. This comes before Finish, so the last point is delivered before
  // the end is announced.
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

// An added-mass fit takes two calls: one without mass on the free-air sweep, which is kept in
// freeAir_, then one with the mass on the loaded sweep, of which only the resonance fs is used. A
// failure leaves the stored fits as they were.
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
    // Grams and square centimetres become kilograms and square metres: 10 g is 0.01 kg, 200 cm2 is
    // 0.02 m2.
    if (!sweep::AddedMass(*freeAir_, fit.fs, massGrams * 1e-3, sdCm2 * 1e-4, m, error)) {
      return false;
    }
    mass_ = m;
    speaker_ = *freeAir_;  // the driver's parameters are the free-air ones
    // Notes prefers driver_ whenever it is set, so it must be cleared for this fit to show.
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
  // The work is done on copies, so a fit that fails further down loses none of the earlier ones.
  std::vector<sweep::DriverFit> loaded = driverLoaded_;
  std::vector<double> masses = driverMassesKg_;
  // Each loaded sweep adds to the series, and a free-air one starts it anew. Free air, then 10 g,
  // then 20 g leaves two loaded fits with the masses 0.01 and 0.02 kg; both lists must keep the
  // same order.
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
  // Everything has succeeded by now, and only here are the members changed. The condition is the
  // exact opposite of the one above, so even a NaN mass counts as free air in both places.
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
      // A number that could not be given is written as "none", so that its line does not end in an
      // empty value.
      const bool none = n.kind == sweep::DriverNote::Kind::kNumbers && n.value.empty();
      notes.emplace_back(n.name, none ? "none" : n.value);
    }
    return notes;
  }
  if (!speaker_) return {};
  return sweep::SpeakerNotes(*speaker_, mass_ ? &*mass_ : nullptr);
}

std::vector<std::pair<std::string, std::string>> Controller::MethodNotes() const {
  if (!lastFast_ || fast_.Results().empty()) return {};
  const sweep::MultitonePlan& plan = fast_.Plan();
  std::vector<double> noise;
  double worst = 0.0;
  for (const sweep::FastPointInfo& i : fast_.Info()) {
    noise.push_back(i.noiseDbfs);
    worst = std::max(worst, i.uncertainty);
  }
  // Sorted to take the median at index size/2, which for an even count is the upper of the middle
  // two: with 4 values, the third. A single noisy line hardly moves it, unlike a mean.
  std::sort(noise.begin(), noise.end());
  // For example, 10 periods of 4096 frames at 48000 Hz are 0.85 s.
  const double seconds = fast_.Periods() * plan.periodFrames / plan.sampleRate;
  char text[160];
  std::snprintf(text, sizeof text, "multitone, %zu tones on lines of %d frames at %s Hz",
                plan.lines.size(), plan.periodFrames,
                curvefile::ShortestNumber(plan.sampleRate).c_str());
  std::vector<std::pair<std::string, std::string>> notes;
  notes.emplace_back("method", text);
  std::snprintf(text, sizeof text, "%d (%.2f s averaged)", fast_.Periods(), seconds);
  notes.emplace_back("periods", text);
  std::snprintf(text, sizeof text, "%.1f", noise[noise.size() / 2]);
  notes.emplace_back("noise_floor_dbfs", text);
  notes.emplace_back("noise_margin_db", curvefile::ShortestNumber(sweep::kNoiseMarginDb));
  std::snprintf(text, sizeof text, "%.2g", worst);
  notes.emplace_back("uncertainty_max", text);
  return notes;
}

std::string Controller::Zma(std::time_t now) const {
  char date[32] = "unknown";
  std::tm utc{};
#ifdef _WIN32
  // The two platforms take the arguments in opposite order and report success differently: 0 here,
  // a non-null pointer there. On failure the date stays "unknown".
  const bool haveDate = gmtime_s(&utc, &now) == 0;
#else
  const bool haveDate = gmtime_r(&now, &utc) != nullptr;
#endif
  if (haveDate) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
  std::string calibration;
  // Joins the names of the corrections present, such as "open, channels"; with none of them the
  // header says "none".
  const auto add = [&](bool has, const char* name) {
    if (!has) return;
    if (!calibration.empty()) calibration += ", ";
    calibration += name;
  };
  // Each engine has its own calibration, and the header must name the one the last measurement
  // used.
  const bool fast = lastFast_;
  add(fast ? fastCalibration_.hasOpen : calibration_.hasOpen, "open");
  add(fast ? fastCalibration_.hasShort : calibration_.hasShort, "short");
  add(fast ? fastCalibration_.hasChannels : calibration_.hasChannels, "channels");
  if (calibration.empty()) calibration = "none";
  std::vector<sweep::CurvePoint> curve;
  for (const sweep::Point& p : Points()) curve.push_back({static_cast<double>(p.hz), p.z});
  std::vector<std::string> header{std::string("Zintra ") + texts::kVersion + " impedance sweep",
                                  std::string("date ") + date,
                                  "reference " + curvefile::ShortestNumber(referenceOhms) + " ohm",
                                  "calibration " + calibration};
  for (const auto& [name, value] : MethodNotes()) header.push_back(name + " " + value);
  // Last in the header, so that the column names stand right above the data.
  header.push_back("Freq(Hz) Z(ohm) Phase(deg)");
  return curvefile::FormatZma(curve, header);
}

std::vector<std::pair<std::string, std::string>> Controller::TableNotes() const {
  std::vector<std::pair<std::string, std::string>> notes = MethodNotes();
  for (auto& n : Notes()) notes.push_back(std::move(n));
  return notes;
}

bool Controller::Save(const std::string& path, std::string& error) const {
  if (Points().empty()) {
    error = "no sweep to save";
    return false;
  }
  // The old table stays whole until the new one is complete on the disk.
  if (IsZmaName(path)) {
    // This format carries the method in its own header, so no side file is written for it.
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
  const auto notes = TableNotes();
  // The table is already in place, so from here on false concerns the side file alone.
  if (notes.empty())
    return platform::safefile::RemoveFile(platform::files::PathOf(sidePath), error);
  // Both separators are accepted, and the side file names the table without its folder:
  // "out/a.txt" becomes "a.txt".
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return platform::safefile::Replace(platform::files::PathOf(sidePath),
                                     sweep::FormatParameters(notes, name), {}, error);
}

}  // namespace sweepctl
