#include "platform/Services.h"

#include <gtest/gtest.h>

#include <optional>

using namespace platform;

TEST(Services, WithoutABackendThereIsNoSoundCard) {
  Services& s = CurrentServices();
  EXPECT_EQ(s.waveIn->GetNumDevs(), 0u);
  EXPECT_EQ(s.waveOut->GetNumDevs(), 0u);
  HWAVEIN h = nullptr;
  WaveFormatEx fmt{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  EXPECT_NE(s.waveIn->Open(&h, WAVE_MAPPER, &fmt, nullptr, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  MixerLine line{};
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  EXPECT_NE(s.mixer->GetLineInfo(0, &line), MMSYSERR_NOERROR);
  char text[8];
  EXPECT_EQ(s.waveIn->GetErrorText(MMSYSERR_BADDEVICEID, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_EQ(text[7], '\0');  // truncated to the buffer, always terminated
}

class CountingOut final : public WaveOutDevice {
 public:
  uint32_t GetNumDevs() override { return 1; }
  MMRESULT SetVolume(uint32_t, uint32_t v) override {
    volume = v;
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetVolume(uint32_t, uint32_t* v) override {
    *v = volume;
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetDevCaps(uint32_t, WaveOutCaps*) override { return MMSYSERR_NOERROR; }
  uint32_t volume = 0;
};

TEST(Services, ScopedServicesPutsThePreviousSetBack) {
  CountingOut out;
  {
    ScopedServices scope(Services{nullptr, &out, nullptr, nullptr});
    EXPECT_EQ(CurrentServices().waveOut, &out);
    EXPECT_EQ(CurrentServices().waveIn, &NullWaveIn());  // a null member is the stand-in
  }
  EXPECT_EQ(CurrentServices().waveOut, &NullWaveOut());
}

// Each scope counts the users made while it is the innermost one; a user
// made before a scope belongs to the scope (or the stand-ins) outside it.
TEST(Services, UsersCountForTheScopeTheyWereMadeIn) {
  const int outside = ServicesUsers();
  ServicesUser early;
  EXPECT_EQ(ServicesUsers(), outside + 1);
  {
    ScopedServices outer(Services{});
    EXPECT_EQ(ServicesUsers(), 0);
    ServicesUser a;
    {
      ScopedServices inner(Services{});
      EXPECT_EQ(ServicesUsers(), 0);
      ServicesUser b;
      ServicesUser copy(b);
      EXPECT_EQ(ServicesUsers(), 2);
    }
    EXPECT_EQ(ServicesUsers(), 1);
  }
  EXPECT_EQ(ServicesUsers(), outside + 1);
}

#ifndef NDEBUG
// A user left behind by its scope would go on calling the services put back;
// the debug build stops at the wrong order instead of letting it go silently.
TEST(ServicesDeathTest, AScopeThatEndsBeforeItsUsersStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::optional<ScopedServices> scope;
        scope.emplace(Services{});
        ServicesUser user;
        ServicesUser another;
        scope.reset();
      },
      "removed while 2 object\\(s\\) made with them still live");
  // Users of an outer scope may outlive an inner one.
  ScopedServices outer(Services{});
  ServicesUser user;
  { ScopedServices inner(Services{}); }
  EXPECT_EQ(ServicesUsers(), 1);
}
#endif
