// The Windows window with a script that waits for buffers that never come
// (a sound card that stopped without a word): the window closes by itself
// through the close sequence and the run's status is 4, as in the Linux
// window and headless.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/MainUnit.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/win32/Win32Window.h"
#include "tests/app/FormRig.h"

namespace {

bool SessionAfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

TEST(Win32StarvedScript, AScriptWaitingForBuffersThatNeverComeClosesTheWindowWithStatus4) {
  FormRig rig;
  session::Config config;
  config.hasScript = true;
  config.starvedAfter = std::chrono::milliseconds(400);
  std::string error;
  ASSERT_TRUE(script::Parse("wait 3\nquit\n", nullptr, config.script, error)) << error;
  rig.Create();
  session::Session run(*rig.form, std::move(config));
  win32window::TWin32Window window(*rig.form, &SessionAfterMessage, &run);
  window.Show();
  // The scripted device records nothing by itself: no buffer ever comes, and
  // after the first messages of the start no message at all.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!rig.form->Closed() && std::chrono::steady_clock::now() < end) {
    window.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(rig.form->Closed()) << "the window stayed open";
  EXPECT_EQ(run.ExitStatus(), session::kExitNoBuffers);
  EXPECT_EQ(rig.form->WaveIn(), nullptr);
}

}  // namespace
