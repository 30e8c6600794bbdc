#include "platform/Services.h"

#include <gtest/gtest.h>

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
