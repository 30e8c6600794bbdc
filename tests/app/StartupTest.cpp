// Start-up, device checks and shutdown of the main window, on scripted and
// recording devices and the bench's mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "FormRig.h"
#include "app/MixerStateFile.h"
#include "mixer/SoundcardUnit.h"
#include "platform/Files.h"
#include "tests/app/HeardEvents.h"

namespace {

using bench::BenchMixerConfig;
using platform::WaveInCall;

constexpr uint32_t kSpeakers = platform::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr uint32_t kLineIn = platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kMicrophone = platform::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr uint32_t kWaveOut = platform::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;

void ExpectDeviceError(TMainForm& form, const char* reason) {
  const TMainControls& c = form.Controls();
  EXPECT_EQ(c.InfoLabel.Caption, "soundcard error :");
  EXPECT_EQ(c.ExtraLabel.Caption, reason);
  EXPECT_TRUE(c.InfoLabel.Visible);
  EXPECT_TRUE(c.ExtraLabel.Visible);
  EXPECT_FALSE(c.ProgressBar.Visible);
  EXPECT_FALSE(c.CalLabel.Visible);
  EXPECT_FALSE(c.RLabel.Visible);
  EXPECT_FALSE(c.CLabel.Visible);
  EXPECT_FALSE(c.LLabel.Visible);
  EXPECT_TRUE(c.KnobShape.Visible);  // the knob and the dot stay
  EXPECT_EQ(form.State().SoundcardOk, 0);
  EXPECT_EQ(form.WaveIn(), nullptr);
}

TEST(Startup, CreationStoresTheStartValues) {
  FormRig rig;
  TMainForm& form = rig.Create();
  const TMeasurementState& s = form.State();
  const TMainControls& c = form.Controls();
  EXPECT_EQ(c.Caption, "Zintra v1.10");
  EXPECT_EQ(s.VersionDate, "november 2007");
  EXPECT_EQ(form.HelpFile(), "ZINTRA.hlp");
  EXPECT_EQ(s.Mode, 'C');
  EXPECT_EQ(s.LowFrequency, 980);
  EXPECT_EQ(s.HighFrequency, 11025);
  EXPECT_EQ(s.SampleRate, 44100);
  EXPECT_EQ(s.BufferBytes, 65536);
  EXPECT_DOUBLE_EQ(s.BinWidth, 2.691650390625);
  EXPECT_EQ(s.CalFile, "Zintra.cal");
  EXPECT_EQ(c.ClientHeight, 84);
  EXPECT_FALSE(c.CalLabel.Visible);
  EXPECT_FALSE(c.FreqLabel.Visible);
  EXPECT_FALSE(c.FreqShape.Visible);
  EXPECT_EQ(c.CalShape.BrushColor, kColorButtonNormal);
  EXPECT_EQ(c.ResultShape.BrushColor, kColorResultPanel);
  EXPECT_EQ(c.InfoLabel.FontColor, kColorDarkRedText);
  EXPECT_EQ(c.HelpLabel.FontColor, kColorButtonCaption);
  EXPECT_EQ(c.KnobShape.BrushColor, kColorKnob);

  // Capture opened with the system's format and recording: 3 of 4 buffers queued.
  EXPECT_EQ(s.SoundcardOk, 1);
  ASSERT_NE(form.WaveIn(), nullptr);
  const platform::WaveFormatEx f = rig.waveIn.OpenedFormat();
  EXPECT_EQ(f.wFormatTag, platform::WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(rig.waveIn.QueuedHeaders().size(), 3u);
  EXPECT_EQ(rig.player.PlayCount(), 0u);  // no tone before activation
  EXPECT_EQ(rig.mixer.Writes(), 0u);
}

TEST(Startup, ActivationPreparesTheMixerAndStartsTheTone) {
  FormRig rig;
  TMainForm& form = rig.Start();
  const TMeasurementState& s = form.State();
  EXPECT_EQ(s.SkipBuffers, 5);
  EXPECT_EQ(s.SampleCounter, 11);
  EXPECT_EQ(s.AdjustingLevel, 0);
  EXPECT_EQ(form.Controls().InfoLabel.Caption, "initialisation");
  EXPECT_FALSE(form.Controls().ProgressBar.Visible);
  EXPECT_EQ(form.ToneGen().Frequency(), 980);
  EXPECT_EQ(form.ToneGen().LeftVolume(), 64);
  EXPECT_EQ(form.ToneGen().RightVolume(), 0);
  EXPECT_EQ(rig.player.PlayCount(), 1u);

  const std::vector<bench::BenchLineState> now = rig.mixer.Snapshot();
  ASSERT_EQ(now.size(), rig.mixerBefore.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bench::BenchLineState& line = now[i];
    if (!line.hasMute) {
      // A line with a volume but no mute switch is neither muted nor set.
      EXPECT_EQ(line, rig.mixerBefore[i]) << line.name;
      continue;
    }
    const bool open = line.componentType == kSpeakers || line.componentType == kWaveOut;
    EXPECT_EQ(line.muted, !open) << line.name;
    if (open) {
      EXPECT_EQ(line.volumeLeft, 65535u) << line.name;
      EXPECT_EQ(line.volumeRight, 0u) << line.name;
    }
  }

  // Activated again (the window regains the focus): the mixer is not prepared twice.
  const uint64_t writes = rig.mixer.Writes();
  form.FormActivate();
  EXPECT_EQ(rig.mixer.Writes(), writes);
  EXPECT_EQ(rig.player.PlayCount(), 1u);
}

#if defined(__linux__)

// How many of the pages lying wholly in elements [from, N) of `a` are in
// memory. Reads nothing of the array (a read would map the zero page).
template <typename T, size_t N>
size_t ResidentPagesFrom(const TZeroedArray<T, N>& a, size_t from) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(a.data() + from) + page - 1) / page * page;
  const uintptr_t end = reinterpret_cast<uintptr_t>(a.data() + N) / page * page;
  if (end <= begin) return 0;
  std::vector<unsigned char> resident((end - begin) / page);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
  return static_cast<size_t>(std::count_if(resident.begin(), resident.end(),
                                           [](unsigned char r) { return (r & 1) != 0; }));
}

// The resident pages of every large array from element `from` on.
std::vector<size_t> ResidentArrayPages(const TMeasurementState& s, size_t from) {
  return {ResidentPagesFrom(s.LeftSamples, from), ResidentPagesFrom(s.RightSamples, from),
          ResidentPagesFrom(s.DiffSamples, from), ResidentPagesFrom(s.LeftRe, from),
          ResidentPagesFrom(s.LeftIm, from),      ResidentPagesFrom(s.RightRe, from),
          ResidentPagesFrom(s.RightIm, from),     ResidentPagesFrom(s.DiffRe, from),
          ResidentPagesFrom(s.DiffIm, from)};
}

template <typename T, size_t N>
bool ZeroFrom(const TZeroedArray<T, N>& a, size_t from) {
  return std::all_of(a.begin() + from, a.end(), [](T v) { return v == T{}; });
}

TEST(Startup, LargeArraysComeZeroedAndStayUnmappedWhereNeverWritten) {
  // A state used to the full and freed first: its pages must not come back
  // as the new state's (an allocator reusing them would have to clear them).
  {
    auto used = std::make_unique<TMeasurementState>();
    std::fill(used->LeftSamples.begin(), used->LeftSamples.end(), int16_t{7});
    std::fill(used->LeftRe.begin(), used->LeftRe.end(), 1.0);
    std::fill(used->DiffIm.begin(), used->DiffIm.end(), 1.0);
  }
  FormRig rig;
  TMainForm& form = rig.Start();
  const TMeasurementState& s = form.State();
  const std::vector<size_t> none(9, 0);
  EXPECT_EQ(ResidentArrayPages(s, 0), none) << "written at start";

  // The discarded buffers, then analysed ones (a tone at a level that starts
  // no search): the first block of each array is written, nothing past it.
  const auto tone = [](int16_t* frames, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const double v = std::sin(2 * std::numbers::pi * 980.0 * static_cast<double>(i) / 44100.0);
      frames[2 * i] = static_cast<int16_t>(std::lround(9000 * v));
      frames[2 * i + 1] = static_cast<int16_t>(std::lround(20000 * v));
    }
  };
  for (int i = 0; i < 5 + 2; ++i) {
    ASSERT_TRUE(rig.waveIn.FillNext(tone));
    rig.Deliver();
  }
  ASSERT_EQ(s.AdjustingLevel, 0);
  const auto n = static_cast<size_t>(s.BufferBytes / 4);
  for (size_t pages : ResidentArrayPages(s, 0)) EXPECT_GT(pages, 0u) << "never analysed";
  EXPECT_EQ(ResidentArrayPages(s, n), none);

  EXPECT_FALSE(ZeroFrom(s.RightSamples, 0));
  EXPECT_FALSE(ZeroFrom(s.DiffRe, 0));
  EXPECT_TRUE(ZeroFrom(s.LeftSamples, n));
  EXPECT_TRUE(ZeroFrom(s.DiffSamples, n));
  EXPECT_TRUE(ZeroFrom(s.LeftRe, n));
  EXPECT_TRUE(ZeroFrom(s.DiffIm, n));
}

#endif  // __linux__

TEST(Startup, CloseGivesEveryLineBackAndStopsEverything) {
  FormRig rig;
  TMainForm& form = rig.Start();
  rig.Buffer();
  form.FormClose();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
  EXPECT_EQ(form.WaveIn(), nullptr);
  EXPECT_FALSE(rig.waveIn.IsOpen());
  ASSERT_FALSE(rig.player.Calls().empty());
  EXPECT_TRUE(rig.player.Calls().back().stop);
  EXPECT_FALSE(std::filesystem::exists("Zintra.cal"));  // nothing calibrated, nothing written

  // Closing runs once.
  const uint64_t writes = rig.mixer.Writes();
  form.FormClose();
  EXPECT_EQ(rig.mixer.Writes(), writes);
}

struct DeviceErrorCase {
  const char* name;
  BenchMixerConfig mixer;
  const char* reason;
};

void PrintTo(const DeviceErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class ActivationCheck : public ::testing::TestWithParam<DeviceErrorCase> {};

TEST_P(ActivationCheck, ShowsTheReasonReleasesCaptureAndGivesTheMixerBack) {
  FormRig rig(GetParam().mixer);
  TMainForm& form = rig.Start();
  ExpectDeviceError(form, GetParam().reason);
  EXPECT_EQ(rig.player.PlayCount(), 0u);  // the tone never starts
  EXPECT_FALSE(rig.waveIn.IsOpen());
  EXPECT_TRUE(form.MixerChanged());

  // The buffers handed back by the reset still arrive and are ignored.
  const int32_t skip = form.State().SkipBuffers;
  EXPECT_EQ(rig.Deliver(), 3);
  EXPECT_EQ(form.BuffersHandled(), 0);
  EXPECT_EQ(form.State().SkipBuffers, skip);
  EXPECT_EQ(form.Controls().ExtraLabel.Caption, GetParam().reason);

  // The failed check had muted the lines already: closing gives them back.
  form.FormClose();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActivationCheck,
    ::testing::Values(DeviceErrorCase{"NoSpeaker", BenchMixerConfig::Typical().Without(kSpeakers),
                                      "no speaker out detected"},
                      DeviceErrorCase{"MonoLineIn", BenchMixerConfig::Typical().Mono(kLineIn),
                                      "line in is not stereo"},
                      DeviceErrorCase{"NoLineIn", BenchMixerConfig::Typical().Without(kLineIn),
                                      "no line in detected"},
                      // The later check overwrites the reason of the earlier one.
                      DeviceErrorCase{
                          "NoSpeakerNorLineIn",
                          BenchMixerConfig::Typical().Without(kSpeakers).Without(kLineIn),
                          "no line in detected"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Startup, MissingSpeakerStillRunsTheLaterSteps) {
  FormRig rig(BenchMixerConfig::Typical().Without(kSpeakers));
  rig.Start();
  bool muted = false;
  ASSERT_TRUE(GetMute(kMicrophone, muted));
  EXPECT_TRUE(muted);
  ASSERT_TRUE(GetMute(kWaveOut, muted));
  EXPECT_FALSE(muted);
  uint16_t left = 0, right = 0;
  ASSERT_TRUE(GetVolume(kWaveOut, left, right));
  EXPECT_EQ(left, 65535);
  EXPECT_EQ(right, 0);
}

TEST(Startup, NoOutputDeviceOpensNothing) {
  FormRig rig;
  rig.waveOut.devices = 0;
  TMainForm& form = rig.Create();
  ExpectDeviceError(form, "no soundcard detected");
  EXPECT_EQ(rig.waveIn.CountCalls(WaveInCall::Open), 0u);
  form.FormActivate();  // does nothing
  form.FormClose();     // does nothing
  EXPECT_EQ(rig.mixer.Writes(), 0u);
  EXPECT_FALSE(form.MixerChanged());
  EXPECT_EQ(rig.player.PlayCount(), 0u);
}

TEST(Startup, NoRecordingDeviceOrAFailedStart) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "no recording device" : "a failed start");
    FormRig rig;
    if (variant == 0) rig.waveIn.SetDeviceCount(0);
    if (variant == 1) rig.waveIn.FailCall(WaveInCall::Start, platform::MMSYSERR_NOMEM);
    TMainForm& form = rig.Create();
    ExpectDeviceError(form, "failed to open soundcard");
    EXPECT_FALSE(rig.waveIn.IsOpen());
    form.FormActivate();
    form.FormClose();
    EXPECT_EQ(rig.mixer.Writes(), 0u);
  }
}

// The precise reason travels with the device-error state: the device's own
// text for a capture that does not open, the platform's explanation (or the
// built-in one) for a failed activation check; the captions stay as specified.
TEST(Startup, DeviceErrorCarriesItsPreciseReason) {
  {
    FormRig rig;
    rig.waveIn.FailCall(WaveInCall::Open, platform::MMSYSERR_ALLOCATED);
    rig.waveIn.SetErrorText(platform::MMSYSERR_ALLOCATED,
                            "capture hw:1,0: cannot record at 44100 frames per second");
    TMainForm& form = rig.Create();
    ExpectDeviceError(form, "failed to open soundcard");
    EXPECT_EQ(form.DeviceErrorDetail(), "capture hw:1,0: cannot record at 44100 frames per second");
    EXPECT_EQ(form.Controls().DeviceErrorDetail, form.DeviceErrorDetail());
  }
  {
    FormRig rig(BenchMixerConfig::Typical().Without(kLineIn));
    TMainForm& form = rig.Create();
    EXPECT_EQ(form.DeviceErrorDetail(), "");
    HeardEvents heard;
    const mainwindow::TFormSubscription listening = form.Subscribe(heard);
    const mainwindow::TFormSubscription explaining =
        form.ProvideExplainer([](const std::string& reason) {
          return reason == "no line in detected" ? std::string("mixer hw:9: no Line control")
                                                 : std::string();
        });
    form.FormActivate();
    ExpectDeviceError(form, "no line in detected");
    EXPECT_EQ(form.DeviceErrorDetail(), "mixer hw:9: no Line control");
    EXPECT_EQ(heard.deviceErrors, std::vector<std::string>{"mixer hw:9: no Line control"});
  }
  {
    FormRig rig(BenchMixerConfig::Typical().Without(kSpeakers));
    TMainForm& form = rig.Start();
    ExpectDeviceError(form, "no speaker out detected");
    EXPECT_EQ(form.DeviceErrorDetail(), "the mixer has no speaker output line");
  }
}

TEST(Startup, CalibrationFileReadOnActivationAndWrittenBackOnlyWhenCalibrated) {
  {
    FormRig rig;
    std::ofstream("ZINTRA.CAL", std::ios::binary) << "250000\r\n0.25\r\n1.5E-11\r\n2E-7\r\n";
    TMainForm& form = rig.Start();
    const TMeasurementState& s = form.State();
    EXPECT_EQ(s.Calibrated, 1);
    EXPECT_EQ(s.OpenResistance, 250000);
    EXPECT_EQ(s.ShortResistance, 0.25);
    EXPECT_EQ(s.OpenCapacitance, 1.5e-11);
    EXPECT_EQ(s.ShortInductance, 2e-7);
    // A value changed by anything but a completed calibration (a calibration
    // abandoned after its first step changes the state's values as well) is
    // not saved: the file gets the last completed calibration, the one read.
    form.State().ShortResistance = 0.5;
    form.FormClose();
    std::ifstream in("ZINTRA.CAL", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "250000\r\n0.25\r\n1.5E-11\r\n2E-7\r\n");
    EXPECT_FALSE(std::filesystem::exists("Zintra.cal") &&
                 !std::filesystem::equivalent("Zintra.cal", "ZINTRA.CAL"));
  }
  {
    // A line that does not convert, or a file cut short: none of its values
    // is used, the reason is told, and the file is kept as it is.
    for (const std::string content : {"1,5\r\n0.25\r\n3E-11\r\n2E-7\r\n", "250000\r\n0.25\r\n"}) {
      SCOPED_TRACE(content);
      FormRig rig;
      std::ofstream("Zintra.cal", std::ios::binary) << content;
      TMainForm& form = rig.Create();
      HeardEvents heard;
      const mainwindow::TFormSubscription listening = form.Subscribe(heard);
      form.FormActivate();
      EXPECT_EQ(form.State().Calibrated, 0);
      EXPECT_EQ(form.State().OpenResistance, 0);
      EXPECT_EQ(form.State().ShortResistance, 0);
      EXPECT_EQ(form.State().OpenCapacitance, 0);
      EXPECT_EQ(form.State().ShortInductance, 0);
      ASSERT_EQ(heard.calibrationNotUsed.size(), 1u);
      EXPECT_NE(heard.calibrationNotUsed[0].find("Zintra.cal"), std::string::npos)
          << heard.calibrationNotUsed[0];
      form.FormClose();
      std::ifstream in("Zintra.cal", std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_EQ(text.str(), content);
    }
    {
      FormRig rig;
      TMainForm& form = rig.Create();
      HeardEvents heard;
      const mainwindow::TFormSubscription listening = form.Subscribe(heard);
      form.FormActivate();
      EXPECT_TRUE(heard.calibrationNotUsed.empty());  // no file: nothing to tell
      form.FormClose();
    }
  }
}

TEST(Startup, FailedCheckWritesNoCalibrationFile) {
  FormRig rig(BenchMixerConfig::Typical().Without(kLineIn));
  std::ofstream("Zintra.cal", std::ios::binary) << "1\r\n2\r\n3\r\n4\r\n";
  const auto written = std::filesystem::last_write_time("Zintra.cal");
  TMainForm& form = rig.Start();
  EXPECT_EQ(form.State().Calibrated, 1);  // read before the checks ran
  form.FormClose();
  EXPECT_EQ(std::filesystem::last_write_time("Zintra.cal"), written);
}

}  // namespace

// A run killed with the mixer prepared (SIGKILL, a crash, a power cut) leaves
// the desktop's mixer as the meter set it, and the saved state in its file.
// The next start gives that state back first, says so once, and only then
// saves the mixer as it finds it; a clean close removes the file.
TEST(Startup, MixerStateLeftByARunThatDiedIsGivenBackFirst) {
  FormRig rig;
  const std::filesystem::path stateFile = rig.temp.path() / "state" / "zintra" / "mixer-test.state";
  TMainForm& first = rig.Create();
  first.MixerStateFile = stateFile.string();
  first.FormActivate();
  const std::vector<bench::BenchLineState> prepared = rig.mixer.Snapshot();
  ASSERT_NE(prepared, rig.mixerBefore);
  ASSERT_TRUE(std::filesystem::exists(stateFile));
  std::stringstream kept;
  kept << std::ifstream(stateFile).rdbuf();
  rig.form.reset();  // a clean close
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
  EXPECT_FALSE(std::filesystem::exists(stateFile));

  // As the killed run left things: the file, and the mixer as it had set it.
  std::ofstream(stateFile) << kept.str();
  for (const bench::BenchLineState& l : prepared) {
    if (l.hasMute) SetMute(l.componentType, l.muted);
    if (l.hasVolume) {
      SetVolume(l.componentType, static_cast<uint16_t>(l.volumeLeft),
                static_cast<uint16_t>(l.volumeRight));
    }
  }
  ASSERT_EQ(rig.mixer.Snapshot(), prepared);

  HeardEvents notes;
  TMainForm& second = rig.Create();
  second.MixerStateFile = stateFile.string();
  mainwindow::TFormSubscription listening = second.Subscribe(notes);
  second.FormActivate();
  EXPECT_EQ(notes.mixerNotes.size(), 1u);
  EXPECT_EQ(rig.mixer.Snapshot(), prepared) << "prepared again for this run";
  second.FormClose();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore) << "the user's mixer, not the dead run's";
  EXPECT_FALSE(std::filesystem::exists(stateFile));

  // A damaged file is not applied.
  rig.form.reset();
  std::ofstream(stateFile) << "zintra mixer state 1\nd 0 1 1 9\n";
  HeardEvents none;
  TMainForm& third = rig.Create();
  third.MixerStateFile = stateFile.string();
  listening = third.Subscribe(none);
  third.FormActivate();
  EXPECT_TRUE(none.mixerNotes.empty());
  third.FormClose();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
}

#if defined(__linux__)
// The state file of a meter that still runs on the same card is its own: a
// second meter neither gives it back under the first nor prepares the mixer
// again (which would save the first's settings as the user's), and says so.
// Once that run has ended, its file is one left behind like any other.
TEST(Startup, AMixerStateOfARunThatStillGoesIsLeftToIt) {
  FormRig rig;
  const std::filesystem::path stateFile = rig.temp.path() / "state" / "zintra" / "mixer-test.state";
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(gate[1]);
    char c;
    while (::read(gate[0], &c, 1) > 0) {
    }
    ::_exit(0);  // when the test closes its end
  }
  ::close(gate[0]);
  // The other run's saved lines: everything muted at volume 0, unlike the mixer now.
  mixerstate::Lines saved{};
  for (SavedLine& l : saved) l = {true, true, 0, 0};
  std::string error;
  ASSERT_TRUE(mixerstate::Write(stateFile, saved, saved, error)) << error;
  std::stringstream text;
  text << std::ifstream(stateFile).rdbuf();
  const mixerstate::Owner self = mixerstate::ThisRun();
  std::string content = text.str();
  const std::string ours = "owner " + std::to_string(self.pid) + " " + std::to_string(self.start);
  ASSERT_NE(content.find(ours), std::string::npos) << content;
  content.replace(content.find(ours), ours.size(),
                  "owner " + std::to_string(other) + " " +
                      std::to_string(platform::files::ProcessStartTime(other)));
  std::ofstream(stateFile, std::ios::trunc) << content;

  HeardEvents heard;
  TMainForm& second = rig.Create();
  second.MixerStateFile = stateFile.string();
  mainwindow::TFormSubscription listening = second.Subscribe(heard);
  second.FormActivate();
  EXPECT_TRUE(heard.mixerNotes.empty());
  ASSERT_EQ(heard.mixerNotPrepared.size(), 1u);
  EXPECT_NE(heard.mixerNotPrepared[0].find("another run of the meter (process " +
                                           std::to_string(other) + ")"),
            std::string::npos)
      << heard.mixerNotPrepared[0];
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore) << "neither given back nor prepared";
  EXPECT_EQ(second.State().SoundcardOk, 1) << "it measures on the mixer as it is";
  second.FormClose();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
  std::stringstream after;
  after << std::ifstream(stateFile).rdbuf();
  EXPECT_EQ(after.str(), content) << "the other run's file is its own";

  ::close(gate[1]);
  ::waitpid(other, nullptr, 0);
  HeardEvents later;
  rig.form.reset();
  TMainForm& third = rig.Create();
  third.MixerStateFile = stateFile.string();
  listening = third.Subscribe(later);
  third.FormActivate();
  EXPECT_EQ(later.mixerNotes.size(), 1u) << "left behind now";
  EXPECT_TRUE(later.mixerNotPrepared.empty());
  third.FormClose();
}
#endif

// When the state to give back cannot be kept on disk, a run that died would
// leave the mixer changed for good: the mixer is not touched, and the
// listeners hear why.
TEST(Startup, AMixerWhoseStateCannotBeKeptIsNotTouched) {
  FormRig rig;
  // A file where the state's folder would be.
  std::ofstream(rig.temp.path() / "state") << "not a folder\n";
  const std::filesystem::path stateFile = rig.temp.path() / "state" / "zintra" / "mixer-test.state";
  HeardEvents heard;
  TMainForm& form = rig.Create();
  form.MixerStateFile = stateFile.string();
  mainwindow::TFormSubscription listening = form.Subscribe(heard);
  form.FormActivate();
  ASSERT_EQ(heard.mixerNotPrepared.size(), 1u);
  EXPECT_NE(heard.mixerNotPrepared[0].find("could not be kept to give back: cannot create"),
            std::string::npos)
      << heard.mixerNotPrepared[0];
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
  EXPECT_EQ(form.State().SoundcardOk, 1);
  form.FormClose();
  EXPECT_EQ(rig.mixer.Snapshot(), rig.mixerBefore);
}
