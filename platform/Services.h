#pragma once
// The device services in use, chosen once at start-up (ALSA, the virtual bench,
// or scripted devices in the tests). Until something is installed, every
// service is a "no sound card" stand-in: no devices, every call refused.

#include "platform/Mixer.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"

namespace platform {

struct Services {
  WaveInDevice* waveIn = nullptr;
  WaveOutDevice* waveOut = nullptr;
  SoundPlayer* player = nullptr;
  MixerDevice* mixer = nullptr;
};

// The services in use; never null members.
Services& CurrentServices();

// Installs `s`; a null member selects the "no sound card" stand-in. Call on the
// user-interface thread while no device is in use. Returns what was installed.
Services InstallServices(const Services& s);

// The "no sound card" stand-ins.
WaveInDevice& NullWaveIn();
WaveOutDevice& NullWaveOut();
SoundPlayer& NullPlayer();
MixerDevice& NullMixer();

// Installs a set of services for a scope and puts the previous set back after.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& s) : previous_(InstallServices(s)) {}
  ~ScopedServices() { InstallServices(previous_); }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

}  // namespace platform
