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
// Scopes nest; the objects that hold services (ServicesUser below) made while
// a scope is the innermost one must be gone before it ends. In a debug build
// a scope that ends while such users live stops the program with a message
// naming how many: otherwise their later device calls would go, silently, to
// the services put back (often the "no sound card" stand-ins).
class ScopedServices {
 public:
  explicit ScopedServices(const Services& s);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
  int depth_;  // 1 for the outermost scope
};

// Held by every object that keeps state tied to the installed services
// between calls (an open device, a volume to give back at the end): it counts
// as a user of the innermost ScopedServices at the time it was made. Users
// made with no scope installed hold the stand-ins, which never go.
class ServicesUser {
 public:
  ServicesUser();
  ~ServicesUser();
  ServicesUser(const ServicesUser&);  // a copy is a user of the scope it is made in
  ServicesUser& operator=(const ServicesUser&) { return *this; }

 private:
  int depth_;
};

// The live users of the innermost scope (of the stand-ins with no scope).
int ServicesUsers();

}  // namespace platform
