// Faults of the capture under the running meter, through the real main window
// on the scripted recording device: a buffer that cannot be queued again, a
// device that vanishes and comes back, gaps inside buffers and buffers that
// are not recorded whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/MainUnit.h"
#include "app/Session.h"
#include "tests/app/FormRig.h"

namespace {

using platform::WaveInCall;

class CaptureFault : public ::testing::Test, private mainwindow::TFormListener {
 protected:
  void SetUp() override {
    rig.Start();
    listening = rig.form->Subscribe(*this);
    for (int i = 0; i < 8; ++i) rig.Buffer();  // past the discarded buffers
  }
  void OnCaptureEvent(const std::string& e) override { events.push_back(e); }

  // Waits for the form's once-a-second retry, delivering everything else
  // that comes; a loaded machine may take much longer than a second.
  bool DeliverUntilRetry() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      platform::Message m;
      if (rig.form->Queue().TryGet(m)) {
        rig.form->Dispatch(m);
        if (m.message == WM_RETRY_CAPTURE) return true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return false;
  }

  void ExpectStopped(const char* detailPart) {
    const TMainControls& c = rig.form->Controls();
    EXPECT_EQ(c.InfoLabel.Caption, "soundcard error :");
    EXPECT_EQ(c.ExtraLabel.Caption, "recording stopped");
    EXPECT_TRUE(c.ExtraLabel.Visible);
    EXPECT_NE(rig.form->DeviceErrorDetail().find(detailPart), std::string::npos)
        << rig.form->DeviceErrorDetail();
    EXPECT_TRUE(rig.form->CaptureLost());
    EXPECT_EQ(rig.form->WaveIn(), nullptr);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().rfind("recording stopped: ", 0), 0u) << events.back();
  }

  void ExpectMeasuringAgain() {
    ASSERT_NE(rig.form->WaveIn(), nullptr);
    EXPECT_TRUE(rig.form->WaveIn()->Recording());
    EXPECT_FALSE(rig.form->CaptureLost());
    EXPECT_EQ(rig.form->State().SoundcardOk, 1);
    EXPECT_TRUE(rig.form->Controls().CLabel.Visible);
    EXPECT_EQ(events.back(), "recording resumed");
    // Five buffers discarded, then a level search before the first reading.
    for (int i = 0; i < 5; ++i) rig.Buffer();
    rig.Buffer();
    EXPECT_EQ(rig.form->Controls().InfoLabel.Caption, "adjusting level");
  }

  FormRig rig;
  std::vector<std::string> events;  // what the form told as capture events
  mainwindow::TFormSubscription listening;
};

TEST_F(CaptureFault, ABufferThatCannotBeQueuedStopsRecordingVisiblyAndItResumes) {
  rig.waveIn.FailCall(WaveInCall::AddBuffer, platform::MMSYSERR_NOMEM, 1);
  rig.Buffer();
  ExpectStopped("Error adding buffer");
  EXPECT_FALSE(rig.form->Controls().CLabel.Visible);
  // The buffers the reset handed back arrive, and none of them is analysed.
  const int32_t progress = rig.form->State().ProgressCount;
  rig.Deliver();
  EXPECT_EQ(rig.form->State().ProgressCount, progress);

  rig.waveIn.ClearFailures();
  ASSERT_TRUE(DeliverUntilRetry());
  ExpectMeasuringAgain();
}

TEST_F(CaptureFault, ADeviceThatVanishesIsRetriedEverySecondUntilItComesBack) {
  // A reading on show when the card goes.
  rig.form->Controls().ResultLabel.Caption = "4.70 kOhm";
  rig.form->Controls().ResultLabel.Visible = true;
  rig.form->State().ResultShown = 1;
  rig.waveIn.SetErrorText(platform::MMSYSERR_NODRIVER, "the USB card was pulled out");
  rig.waveIn.Vanish(platform::MMSYSERR_NODRIVER);
  rig.Deliver();
  ExpectStopped("the USB card was pulled out");
  EXPECT_FALSE(rig.form->Controls().ResultLabel.Visible) << "no old reading over the two lines";
  ASSERT_FALSE(rig.player.Calls().empty());
  EXPECT_TRUE(rig.player.Calls().back().stop) << "the tone stops with the card";

  // Gone: each retry fails, and the window keeps saying why.
  const size_t opens = rig.waveIn.CountCalls(WaveInCall::Open);
  ASSERT_TRUE(DeliverUntilRetry());
  EXPECT_EQ(rig.waveIn.CountCalls(WaveInCall::Open), opens + 1);
  EXPECT_TRUE(rig.form->CaptureLost());
  EXPECT_EQ(rig.form->Controls().ExtraLabel.Caption, "recording stopped");

  rig.waveIn.Return();
  ASSERT_TRUE(DeliverUntilRetry());
  const std::size_t plays = rig.player.PlayCount();
  ExpectMeasuringAgain();
  EXPECT_FALSE(rig.player.Calls().back().stop) << "the tone plays again";
  EXPECT_EQ(rig.player.PlayCount(), plays);
}

TEST_F(CaptureFault, ACalibrationCutShortByTheCardKeepsTheLastCompletedOne) {
  TMeasurementState& s = rig.form->State();
  rig.form->CalLabelClick();
  rig.form->CalLabelClick();
  s.OpenResistance = 123;  // what step 1 would be measuring
  rig.waveIn.Vanish(platform::MMSYSERR_NODRIVER);
  rig.Deliver();
  rig.waveIn.Return();
  ASSERT_TRUE(DeliverUntilRetry());
  EXPECT_EQ(s.CalStep, kCalStepNone);
  EXPECT_EQ(rig.form->Controls().CalLabel.Caption, "calibrate");
  rig.form->FormClose();
  EXPECT_FALSE(std::filesystem::exists("Zintra.cal")) << "nothing was completed";
}

TEST_F(CaptureFault, BuffersWithAGapOrRecordedInPartAreNotAnalysed) {
  TMeasurementState& s = rig.form->State();
  const int16_t loud[2] = {20000, 30000};
  rig.waveIn.FillNext(std::span<const int16_t>(loud, 2));
  rig.Deliver();
  ASSERT_EQ(s.PeakRight, 30000);
  const int32_t progress = s.ProgressCount;
  const int32_t levelStep = s.LevelStep;

  ASSERT_TRUE(rig.waveIn.FillNextWithGap(2048));
  rig.Deliver();
  ASSERT_TRUE(rig.waveIn.FillNextPart(std::span<const int16_t>(), 100));
  rig.Deliver();
  EXPECT_EQ(s.PeakRight, 30000) << "neither buffer was looked at";
  EXPECT_EQ(s.ProgressCount, progress) << "nor counted";
  EXPECT_EQ(s.LevelStep, levelStep) << "the level search waits for a whole buffer";
  EXPECT_EQ(rig.form->Gaps(), 1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "gap in the recording: 2048 frames lost; the buffer was not analysed");
  EXPECT_TRUE(rig.form->WaveIn()->Recording()) << "both were handed back";

  rig.Buffer();  // the next whole buffer is measured
  EXPECT_EQ(s.PeakRight, 0);
}

TEST_F(CaptureFault, AScriptWaitingForBuffersThatNeverComeEndsWithStatus4) {
  session::Config config;
  config.hasScript = true;
  config.starvedAfter = std::chrono::milliseconds(300);
  std::string error;
  ASSERT_TRUE(script::Parse("wait 3\nquit\n", nullptr, config.script, error)) << error;
  session::Session run(*rig.form, std::move(config));
  // The scripted device fills nothing by itself: no buffer comes.
  run.RunHeadless();
  EXPECT_EQ(run.ExitStatus(), session::kExitNoBuffers);
  EXPECT_TRUE(rig.form->Closed());
}

}  // namespace
