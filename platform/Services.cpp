#include "platform/Services.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

class NoWaveIn final : public WaveInDevice {
 public:
  uint32_t GetNumDevs() override { return 0; }
  MMRESULT Open(HWAVEIN*, uint32_t, const WaveFormatEx*, WindowHandle, uintptr_t,
                uint32_t) override {
    return MMSYSERR_BADDEVICEID;
  }
  MMRESULT PrepareHeader(HWAVEIN, WaveHeader*, uint32_t) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT UnprepareHeader(HWAVEIN, WaveHeader*, uint32_t) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT AddBuffer(HWAVEIN, WaveHeader*, uint32_t) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT Start(HWAVEIN) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT Reset(HWAVEIN) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT Close(HWAVEIN) override { return MMSYSERR_INVALHANDLE; }
  // Always succeeds: every code other than the invalid handle gets the text about the missing
  // recording device.
  MMRESULT GetErrorText(MMRESULT code, char* text, uint32_t size) override {
    const char* t = "no recording device is installed";
    if (code == MMSYSERR_INVALHANDLE) t = "the device handle is invalid";
    CopyText(t, text, size);
    return MMSYSERR_NOERROR;
  }
};

class NoWaveOut final : public WaveOutDevice {
 public:
  uint32_t GetNumDevs() override { return 0; }
  MMRESULT SetVolume(uint32_t, uint32_t) override { return MMSYSERR_BADDEVICEID; }
  MMRESULT GetVolume(uint32_t, uint32_t*) override { return MMSYSERR_BADDEVICEID; }
  MMRESULT GetDevCaps(uint32_t, WaveOutCaps*) override { return MMSYSERR_BADDEVICEID; }
};

class NoPlayer final : public SoundPlayer {
 public:
  // A null image leaves nothing to play and counts as success; a real image is reported as not
  // played.
  bool PlaySound(const void* image, uint32_t) override { return image == nullptr; }
};

class NoMixer final : public MixerDevice {
 public:
  MMRESULT GetLineInfo(uint32_t, MixerLine*) override { return MMSYSERR_BADDEVICEID; }
  MMRESULT GetLineControl(uint32_t, uint32_t, uint32_t, MixerControl*) override {
    return MMSYSERR_BADDEVICEID;
  }
  MMRESULT GetControlDetails(uint32_t, uint32_t, uint32_t, uint32_t*) override {
    return MMSYSERR_BADDEVICEID;
  }
  MMRESULT SetControlDetails(uint32_t, uint32_t, uint32_t, const uint32_t*) override {
    return MMSYSERR_BADDEVICEID;
  }
};

// Guarantees that no pointer in the result is null, so users of CurrentServices can dereference
// its members unchecked.
Services Normalised(const Services& s) {
  Services out = s;
  if (out.waveIn == nullptr) out.waveIn = &NullWaveIn();
  if (out.waveOut == nullptr) out.waveOut = &NullWaveOut();
  if (out.player == nullptr) out.player = &NullPlayer();
  if (out.mixer == nullptr) out.mixer = &NullMixer();
  return out;
}

Services& Current() {
  // Built on first use, so the null devices are in place before anything has been installed.
  static Services current = Normalised(Services{});
  return current;
}

}  // namespace

WaveInDevice& NullWaveIn() {
  static NoWaveIn device;
  return device;
}
WaveOutDevice& NullWaveOut() {
  static NoWaveOut device;
  return device;
}
SoundPlayer& NullPlayer() {
  static NoPlayer player;
  return player;
}
MixerDevice& NullMixer() {
  static NoMixer mixer;
  return mixer;
}

// The reference is to the one shared object, which InstallServices overwrites in place. A held
// reference therefore shows the new set, while a device pointer copied from it still names the old
// device.
Services& CurrentServices() {
  return Current();
}

// The returned set has no null members either, so installing it again restores exactly what was
// there. The assignment takes no lock, so no other thread may be reading the set meanwhile.
Services InstallServices(const Services& s) {
  Services previous = Current();
  Current() = Normalised(s);
  return previous;
}

namespace {

// Scopes nest on the user-interface thread; users are counted per depth.
// Deeper nesting than this is counted at the deepest level.
constexpr int kMaxDepth = 15;
std::atomic<int> scopeDepth{0};
std::array<std::atomic<int>, kMaxDepth + 1> usersAtDepth{};

// Depth 3 uses slot 3, while depth 20 shares slot 15 with all others from 15 up.
int Clamped(int depth) {
  return depth < kMaxDepth ? depth : kMaxDepth;
}

}  // namespace

// The outermost scope gets depth 1; slot 0 is for users made outside any scope.
ScopedServices::ScopedServices(const Services& s)
    : previous_(InstallServices(s)), depth_(scopeDepth.fetch_add(1) + 1) {}

ScopedServices::~ScopedServices() {
#ifndef NDEBUG
  // Checked before the services are swapped back, and only for this scope's own slot. With NDEBUG
  // defined the check is left out.
  const int users = usersAtDepth[static_cast<size_t>(Clamped(depth_))].load();
  if (users != 0) {
    std::fprintf(stderr,
                 "zintra: the installed device services are removed while %d object(s) made "
                 "with them still live; destroy those first\n",
                 users);
    std::abort();
  }
#endif
  scopeDepth.fetch_sub(1);
  // Restores the set saved at construction, so nested scopes must end in the reverse order of
  // their creation.
  InstallServices(previous_);
}

// The slot is remembered, so the destructor lowers the same count even if the scope depth has
// changed since.
ServicesUser::ServicesUser() : depth_(Clamped(scopeDepth.load())) {
  usersAtDepth[static_cast<size_t>(depth_)].fetch_add(1);
}

// A copy is a user in its own right, counted at the depth current when it is made rather than at
// the source's.
ServicesUser::ServicesUser(const ServicesUser&) : ServicesUser() {}

ServicesUser::~ServicesUser() {
  usersAtDepth[static_cast<size_t>(depth_)].fetch_sub(1);
}

// Counts the users at the current depth, not those of outer scopes.
int ServicesUsers() {
  return usersAtDepth[static_cast<size_t>(Clamped(scopeDepth.load()))].load();
}

}  // namespace platform
