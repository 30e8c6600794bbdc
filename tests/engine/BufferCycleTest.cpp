// The buffer cycle end to end: scripted capture through TWaveIn into
// BufferFull, with the real tone generator on recording output devices.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/Calibration.h"
#include "engine/LevelSearch.h"
#include "engine/ResultDisplay.h"
#include "tests/engine/TestMeter.h"

namespace {

using synth::Capacitor;
using synth::Inductor;
using synth::Resistor;

// The left volumes (in percent) that reached the output device, in order.
std::vector<int> SentVolumes(const platform::RecordingWaveOut& out, size_t from) {
  // The low word of a pair is the left volume. Entries before `from` belong to earlier phases of a
  // test, so callers pass the number of pairs already sent.
  std::vector<int> v;
  const auto pairs = out.SetPairs();
  for (size_t i = from; i < pairs.size(); ++i) {
    // Rounds up, because a percentage cut down to a 16-bit word lies just below its exact value:
    // 64 % becomes 41942, and 41942 * 100 / 65535 is 63.9994, which plain division would turn into
    // 63. Adding 65534 first gives 64, and 65535 still gives 100.
    v.push_back(static_cast<int>(((pairs[i] & 0xFFFF) * 100 + 65534) / 65535));
  }
  return v;
}

// Runs a search step by step and collects LevelVolume after each decision.
std::vector<int> DecisionVolumes(TestMeter& m) {
  // Fourteen buffers make up one search: the one that starts it, six that are judged, and the
  // others, which pass without a decision while the new volume takes effect. The result therefore
  // has seven entries.
  std::vector<int> volumes;
  for (int step = 0; step < 14; ++step) {
    // Read before Deliver, which moves LevelStep on; afterwards it would describe the next buffer
    // instead of the one just handled.
    const uint8_t levelStep = m.state().LevelStep;
    m.Deliver();
    // Step 0 is the buffer that starts the search and sets the first volume. After it, a step size
    // of zero marks a buffer on which nothing is decided.
    if (levelStep == 0 || LevelStepSize(levelStep) != 0) volumes.push_back(m.state().LevelVolume);
  }
  return volumes;
}

TEST(BufferCycle, StartUpDiscardsFiveBuffersButHandsThemBack) {
  TestMeter m;
  m.circuit.z = Capacitor(47e-9, 980, 5);
  // At the starting volume of 64 % the right peak is 19661, about 60 % of full scale. That lies
  // inside the band that needs no level search, so the sixth buffer can be measured at once.
  m.circuit.peakPerPercent = 19661.0 / 64;
  m.controls().ProgressBar.Visible = true;
  // Chosen so that the fifth buffer lands exactly on a half, which tells rounding to even from
  // rounding up.
  m.state().ProgressScale = 10.5;
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(m.Deliver());
    EXPECT_EQ(m.state().SkipBuffers, 5 - i);
    EXPECT_EQ(m.state().ProgressCount, i);
    EXPECT_EQ(m.waveIn()->BuffersDone, i);
    EXPECT_EQ(m.device().QueuedHeaders().size(), 3u) << "every buffer goes back to the ring";
    EXPECT_EQ(m.state().PeakRight, 0) << "a discarded buffer is not looked at";
    EXPECT_EQ(m.state().RightSamples[0], 0);
  }
  // 5 * 10.5 = 52.5 rounds to the even 52.
  EXPECT_EQ(m.controls().ProgressBar.Position, 52);

  // Hidden before the measuring buffer, so that a change of Position here could only come from
  // code that ignores Visible.
  m.controls().ProgressBar.Visible = false;
  ASSERT_TRUE(m.Deliver());
  EXPECT_EQ(m.state().PeakRight, 19661);
  EXPECT_TRUE(m.controls().ResultLabel.Visible);
  EXPECT_EQ(m.controls().ResultLabel.Caption, "47.0 nF");
  EXPECT_EQ(m.state().ResultShown, 1);
  EXPECT_EQ(m.state().ProgressCount, 5) << "measuring buffers are not counted";
  EXPECT_EQ(m.controls().ProgressBar.Position, 52) << "a hidden bar is left alone";
}

TEST(BufferCycle, WithoutACaptureObjectNothingHappens) {
  TestMeter m;
  m.Deliver();  // queues the message of the first buffer
  m.DropCapture();
  // The message carries no buffer, so BufferFull has to notice the absent capture object before it
  // uses either parameter. The counters keep the 4 and 1 left by the single delivery; another
  // handled buffer would make them 3 and 2.
  platform::Message msg{platform::MM_WIM_DATA, 0, 0};
  BufferFull(m.context(), msg);
  EXPECT_EQ(m.state().SkipBuffers, 4);
  EXPECT_EQ(m.state().ProgressCount, 1);
}

// z is what the meter sees, leads included, while caption is the value that must remain once the
// calibration in cal has been taken out. The members of cal are given in the order open
// resistance, short resistance, open capacitance, short inductance.
struct MeasuredCase {
  const char* name;
  char mode;
  std::complex<double> z;
  TCalibrationValues cal;
  const char* caption;
};

TEST(BufferCycle, MeasuresResistorsCapacitorsAndInductors) {
  // The lead cases undo a known error. 47 kOhm across 1 MOhm is seen as about 44.9 kOhm and must
  // read 47.0 again; 150.4 - 0.4 gives 150 ohm, 4.72 nF - 20 pF gives 4.70 nF, and 4.75 mH - 20 uH
  // gives 4.73 mH.
  const MeasuredCase cases[] = {
      {"4.7 kOhm", 'R', Resistor(4700), {1e12, 0, 0, 0}, "4.70 kOhm"},
      {"47 kOhm with open leads at 1 MOhm",
       'R',
       Resistor(47000 * 1e6 / (1e6 + 47000)),
       {1e6, 0, 0, 0},
       "47.0 kOhm"},
      {"150 ohm less 0.4 ohm leads", 'R', Resistor(150.4), {1e12, 0.4, 0, 0}, "150 Ohm"},
      {"4.7 nF less 20 pF leads", 'C', Capacitor(4.72e-9, 980, 5), {0, 0, 20e-12, 0}, "4.70 nF"},
      {"2.2 uF", 'C', Capacitor(2.2e-6, 980, 0.5), {}, "2.20 \u00b5F"},
      {"10 mH", 'L', Inductor(10e-3, 11025, 10), {}, "10.0 mH"},
      {"4.73 mH less 20 uH leads", 'L', Inductor(4.75e-3, 11025, 2), {0, 0, 0, 20e-6}, "4.73 mH"},
  };
  for (const MeasuredCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new meter for each case starts again with five buffers to discard, so no level, caption or
    // calibration carries over from the case before.
    TestMeter m;
    m.circuit.z = c.z;
    m.circuit.peakPerPercent = 19661.0 / 64;
    TMeasurementState& s = m.state();
    s.Mode = c.mode;
    s.Calibrated = 1;
    s.OpenResistance = c.cal.OpenResistance;
    s.ShortResistance = c.cal.ShortResistance;
    s.OpenCapacitance = c.cal.OpenCapacitance;
    s.ShortInductance = c.cal.ShortInductance;
    // The inductor impedances were computed for 11025 Hz, so the tone has to match; at another
    // frequency the same complex number would stand for another inductance.
    if (c.mode == 'L') m.tone().SetFrequency(11025);
    // Five discarded buffers and one that is measured.
    m.Deliver(6);
    EXPECT_EQ(m.controls().ResultLabel.Caption, c.caption);
    EXPECT_TRUE(m.controls().ResultLabel.Visible);
  }
}

TEST(BufferCycle, DiagnosticsReadouts) {
  TestMeter m;
  // Equal to the 10 kOhm reference, so the left input carries half of the right one: 19661 / 32768
  // is 60.0 %, and the left readout is 30.0 %.
  m.circuit.z = Resistor(10000);
  m.circuit.fixedPeak = 19661;
  m.Deliver(5);
  m.state().DiagnosticsShown = 1;
  m.Deliver();
  EXPECT_EQ(m.controls().LineRightLabel.Caption, "60.0 %");
  EXPECT_EQ(m.controls().LineLeftLabel.Caption, "30.0 %");
  EXPECT_EQ(m.controls().SpeakerLabel.Caption, "64 %");

  m.circuit.fixedPeak = 40000;  // clipped at -32768
  m.Deliver();
  // The peak is the magnitude of the most negative sample, one more than a signed 16-bit value can
  // hold, and makes exactly 100 %.
  EXPECT_EQ(m.state().PeakRight, 32768);
  EXPECT_EQ(m.controls().LineRightLabel.Caption, "100.0 %");

  m.circuit.connected = false;
  m.state().DiagnosticsShown = 0;
  m.Deliver();
  EXPECT_EQ(m.state().PeakRight, 0);
  EXPECT_EQ(m.controls().LineRightLabel.Caption, "100.0 %") << "a closed panel keeps its readouts";
  m.state().DiagnosticsShown = 1;
  m.state().FixedLevel = 1;  // no search, to look at silence
  m.Deliver();
  EXPECT_EQ(m.controls().LineRightLabel.Caption, "0.0 %");
  EXPECT_EQ(m.controls().LineLeftLabel.Caption, "0.0 %");
}

// The search halves its step from 32 down to 1 and moves towards a peak near 60 % of full scale.
// With 307 per percent, 64 gives 19648, just too low, so the volume rises to 96; 96 gives 29472,
// too high, so it falls to 80. The peaks at 80, 72, 68 and 66 are too high as well, and the last
// step of 1 ends at 65.
TEST(LevelSearch, DriveThatFollowsTheVolume) {
  constexpr int kPeakPerPercent = 307;
  TestMeter m;
  m.circuit.peakPerPercent = kPeakPerPercent;
  m.Deliver(5);
  m.circuit.connected = false;  // the first measuring buffer is out of the band
  // Volumes sent during start-up are left out, so the comparison below sees just those of the
  // search.
  const size_t sent = m.waveOut().SetPairs().size();
  std::vector<int> peaks;
  std::vector<int> volumes;
  for (int step = 0; step < 14; ++step) {
    const uint8_t levelStep = m.state().LevelStep;
    m.Deliver();
    // Reconnected only after the first buffer has been handled: its silence starts the search, and
    // the signal must be back for the buffers that are judged.
    m.circuit.connected = true;
    if (step == 0) {
      EXPECT_EQ(m.controls().InfoLabel.Caption, "adjusting level");
      EXPECT_TRUE(m.controls().InfoLabel.Visible);
      EXPECT_FALSE(m.controls().ResultLabel.Visible);
    }
    // The starting buffer is not judged, so its peak of 0 stays out of this list although its
    // volume goes into the next one.
    if (LevelStepSize(levelStep) != 0) peaks.push_back(m.state().PeakRight);
    if (levelStep == 0 || LevelStepSize(levelStep) != 0) volumes.push_back(m.state().LevelVolume);
  }
  const std::vector<int> expectedVolumes{64, 96, 80, 72, 68, 66, 65};
  EXPECT_EQ(volumes, expectedVolumes);
  // Each judged buffer was driven at the volume of the decision before it.
  std::vector<int> expectedPeaks;
  // Stops one short, because the final volume is set by the last decision and no buffer of the
  // search is judged at it. The delivery after the search checks its peak, 307 * 65 = 19955.
  for (size_t i = 0; i + 1 < expectedVolumes.size(); ++i) {
    expectedPeaks.push_back(kPeakPerPercent * expectedVolumes[i]);
  }
  EXPECT_EQ(peaks, expectedPeaks);
  EXPECT_EQ(SentVolumes(m.waveOut(), sent), expectedVolumes);
  // Discarded and search buffers both advance the progress count.
  EXPECT_EQ(m.state().ProgressCount, 5 + 14);
  EXPECT_EQ(m.state().AdjustingLevel, 0);
  EXPECT_EQ(m.state().LevelStep, 0);

  m.Deliver();
  EXPECT_EQ(m.state().PeakRight, kPeakPerPercent * expectedVolumes.back());
  EXPECT_EQ(m.state().AdjustingLevel, 0) << "the first buffer after the search is measured";
  EXPECT_TRUE(m.controls().ResultLabel.Visible);
}

TEST(LevelSearch, NoSignalEndsAtFullVolumeAndIsNotRepeated) {
  TestMeter m;
  m.circuit.connected = false;
  m.Deliver(5);
  const size_t sent = m.waveOut().SetPairs().size();
  // Silence raises the volume at every decision: 64 + 32 + 16 + 8 + 4 + 2 + 1 = 127. LevelVolume
  // itself is not limited; what reaches the output device stops at 100.
  EXPECT_EQ(DecisionVolumes(m), (std::vector<int>{64, 96, 112, 120, 124, 126, 127}));
  EXPECT_EQ(SentVolumes(m.waveOut(), sent), (std::vector<int>{64, 96, 100, 100, 100, 100, 100}));
  EXPECT_EQ(m.tone().LeftVolume(), 100);
  // Silence is below the band, but a low peak starts a search only while the volume is under 100
  // %. Without that condition the meter would search forever with nothing connected.
  m.Deliver(20);
  EXPECT_EQ(m.state().AdjustingLevel, 0) << "the volume cannot go up any more";
  EXPECT_EQ(m.state().LevelLow, 1);
}

TEST(LevelSearch, FullScaleEndsAtOnePercentAndStartsAgain) {
  TestMeter m;
  m.circuit.fixedPeak = 40000;  // clipped: every buffer reads 32768
  m.Deliver(5);
  // The mirror image of silence: each decision subtracts, 64 - 32 - 16 - 8 - 4 - 2 - 1 = 1, so the
  // volume never reaches zero.
  EXPECT_EQ(DecisionVolumes(m), (std::vector<int>{64, 32, 16, 8, 4, 2, 1}));
  EXPECT_EQ(m.tone().LeftVolume(), 1);
  m.Deliver();
  EXPECT_EQ(m.state().AdjustingLevel, 1) << "still out of the band, and the volume is below 100";
  EXPECT_EQ(m.state().LevelVolume, 64);
}

// A search starts below 13107 or above 26214, roughly 40 and 80 % of full scale; both limits
// themselves still count as inside. A fixed level prevents it, and so does a sample counter of 5
// or -1, that is, a calibration that is averaging or waiting for a click.
TEST(LevelSearch, TriggerBandEdgesAndConditions) {
  struct Case {
    double peak;
    int volume;
    uint8_t fixedLevel;
    int sampleCounter;
    bool starts;
  };
  const Case cases[] = {
      {26214, 64, 0, 11, false}, {26215, 64, 0, 11, true},   {13107, 64, 0, 11, false},
      {13106, 64, 0, 11, true},  {13106, 100, 0, 11, false}, {26215, 99, 0, 11, true},
      {26215, 64, 1, 11, false}, {26215, 64, 0, 5, false},   {26215, 64, 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.peak << " at " << c.volume << "%, fixed "
                                      << int(c.fixedLevel) << ", counter " << c.sampleCounter);
    TestMeter m;
    m.circuit.fixedPeak = c.peak;
    m.Deliver(5);
    // Set after the start-up buffers, together with the other conditions, so that they apply to
    // the one buffer under test. The fixed peak does not follow the volume, which lets the two
    // vary independently.
    m.tone().SetLeftVolume(static_cast<int16_t>(c.volume));
    m.state().FixedLevel = c.fixedLevel;
    m.state().SampleCounter = c.sampleCounter;
    m.Deliver();
    EXPECT_EQ(m.state().AdjustingLevel, c.starts ? 1 : 0);
    // Confirms that the synthetic signal hit the intended edge; one count off, and the cases would
    // no longer tell the limits from their neighbours.
    EXPECT_EQ(m.state().PeakRight, static_cast<uint16_t>(c.peak));
  }
}

// A whole calibration on the bench: open leads, shorted leads, both test
// frequencies, with the buffers the calibrate command waits for in between.
TEST(Calibration, FullSequenceWithAveragesAndTransitions) {
  // The progress bar's position after `buffers` counted buffers of a step.
  const auto bar = [](int buffers, double steps) {
    // Not limited to 100, and neither is the bar's Position: 29 buffers of 24 give 120.83, so 121.
    // None of the values used here falls on a half, where lround and rounding to even would
    // differ.
    return static_cast<int>(std::lround(buffers * 100.0 / steps));
  };
  constexpr int kSkipped = 5, kSearch = 14, kRun = 10;
  for (char mode : {'C', 'L'}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    // One trace per phase, replaced as the sequence moves on.
    std::optional<::testing::ScopedTrace> phase;
    TestMeter m;
    TMeasurementState& s = m.state();
    TMainControls& c = m.controls();
    s.Mode = mode;
    if (mode == 'L') m.tone().SetFrequency(11025);
    // 300 * 64 = 19200 is inside the level band, so no search is running when the calibration is
    // started.
    m.circuit.peakPerPercent = 300;
    m.circuit.z = Capacitor(30e-12, 980, 0);  // open leads: a small stray capacitance
    // Puts 5 MOhm across the stray capacitance by adding admittances. The open-lead run has to
    // separate the two again.
    m.circuit.z = 1.0 / (1.0 / m.circuit.z + 1.0 / std::complex<double>(5e6, 0));
    m.Deliver(8);

    phase.emplace(__FILE__, __LINE__, "calibrate: waiting for open leads");
    m.CalLabelClick();
    EXPECT_EQ(s.CalStep, 1);
    m.Deliver(3);
    EXPECT_EQ(s.SampleCounter, -1);
    EXPECT_EQ(c.InfoLabel.Caption, "calibration step 1 : leave") << "waiting buffers show nothing";

    phase.emplace(__FILE__, __LINE__, "continue: open leads, level search and averaging");
    // The first click only asks for open leads and holds SampleCounter at -1; this second one
    // starts the run. Open leads are measured at 980 Hz in both modes, so mode L has to leave its
    // own frequency here.
    m.CalLabelClick();
    EXPECT_EQ(m.tone().Frequency(), 980);
    std::vector<int> positions;
    for (int i = 0; i < kSkipped + kSearch + kRun; ++i) {
      m.Deliver();
      positions.push_back(c.ProgressBar.Position);
    }
    EXPECT_EQ(positions[4], bar(5, 24)) << "5 * 100/24 = 20.83";
    EXPECT_EQ(positions[23], 100);
    EXPECT_EQ(positions[28], bar(29, 24)) << "the bar stays full for the last five buffers";
    EXPECT_EQ(s.SampleCounter, 10);
    EXPECT_EQ(s.CalStep, 2);

    phase.emplace(__FILE__, __LINE__, "end of the open-lead run");
    // Ten results make the average, and the next buffer only closes the run. An impedance this
    // different would shift the mean visibly if it were included.
    m.circuit.z = Resistor(1e9);  // the eleventh buffer is not averaged
    m.Deliver();
    EXPECT_NEAR(s.OpenCapacitance, 30e-12, 0.3e-12);
    EXPECT_NEAR(s.OpenResistance, 5e6, 0.5e6);
    EXPECT_EQ(s.CalStep, 3);
    EXPECT_EQ(s.SampleCounter, -1);
    EXPECT_EQ(c.InfoLabel.Caption, "calibration step 2 : shortcircuit");
    EXPECT_TRUE(c.ExtraLabel.Visible);
    EXPECT_EQ(c.ExtraLabel.Caption, "connections, click continue");
    EXPECT_TRUE(c.CalLabel.Visible);
    EXPECT_EQ(c.CalLabel.Caption, "continue");
    EXPECT_FALSE(c.ProgressBar.Visible);
    EXPECT_EQ(s.Calibrated, 0);

    // Shorted leads: 0.3 ohm and 20 uH, a few LSB on the left input; the
    // input noise dithers it.
    phase.emplace(__FILE__, __LINE__, "continue: shorted leads at the low frequency");
    m.circuit.noise = 1.0;
    // The reactance grows with the frequency, so the leads must be computed again for each tone:
    // 20 uH is about 0.12 ohm at 980 Hz and 1.39 ohm at 11025 Hz.
    const auto leads = [](double f) { return Inductor(20e-6, f, 0.3); };
    m.circuit.z = leads(980);
    m.Deliver(2);
    const int playsBefore = static_cast<int>(m.player().PlayCount());
    m.CalLabelClick();
    // No buffers are discarded and no level is searched here, because the tone stays at 980 Hz:
    // ten are averaged and the eleventh ends the run.
    m.Deliver(kRun + 1);
    // The stored value is the parallel resistance, not the 0.3 ohm in series: (0.09 + 0.015) / 0.3
    // is about 0.35 ohm.
    EXPECT_NEAR(s.ShortResistance, std::norm(leads(980)) / leads(980).real(), 0.03);
    EXPECT_EQ(s.CalStep, 4);
    EXPECT_EQ(m.tone().Frequency(), 11025);
    // The change of frequency starts playback once more, and the new tone needs its own discarded
    // buffers and level search before averaging.
    EXPECT_EQ(static_cast<int>(m.player().PlayCount()), playsBefore + 1);
    EXPECT_EQ(s.SkipBuffers, 5);
    EXPECT_EQ(s.AdjustingLevel, 1);
    EXPECT_EQ(c.InfoLabel.Caption, "calibration step 2 ...");
    EXPECT_FALSE(c.CalLabel.Visible);

    phase.emplace(__FILE__, __LINE__, "shorted leads at the high frequency");
    m.circuit.z = leads(11025);
    m.Deliver(kSkipped + kSearch + kRun);
    // The count runs on from the low-frequency run without a reset: 10 + 5 + 14 + 10 = 39.
    EXPECT_EQ(c.ProgressBar.Position, bar(kRun + kSkipped + kSearch + kRun, 34))
        << "39 * 100/34 = 114.7";
    m.Deliver();
    const double w = 2 * std::numbers::pi * 11025;
    const double xpLeads = std::norm(leads(11025)) / leads(11025).imag();
    // The parallel reactance is corrected for the open-lead capacitance measured earlier, which is
    // why the open run has to come first. The result is about 20.9 uH rather than 20, because the
    // 0.3 ohm in series raises the parallel value.
    const double expectedShortL = xpLeads / (w + w * w * xpLeads * s.OpenCapacitance);
    EXPECT_NEAR(s.ShortInductance, expectedShortL, 0.02 * expectedShortL);
    EXPECT_EQ(s.CalStep, 0);
    EXPECT_EQ(s.Calibrated, 1);
    // At 11 the run is over, and level searches are allowed again.
    EXPECT_EQ(s.SampleCounter, 11);
    EXPECT_EQ(s.SkipBuffers, 5);
    EXPECT_EQ(s.AdjustingLevel, 0);
    EXPECT_EQ(c.InfoLabel.Caption, "calibration done");
    EXPECT_EQ(c.CalLabel.Caption, "calibrate");
    EXPECT_FALSE(c.ProgressBar.Visible);
    EXPECT_EQ(m.tone().Frequency(), mode == 'L' ? 11025 : 980);

    // Five discarded buffers, then measuring with the new calibration.
    phase.emplace(__FILE__, __LINE__, "measuring with the new calibration");
    // In mode L the leads are in series with the part, so the stored short inductance has to be
    // subtracted from the reading.
    m.circuit.z =
        mode == 'L' ? Inductor(4.7e-3, 11025, 10) + leads(11025) : Capacitor(2.2e-6, 980, 0.3);
    m.Deliver(kSkipped);
    EXPECT_EQ(c.InfoLabel.Caption, "calibration done");
    m.Deliver();
    EXPECT_TRUE(c.ResultLabel.Visible);
    EXPECT_FALSE(c.InfoLabel.Visible);
    if (mode == 'C') {
      EXPECT_EQ(c.ResultLabel.Caption, "2.20 \u00b5F");
    } else {
      const std::complex<double> z = m.circuit.z;
      const double xp = std::norm(z) / z.imag();
      const double expected = xp / (w + w * w * xp * s.OpenCapacitance) - s.ShortInductance;
      // The unit must be known before the number is scaled by 1e-3; stod reads the digits and
      // stops at the space.
      ASSERT_EQ(c.ResultLabel.Caption.substr(c.ResultLabel.Caption.size() - 3), " mH");
      EXPECT_NEAR(std::stod(c.ResultLabel.Caption) * 1e-3, expected, 0.005 * expected)
          << c.ResultLabel.Caption;
    }
  }
}

TEST(Calibration, AveragesTenResultsAndIgnoresTheEleventh) {
  TestMeter m;
  TMeasurementState& s = m.state();
  s.CalStep = 3;
  s.SampleCounter = 0;
  // A leftover that the first result has to replace. The mean of 1 to 10 is 5.5; adding to the old
  // 99 would give 15.4.
  s.ShortResistance = 99;
  for (int i = 1; i <= 11; ++i) {
    ImpedanceResult r;
    r.ParallelResistance = i <= 10 ? i : 1e30;
    CalibrationAveraging(m.context(), r);
  }
  EXPECT_DOUBLE_EQ(s.ShortResistance, 5.5);
  EXPECT_EQ(s.ProgressCount, 10);
  EXPECT_EQ(s.CalStep, 4);

  // Any other step collects nothing and only ends the run.
  s.CalStep = 0;
  s.SampleCounter = 0;
  s.OpenResistance = s.OpenCapacitance = s.ShortInductance = 7;
  // Results of 1 in every member would disturb the stored sevens if a run outside the calibration
  // steps saved anything.
  for (int i = 0; i < 11; ++i) CalibrationAveraging(m.context(), ImpedanceResult{1, 1, 1, 1, 1, 1});
  EXPECT_EQ(s.SampleCounter, 11);
  EXPECT_EQ(s.OpenResistance, 7);
  EXPECT_EQ(s.ShortInductance, 7);
  EXPECT_DOUBLE_EQ(s.ShortResistance, 5.5);
}

}  // namespace

// Two inputs of digital silence (a muted capture, a suspended sound server)
// are no measurement: no value where a value would be, in every mode, and the
// level warning as ever. Their arithmetic would give the reference resistor.
TEST(BufferCycle, DigitalSilenceOnBothInputsShowsNoValue) {
  for (const char mode : {'R', 'C', 'L'}) {
    SCOPED_TRACE(mode);
    TestMeter m;
    m.state().Mode = mode;
    m.state().Calibrated = 1;
    m.state().OpenResistance = 1e12;
    m.circuit.connected = false;
    int results = 0, warnings = 0;
    // Long enough to cover the discarded buffers, a full level search and many measuring buffers
    // after it.
    for (int i = 0; i < 120; ++i) {
      m.Deliver();
      const TMainControls& c = m.controls();
      if (m.state().ResultShown && c.ResultLabel.Visible) {
        ++results;
        EXPECT_EQ(c.ResultLabel.Caption, "-----") << "buffer " << i;
      } else if (c.InfoLabel.Caption == "line in level low !") {
        ++warnings;
      }
    }
    // Without these counts the test would also pass if neither display ever appeared.
    EXPECT_GT(results, 0);
    EXPECT_GT(warnings, 0);
  }
}
