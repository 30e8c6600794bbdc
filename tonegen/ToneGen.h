#pragma once
// TToneGen: the tone component. Describes a tone, builds it into an in-memory
// WAV image and plays it through the platform's sound player; the output level
// is set on the wave output device as a left/right volume pair.
//
// CONTRACT (used by engine/ and app/; keep these declarations as they are):
//   TToneGen(), TToneGen(const TToneGenSettings&), ~TToneGen()
//   Frequency()/SetFrequency(int16_t), LeftVolume()/SetLeftVolume(int16_t),
//   RightVolume()/SetRightVolume(int16_t), Play(), Stop(), PresetVolume(),
//   TToneGenSettings::MainWindow().
// The rest of the class is completed by its implementation.

#include <array>
#include <cstdint>
#include <optional>

enum TTGWave : uint8_t { tgSine, tgSquare, tgTriangle, tgSawtooth, tgNoise };
enum TTGResolution : uint8_t { tg16Bit, tg8Bit };
enum TTGQuality : uint8_t { tgHiQ, tgLoQ };
enum TTGAMLevel : uint8_t {
  tgAMLevel1,
  tgAMLevel2,
  tgAMLevel3,
  tgAMLevel4,
  tgAMLevel5,
  tgAMLevel6,
  tgAMLevel7,
  tgAMLevel8
};

// Stored settings of one component: the properties that differ from their
// defaults (in property order) and the 100-byte "AMArrayData" block.
struct TToneGenSettings {
  std::optional<int16_t> Frequency, Duration;
  std::optional<TTGWave> Waveform;
  std::optional<int16_t> Attack, Hold, Decay, Sustain, Release;
  std::optional<bool> Async, Loop;
  std::optional<TTGResolution> Resolution;
  std::optional<TTGQuality> Quality;
  std::optional<int16_t> LeftVolume, RightVolume;
  std::optional<bool> Stereo;
  std::optional<TTGAMLevel> AMLevel;
  std::optional<int16_t> AMAmplitude;
  std::optional<TTGWave> AMWaveform;
  std::optional<float> AMFrequency;
  std::optional<bool> AMUseMultiplier;
  std::optional<std::array<uint8_t, 100>> AMArrayData;

  // The main window's instance: a looping one-second 500 Hz sine.
  static TToneGenSettings MainWindow();
};

class TToneGen {
 public:
  TToneGen();
  // Created loaded from stored settings: each stored property goes through its
  // setter in property order while the component is loading, then AMArrayData.
  explicit TToneGen(const TToneGenSettings& stored);
  ~TToneGen();
  TToneGen(const TToneGen&) = delete;
  TToneGen& operator=(const TToneGen&) = delete;

  int16_t Frequency() const;
  void SetFrequency(int16_t value);
  int16_t LeftVolume() const;
  void SetLeftVolume(int16_t value);
  int16_t RightVolume() const;
  void SetRightVolume(int16_t value);

  void Play();
  void Stop();
  void PresetVolume();
};
