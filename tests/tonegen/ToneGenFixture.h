#pragma once
// Every tone generator test runs against a recording player and a recording
// output device, installed for the test's lifetime.

#include <gtest/gtest.h>

#include "platform/Services.h"
#include "tests/doubles/RecordingPlayer.h"
#include "tests/doubles/RecordingWaveOut.h"
#include "tonegen/ToneGen.h"

class ToneGenTest : public ::testing::Test {
 protected:
  platform::RecordingPlayer player;
  platform::RecordingWaveOut out;
  platform::ScopedServices services{{nullptr, &out, &player, nullptr}};
};
