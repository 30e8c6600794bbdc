#pragma once
// The simulated card's mixer: the lines a typical sound card has, each with a
// mute switch and a volume as configured, and the effect of the speaker and
// wave-output lines on the simulated output signal, so that a mixer left in the
// wrong state shows up as a wrong reading.
//
// Lines follow the mixer service's rules: the first line of a component type is
// the one found; a mono line (one channel) has uniform controls, so a
// two-channel access of its volume fails and a one-channel access applies to
// the whole line; a stereo line's one-channel volume write sets both channels
// and its one-channel read gives the left value. A mute switch holds one 32-bit
// value, kept as written (any non-zero value is "muted"). Volumes are unsigned
// 32-bit values per channel; a write above 65535 is refused, but a line may be
// configured to hold larger raw values, as a misbehaving driver reports them.
//
// Output gain on channel c (0 left, 1 right), read from the audio thread:
//   speakers(c) x wave-out(c), each factor the line's volume / 65535 on that
//   channel (capped at 1; a mono line gives its one volume to both channels),
//   0 when the line is muted, 1 for a line without a volume control.
//   No speaker line at all: 0 (the card has no output to hear).
//   No wave-output line: factor 1, the player reaches the output directly
//   (as on cards whose PCM stream has no mixer source of its own).
//
// Thread-safe: the mixer calls come from the user-interface thread, OutputGain
// from the bench's audio thread; the gains are published lock-free.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bench/OutputGain.h"
#include "platform/Mixer.h"

namespace bench {

struct BenchMixerLine {
  // A standard type (0..15, 0x1000..0x100F): start-up saves and gives back
  // only those, though it mutes every type up to 8191.
  uint32_t componentType = 0;
  std::string name;
  uint32_t channels = 2;  // 1: mono, uniform controls
  bool hasMute = true;
  bool hasVolume = true;
  // Start values: the "user's" mixer state before the instrument runs.
  bool muted = false;
  uint32_t volumeLeft = 0xC000;
  uint32_t volumeRight = 0xC000;  // ignored on a mono line
};

struct BenchMixerConfig {
  std::vector<BenchMixerLine> lines;

  // Speakers, wave out, line in, microphone, CD, an auxiliary line with a volume
  // but no mute switch, and a mono PC-speaker line; start values that differ per
  // line and channel, so that any change is seen.
  static BenchMixerConfig Typical();

  // Edits for the start-up checks and the tests; each returns *this.
  BenchMixerConfig& Without(uint32_t componentType);
  BenchMixerConfig& Mono(uint32_t componentType);
  BenchMixerConfig& Start(uint32_t componentType, bool muted, uint32_t left, uint32_t right);
  // The line of that type (the first one); nullptr when there is none.
  BenchMixerLine* Find(uint32_t componentType);
};

// One line as it stands, for tests comparing the mixer before and after a run.
struct BenchLineState {
  uint32_t componentType = 0;
  std::string name;
  bool hasMute = false;
  bool muted = false;
  bool hasVolume = false;
  uint32_t volumeLeft = 0;
  uint32_t volumeRight = 0;  // equal to volumeLeft on a mono line
  bool operator==(const BenchLineState&) const = default;
};

class BenchMixer final : public platform::MixerDevice, public OutputGainSource {
 public:
  explicit BenchMixer(BenchMixerConfig config = BenchMixerConfig::Typical());

  platform::MMRESULT GetLineInfo(uint32_t mixerId, platform::MixerLine* line) override;
  platform::MMRESULT GetLineControl(uint32_t mixerId, uint32_t lineId, uint32_t controlType,
                                    platform::MixerControl* control) override;
  platform::MMRESULT GetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       uint32_t* values) override;
  platform::MMRESULT SetControlDetails(uint32_t mixerId, uint32_t controlId, uint32_t channels,
                                       const uint32_t* values) override;

  double OutputGain(int channel) const override;

  // Every line, in configuration order.
  std::vector<BenchLineState> Snapshot() const;
  // Number of successful control writes so far (to see that nothing was touched).
  uint64_t Writes() const;

 private:
  struct Line {
    BenchMixerLine config;
    uint32_t muteValue = 0;
    uint32_t volume[2] = {0, 0};
  };

  const Line* LineOfType(uint32_t componentType) const;  // lock held
  // The line and the kind of control (mute or volume) a details call names; lock held.
  platform::MMRESULT FindControlLocked(uint32_t mixerId, uint32_t controlId, const void* values,
                                       Line*& line, uint32_t& kind);
  void PublishGains();  // lock held

  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  uint64_t writes_ = 0;
  std::atomic<double> gain_[2];
};

}  // namespace bench
