// The sound cards' part of --list-devices, from the cards alsa-lib reports
// (a machine without cards reports none, so the cards here are given).
#include <gtest/gtest.h>

#include "platform/alsa/PcmProbe.h"

namespace {

TEST(CardList, NamesEachDeviceItsDirectionsAndTheNameForDevice) {
  const std::vector<alsa::CardDevice> cards = {
      {0, "PCH", "HDA Intel PCH", 0, "ALC892 Analog", "ALC892 Analog", true, true},
      {0, "PCH", "HDA Intel PCH", 3, "HDMI 0", "HDMI 0", false, true},
      {2, "Device", "USB Audio Device", 0, "USB Audio", "USB Audio #1", true, false},
  };
  EXPECT_EQ(alsa::CardListText(cards),
            "card 0: PCH [HDA Intel PCH], device 0: ALC892 Analog [ALC892 Analog]\n"
            "    capture and playback, --device hw:CARD=PCH,DEV=0\n"
            "card 0: PCH [HDA Intel PCH], device 3: HDMI 0 [HDMI 0]\n"
            "    playback only, --device hw:CARD=PCH,DEV=3\n"
            "card 2: Device [USB Audio Device], device 0: USB Audio [USB Audio #1]\n"
            "    capture only, --device hw:CARD=Device,DEV=0\n");
  EXPECT_EQ(alsa::CardListText({}), "no sound cards\n");
}

}  // namespace
