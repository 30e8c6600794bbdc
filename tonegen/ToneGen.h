#pragma once
// TToneGen: the tone component. Describes a tone, builds it into an in-memory
// WAV image and plays it through the platform's sound player; the output level
// is set on the wave output device as a left/right volume pair.
//
// The meter uses only Frequency, LeftVolume, RightVolume, Play, Stop and the
// main window's stored settings (TToneGenSettings::MainWindow()); the rest is
// the component's own, for the tone command (tools/) and for other programs.
//
// The sound player and the wave output device are looked up in
// platform::CurrentServices() at every call, so the backend must be installed
// before the first component is created and stay installed until the last one
// is destroyed (the last destructor gives the device back the volume the first
// constructor found). Used from the user-interface thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Services.h"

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
  static constexpr int kAMLevels = 8;
  static constexpr int kHeaderBytes = 44;
  static constexpr int kSlackBytes = 32;
  static constexpr std::size_t kAMDataBytes = 100;
  using WaveHeaderBytes = std::array<uint8_t, kHeaderBytes>;
  using AMDataBlock = std::array<uint8_t, kAMDataBytes>;

  TToneGen();
  // Created loaded from stored settings: each stored property goes through its
  // setter in property order while the component is loading, then AMArrayData.
  explicit TToneGen(const TToneGenSettings& stored);
  ~TToneGen();
  TToneGen(const TToneGen&) = delete;
  TToneGen& operator=(const TToneGen&) = delete;

  // --- Published properties, in property order ---------------------------
  int16_t Frequency() const;
  void SetFrequency(int16_t value);  // Hz, clamped to 20..20000
  int16_t Duration() const { return FDuration; }
  void SetDuration(int16_t value);  // ms, clamped to 10..32767
  TTGWave Waveform() const { return FWaveform; }
  void SetWaveform(TTGWave value);
  int16_t Attack() const { return FAttack; }  // envelope shares, percent
  void SetAttack(int16_t value);
  int16_t Hold() const { return FHold; }
  void SetHold(int16_t value);
  int16_t Decay() const { return FDecay; }
  void SetDecay(int16_t value);
  int16_t Sustain() const { return FSustain; }  // percent of full level
  void SetSustain(int16_t value);
  int16_t Release() const { return FRelease; }
  void SetRelease(int16_t value);
  bool Async() const { return FAsync != 0; }
  void SetAsync(bool value) { FAsync = value ? kTrue : 0; }
  bool Loop() const { return FLoop != 0; }
  void SetLoop(bool value) { FLoop = value ? kTrue : 0; }
  TTGResolution Resolution() const { return FResolution; }
  void SetResolution(TTGResolution value);
  TTGQuality Quality() const { return FQuality; }
  void SetQuality(TTGQuality value);
  int16_t LeftVolume() const;
  void SetLeftVolume(int16_t value);  // percent, clamped to 0..100
  int16_t RightVolume() const;
  void SetRightVolume(int16_t value);
  bool Stereo() const { return FStereo != 0; }
  void SetStereo(bool value);
  TTGAMLevel AMLevel() const { return FAMLevel; }
  void SetAMLevel(TTGAMLevel value);  // selects a level and loads the three mirrors from it
  int16_t AMAmplitude() const { return FAMAmplitude; }
  void SetAMAmplitude(int16_t value);  // percent, clamped to 0..100
  TTGWave AMWaveform() const { return FAMWaveform; }
  void SetAMWaveform(TTGWave value);
  float AMFrequency() const { return FAMFrequency; }
  void SetAMFrequency(float value);
  bool AMUseMultiplier() const { return FAMUseMultiplier != 0; }
  void SetAMUseMultiplier(bool value);

  // --- Published methods ---------------------------------------------------
  // Builds without envelope when the image is out of date, then plays it.
  void Play();
  // Builds with envelope when the image or its envelope is out of date, then plays it.
  void PlayADSR();
  void Stop();
  // Plays `samples`, one period of a 16-bit mono signal at `rate` Hz, looped
  // without a gap until Stop or the next Play (a multitone on the lines of the
  // capture's transform). The component's own tone, its image and settings
  // stay as they are. False (nothing plays) for an empty or oversized period.
  bool PlayLoop(std::span<const int16_t> samples, uint32_t rate);
  // Writes the volume pair to the device; how a level change reaches it while a tone plays.
  void PresetVolume();
  bool Prepare();      // volume, then an unconditional build without envelope
  bool PrepareADSR();  // volume, then an unconditional build with envelope
  void ResetAM();
  // Writes one level of the AM table unchecked; the mirrored properties keep their values.
  void SetAMParameter(TTGAMLevel level, int16_t amplitude, float frequency, TTGWave waveform);
  // The image (header, data, slack), owned by the component; null when there is none.
  const uint8_t* GetDataBuffer() const { return Image.get(); }
  // Writes all ImageSize() bytes to `fileName`, replacing any existing file
  // in one step (platform/SafeFile.h): an existing file stays as it was when
  // the export fails. False when there is no image or the file cannot be
  // created, written completely or closed.
  bool ExportFile(const char* fileName) const;
  // ExportFile with the kind of a failure: the new file could not be begun,
  // or not written completely; `reason` (when given) gets the system's words.
  enum class ExportResult { kWritten, kNoImage, kNotCreated, kIncomplete };
  ExportResult ExportFileResult(const char* fileName, std::string* reason = nullptr) const;
  // Tunes the main tone by note name; returns the frequency, or 0 for an invalid note.
  int32_t SetNote(std::string_view note);
  // Tunes one AM level by note name; returns the stored frequency value, or 0.
  float SetAMNote(TTGAMLevel level, std::string_view note);

  // --- State exposed for callers and tests ----------------------------------
  int32_t ImageSize() const { return FImageSize; }
  bool NeedsRebuild() const { return FNeedsRebuild != 0; }
  bool EnvelopeStale() const { return FEnvelopeStale != 0; }
  bool EnvelopeApplied() const { return FEnvelopeApplied != 0; }
  bool Stopped() const { return FStopped != 0; }
  int32_t Octave() const { return FOctave; }
  uint32_t DeviceId() const { return FDeviceId; }
  // The AM level table (levels outside tgAMLevel1..tgAMLevel8 read as 0).
  int16_t AMAmplitudes(TTGAMLevel level) const;
  TTGWave AMWaveforms(TTGAMLevel level) const;
  float AMFrequencies(TTGAMLevel level) const;
  int32_t AMOctaves(TTGAMLevel level) const;

  static int32_t InstanceCount() { return FInstanceCount; }
  static uint32_t SavedVolume() { return FSavedVolume; }

  // Builds a new image for the current settings; false when it cannot be allocated.
  bool BuildImage(bool withEnvelope);
  // The stored "AMArrayData" block: the whole AM level table, byte-exact.
  AMDataBlock WriteAMData() const;
  // Reads a stored block into the AM level table (not into the mirrored
  // properties). Records beyond the eighth level, or beyond the block, are
  // ignored; a negative last level index leaves the table unchanged.
  void ReadAMData(std::span<const uint8_t> block);
  // The 44-byte RIFF/WAVE header of a PCM image with `dataBytes` bytes of samples.
  static WaveHeaderBytes BuildWaveHeader(bool stereo, TTGResolution resolution, TTGQuality quality,
                                         int32_t dataBytes);
  // Frequency in Hz of a note name, or 0 when it is invalid or outside
  // 20..20000 Hz. An accepted note leaves the octave it ended in in `octave`;
  // a rejected one (invalid, or outside the range) leaves `octave` alone.
  static int32_t ParseNote(std::string_view text, int32_t& octave);
  // The volume pair (left low 16 bits) for two percentages.
  static uint32_t VolumePair(int16_t left, int16_t right);

 private:
  // The component's booleans are 32 bits wide; true is all bits set and any
  // non-zero value counts as true.
  using Bool32 = int32_t;
  static constexpr Bool32 kTrue = -1;

  static int16_t CheckRange(int16_t min, int16_t max, int16_t value);
  static int16_t CheckPercent(int16_t value) { return CheckRange(0, 100, value); }
  static bool ValidLevel(TTGAMLevel level) { return level < kAMLevels; }

  void ApplyVolume();
  uint32_t ReadDeviceVolume();
  void StartPlayback();
  void ApplyEnvelope(uint8_t* data, int64_t dataBytes, bool stereo);

  Bool32 FNeedsRebuild = kTrue;
  Bool32 FEnvelopeStale = kTrue;
  Bool32 FEnvelopeApplied = kTrue;
  Bool32 FStopped = kTrue;
  std::unique_ptr<uint8_t[]> Image;
  int32_t FImageSize = 0;
  // The image PlayLoop plays; replaced only after the player has let go of it.
  std::unique_ptr<uint8_t[]> LoopImage;
  int16_t FFrequency = 440;
  int16_t FDuration = 100;
  TTGWave FWaveform = tgSine;
  int16_t FAttack = 10;
  int16_t FHold = 5;
  int16_t FDecay = 20;
  int16_t FSustain = 50;
  int16_t FRelease = 30;
  Bool32 FAsync = kTrue;
  Bool32 FLoop = 0;
  TTGResolution FResolution = tg16Bit;
  TTGQuality FQuality = tgHiQ;
  int16_t FLeftVolume = 100;
  int16_t FRightVolume = 100;
  uint32_t FDeviceId = 0;
  Bool32 FStereo = 0;
  int16_t FAMAmplitude = 0;
  TTGWave FAMWaveform = tgSine;
  float FAMFrequency = 0.5f;
  Bool32 FAMUseMultiplier = kTrue;
  int32_t FOctave = 4;
  TTGAMLevel FAMLevel = tgAMLevel1;
  std::array<int16_t, kAMLevels> FAMAmplitudes{};
  std::array<TTGWave, kAMLevels> FAMWaveforms{};
  std::array<float, kAMLevels> FAMFrequencies{};
  std::array<int32_t, kAMLevels> FAMOctaves{};

  // True while stored settings are being applied: volume writes then reach the device at once.
  bool Loading = false;
  // The tone plays through the installed services and the found volume goes
  // back through them at the end: they must outlive the component.
  platform::ServicesUser servicesUser_;

  static int32_t FInstanceCount;
  static uint32_t FSavedVolume;
};
