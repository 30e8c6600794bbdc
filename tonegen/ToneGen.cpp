// The component model of TToneGen: properties, the AM level table with its
// mirrored properties, the stored AMArrayData block, life cycle, playback and
// the output-device volume.

#include "tonegen/ToneGen.h"

#include <cstring>

#include "platform/Files.h"
#include "platform/SafeFile.h"
#include "platform/Services.h"

// Holds a tone's settings, keeps the output device's volume in step with them, and hands finished
// WAV images to the sound player. Most setters only store a value and raise a flag: one for the
// tone itself, one for its envelope. Play and PlayADSR test those flags, call BuildImage if needed
// and then share StartPlayback, which stops the old sound, writes the volume and starts the new
// one. The player reads the image from the component's own memory, so a sound has to be stopped
// before its buffer is released. Instances share a count and a saved volume, through which the
// last destructor restores what the first constructor found.
int32_t TToneGen::FInstanceCount = 0;
uint32_t TToneGen::FSavedVolume = 0;

namespace {

// Writes byte by byte, so the stored layout does not depend on the byte order of the machine.
void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The AM table as ResetAM leaves it, in the stored block's layout.
TToneGen::AMDataBlock ResetAMBlock() {
  // Zero filling already gives amplitude 0 and waveform tgSine for the eight records, so the loop
  // has just the frequencies to write.
  TToneGen::AMDataBlock block{};
  // The block opens with the index of the last level, not with a count. Twelve-byte records
  // follow, and record 7 starts at 4 + 12 * 7 = 88 and ends exactly at byte 100.
  PutLE32(block.data(), 7);
  for (int i = 0; i < TToneGen::kAMLevels; ++i) {
    uint8_t* rec = block.data() + 4 + 12 * i;
    // Gives 0.5 for the first level, 1.0 for the second and so on up to 4.0, the same values as
    // ResetAM.
    const float f = static_cast<float>(i + 1) / 2.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    PutLE32(rec + 8, bits);
  }
  return block;
}

}  // namespace

// Fields not set here stay empty, and the loading constructor skips them, so the defaults hold:
// left volume 100, sustain 50, mono, 16 bit.
TToneGenSettings TToneGenSettings::MainWindow() {
  TToneGenSettings s;
  s.Frequency = 500;
  s.Duration = 1000;
  s.Attack = 0;
  s.Hold = 100;
  s.Decay = 0;
  s.Release = 0;
  s.Loop = true;
  s.RightVolume = 50;
  s.AMAmplitude = 0;
  s.AMWaveform = tgSine;
  s.AMFrequency = 0.5f;
  s.AMArrayData = ResetAMBlock();
  return s;
}

// --- Life cycle ------------------------------------------------------------

TToneGen::TToneGen() {
  // The property defaults are the member initialisers: plain stores, no setters.
  ResetAM();
  // ResetAM fills the table but not the three mirrors, so they are copied here from the selected
  // level.
  FAMFrequency = FAMFrequencies[FAMLevel];
  FAMWaveform = FAMWaveforms[FAMLevel];
  FAMAmplitude = FAMAmplitudes[FAMLevel];
  FAMOctaves.fill(FOctave);
  FDeviceId = 0;
  if (FInstanceCount == 0) {
    // The first instance remembers the device's volume so that the last one
    // can give it back, then sets its own (full on both channels).
    FSavedVolume = ReadDeviceVolume();
    ApplyVolume();
  }
  ++FInstanceCount;
}

// Delegating first means the defaults, the saved volume and the instance count are in place before
// a stored value is applied. AMLevel has to precede the other AM properties, because their setters
// write into the slot of the selected level. AMArrayData comes last and overwrites table entries,
// while the mirrors keep what the setters gave them.
TToneGen::TToneGen(const TToneGenSettings& stored) : TToneGen() {
  Loading = true;
  if (stored.Frequency) SetFrequency(*stored.Frequency);
  if (stored.Duration) SetDuration(*stored.Duration);
  if (stored.Waveform) SetWaveform(*stored.Waveform);
  if (stored.Attack) SetAttack(*stored.Attack);
  if (stored.Hold) SetHold(*stored.Hold);
  if (stored.Decay) SetDecay(*stored.Decay);
  if (stored.Sustain) SetSustain(*stored.Sustain);
  if (stored.Release) SetRelease(*stored.Release);
  if (stored.Async) SetAsync(*stored.Async);
  if (stored.Loop) SetLoop(*stored.Loop);
  if (stored.Resolution) SetResolution(*stored.Resolution);
  if (stored.Quality) SetQuality(*stored.Quality);
  if (stored.LeftVolume) SetLeftVolume(*stored.LeftVolume);
  if (stored.RightVolume) SetRightVolume(*stored.RightVolume);
  if (stored.Stereo) SetStereo(*stored.Stereo);
  if (stored.AMLevel) SetAMLevel(*stored.AMLevel);
  if (stored.AMAmplitude) SetAMAmplitude(*stored.AMAmplitude);
  if (stored.AMWaveform) SetAMWaveform(*stored.AMWaveform);
  if (stored.AMFrequency) SetAMFrequency(*stored.AMFrequency);
  if (stored.AMUseMultiplier) SetAMUseMultiplier(*stored.AMUseMultiplier);
  if (stored.AMArrayData) ReadAMData(*stored.AMArrayData);
  Loading = false;
}

TToneGen::~TToneGen() {
  // Stopping comes first because the player may still be reading from Image or LoopImage.
  Stop();
  Image.reset();
  FImageSize = 0;
  --FInstanceCount;
  if (FInstanceCount == 0) platform::CurrentServices().waveOut->SetVolume(FDeviceId, FSavedVolume);
}

// --- Properties --------------------------------------------------------------

int16_t TToneGen::CheckRange(int16_t min, int16_t max, int16_t value) {
  // With limits 20 and 20000, 15 becomes 20, 30000 becomes 20000 and 440 passes unchanged.
  if (min <= value && value <= max) return value;
  return value > max ? max : min;
}

int16_t TToneGen::Frequency() const {
  return FFrequency;
}

void TToneGen::SetFrequency(int16_t value) {
  FFrequency = CheckRange(20, 20000, value);
  FNeedsRebuild = kTrue;
}

void TToneGen::SetDuration(int16_t value) {
  FDuration = CheckRange(10, 32767, value);
  FNeedsRebuild = kTrue;
}

void TToneGen::SetWaveform(TTGWave value) {
  FWaveform = value;
  FNeedsRebuild = kTrue;
}

void TToneGen::SetAttack(int16_t value) {
  FAttack = CheckPercent(value);
  // Raises the envelope flag alone: PlayADSR rebuilds for it, while Play does not look at it and
  // can reuse a plain image.
  FEnvelopeStale = kTrue;
}

void TToneGen::SetHold(int16_t value) {
  FHold = CheckPercent(value);
  FEnvelopeStale = kTrue;
}

void TToneGen::SetDecay(int16_t value) {
  FDecay = CheckPercent(value);
  FEnvelopeStale = kTrue;
}

void TToneGen::SetSustain(int16_t value) {
  FSustain = CheckPercent(value);
  FEnvelopeStale = kTrue;
}

void TToneGen::SetRelease(int16_t value) {
  FRelease = CheckPercent(value);
  FEnvelopeStale = kTrue;
}

void TToneGen::SetResolution(TTGResolution value) {
  FResolution = value;
  FNeedsRebuild = kTrue;
}

void TToneGen::SetQuality(TTGQuality value) {
  FQuality = value;
  FNeedsRebuild = kTrue;
}

int16_t TToneGen::LeftVolume() const {
  return FLeftVolume;
}

// While a tone plays a volume write is only stored: the measuring loop sets
// the level first and then hands it over with PresetVolume in one step.
void TToneGen::SetLeftVolume(int16_t value) {
  // No rebuild flag is raised, since the level goes to the device through ApplyVolume.
  FLeftVolume = CheckPercent(value);
  if (Loading || FStopped != 0) ApplyVolume();
}

int16_t TToneGen::RightVolume() const {
  return FRightVolume;
}

void TToneGen::SetRightVolume(int16_t value) {
  FRightVolume = CheckPercent(value);
  if (Loading || FStopped != 0) ApplyVolume();
}

void TToneGen::SetStereo(bool value) {
  FStereo = value ? kTrue : 0;
  FNeedsRebuild = kTrue;
}

void TToneGen::SetAMLevel(TTGAMLevel value) {
  if (!ValidLevel(value)) return;  // there are eight levels; anything else names none
  // The level must change before the setters run, as they write both the mirror and the table slot
  // of FAMLevel. Selecting a level therefore writes its values back to itself, with the amplitude
  // clamped: 150 stored through SetAMParameter becomes 100 here.
  FAMLevel = value;
  SetAMAmplitude(FAMAmplitudes[value]);
  SetAMWaveform(FAMWaveforms[value]);
  SetAMFrequency(FAMFrequencies[value]);
}

void TToneGen::SetAMAmplitude(int16_t value) {
  FAMAmplitude = CheckPercent(value);
  FAMAmplitudes[FAMLevel] = FAMAmplitude;
  FNeedsRebuild = kTrue;
}

void TToneGen::SetAMWaveform(TTGWave value) {
  FAMWaveform = value;
  FAMWaveforms[FAMLevel] = value;
  FNeedsRebuild = kTrue;
}

void TToneGen::SetAMFrequency(float value) {
  FAMFrequency = value;
  FAMFrequencies[FAMLevel] = value;
  FNeedsRebuild = kTrue;
}

void TToneGen::SetAMUseMultiplier(bool value) {
  // Stored AM frequencies are not converted; the same numbers are just read as multipliers or as
  // plain frequencies.
  FAMUseMultiplier = value ? kTrue : 0;
  FNeedsRebuild = kTrue;
}

// --- The AM level table ------------------------------------------------------

void TToneGen::ResetAM() {
  // The mirrors and the note octaves are left alone. Call SetAMLevel afterwards to bring the
  // mirrors back in line with the table.
  for (int i = 0; i < kAMLevels; ++i) {
    FAMAmplitudes[i] = 0;
    FAMWaveforms[i] = tgSine;
    FAMFrequencies[i] = static_cast<float>(i + 1) / 2.0f;
  }
  FNeedsRebuild = kTrue;
}

void TToneGen::SetAMParameter(TTGAMLevel level, int16_t amplitude, float frequency,
                              TTGWave waveform) {
  if (!ValidLevel(level)) return;
  FAMAmplitudes[level] = amplitude;
  FAMFrequencies[level] = frequency;
  FAMWaveforms[level] = waveform;
  FNeedsRebuild = kTrue;
}

int16_t TToneGen::AMAmplitudes(TTGAMLevel level) const {
  return ValidLevel(level) ? FAMAmplitudes[level] : 0;
}
TTGWave TToneGen::AMWaveforms(TTGAMLevel level) const {
  return ValidLevel(level) ? FAMWaveforms[level] : tgSine;
}
float TToneGen::AMFrequencies(TTGAMLevel level) const {
  return ValidLevel(level) ? FAMFrequencies[level] : 0.0f;
}
int32_t TToneGen::AMOctaves(TTGAMLevel level) const {
  return ValidLevel(level) ? FAMOctaves[level] : 0;
}

TToneGen::AMDataBlock TToneGen::WriteAMData() const {
  AMDataBlock block{};
  PutLE32(block.data(), kAMLevels - 1);
  for (int i = 0; i < kAMLevels; ++i) {
    uint8_t* rec = block.data() + 4 + 12 * i;
    // The amplitude is sign-extended to fill its four bytes, and ReadAMData gets it back from the
    // low 16 bits.
    PutLE32(rec, static_cast<uint32_t>(static_cast<int32_t>(FAMAmplitudes[i])));
    PutLE32(rec + 4, static_cast<uint32_t>(FAMWaveforms[i]));
    uint32_t bits;
    std::memcpy(&bits, &FAMFrequencies[i], sizeof bits);
    PutLE32(rec + 8, bits);
  }
  return block;
}

void TToneGen::ReadAMData(std::span<const uint8_t> block) {
  if (block.size() < 4) return;
  const auto last = static_cast<int32_t>(GetLE32(block.data()));
  if (last < 0) return;
  for (int64_t i = 0; i <= last && i < kAMLevels; ++i) {
    const std::size_t at = 4 + 12 * static_cast<std::size_t>(i);
    // A short block is read as far as its whole records go. With 40 bytes, records at 4, 16 and 28
    // fit, the one at 40 does not, and levels four to eight keep their values.
    if (at + 12 > block.size()) break;
    const uint8_t* rec = block.data() + at;
    FAMAmplitudes[i] = static_cast<int16_t>(GetLE32(rec) & 0xFFFFu);
    FAMWaveforms[i] = static_cast<TTGWave>(rec[4]);
    const uint32_t bits = GetLE32(rec + 8);
    std::memcpy(&FAMFrequencies[i], &bits, sizeof bits);
  }
}

// --- Playback and device volume ----------------------------------------------

uint32_t TToneGen::VolumePair(int16_t left, int16_t right) {
  // Multiplying before dividing keeps the integer result from collapsing to zero: 50 percent gives
  // 3276750 / 100 = 32767. Arguments must lie in 0..100 so that each half fits 16 bits; 100 left
  // and 50 right give 0x7FFFFFFF.
  const auto l = static_cast<uint32_t>(left) * 65535u / 100u;
  const auto r = static_cast<uint32_t>(right) * 65535u / 100u;
  return l + r * 65536u;
}

void TToneGen::ApplyVolume() {
  // A device without volume control simply keeps its level.
  (void)platform::CurrentServices().waveOut->SetVolume(FDeviceId,
                                                       VolumePair(FLeftVolume, FRightVolume));
}

uint32_t TToneGen::ReadDeviceVolume() {
  platform::WaveOutDevice& out = *platform::CurrentServices().waveOut;
  platform::WaveOutCaps caps{};
  // If the capabilities cannot be read they count as empty, so the device is treated as having a
  // single volume control.
  if (out.GetDevCaps(FDeviceId, &caps) != platform::MMSYSERR_NOERROR) caps = {};
  uint32_t volume = 0;
  if (out.GetVolume(FDeviceId, &volume) != platform::MMSYSERR_NOERROR) volume = 0;
  // A device with one volume control reports it in the low half; copy it to
  // the high half so that writing the pair back sets both channels to it.
  if ((caps.dwSupport & platform::WAVECAPS_LRVOLUME) == 0)
    volume = (volume & 0xFFFFu) | (volume << 16);
  return volume;
}

void TToneGen::StartPlayback() {
  Stop();
  ApplyVolume();
  uint32_t flags = platform::SND_MEMORY;
  // Looping implies asynchronous playback whatever FAsync says, because the player accepts
  // SND_LOOP only together with SND_ASYNC.
  if (FLoop != 0)
    flags |= platform::SND_ASYNC | platform::SND_LOOP;
  else if (FAsync != 0)
    flags |= platform::SND_ASYNC;
  // Without an image, for instance after a failed first build, the old sound has been stopped and
  // nothing new starts.
  if (Image) (void)platform::CurrentServices().player->PlaySound(Image.get(), flags);
}

void TToneGen::Play() {
  // An image that carries the envelope cannot serve as the plain tone, so it is rebuilt even when
  // no setting has changed.
  if (FNeedsRebuild != 0 || FEnvelopeApplied != 0) BuildImage(false);
  FStopped = 0;
  StartPlayback();
  // This has to follow StartPlayback, whose call to Stop sets the flag to true. A synchronous tone
  // has finished by the time the call returns; an asynchronous or looping one counts as playing
  // until Stop, which keeps volume writes away from the device meanwhile.
  FStopped = (FAsync == 0 && FLoop == 0) ? kTrue : 0;
}

void TToneGen::PlayADSR() {
  if (FNeedsRebuild != 0 || FEnvelopeStale != 0) BuildImage(true);
  FStopped = 0;
  StartPlayback();
  FStopped = (FAsync == 0 && FLoop == 0) ? kTrue : 0;
}

void TToneGen::Stop() {
  (void)platform::CurrentServices().player->PlaySound(nullptr, 0);
  FStopped = kTrue;
}

bool TToneGen::PlayLoop(std::span<const int16_t> samples, uint32_t rate) {
  Stop();  // the player lets go of the old loop before it is replaced
  // At two bytes a frame this allows 32 MiB of samples, well within the int32_t used for the data
  // size. A refused period still leaves silence, because Stop has already run.
  constexpr size_t kMaxFrames = size_t{1} << 24;
  if (samples.empty() || samples.size() > kMaxFrames || rate == 0) return false;
  const auto dataBytes = static_cast<int32_t>(samples.size() * 2);
  WaveHeaderBytes header = BuildWaveHeader(false, tg16Bit, tgLoQ, dataBytes);
  // The rate and the byte rate, 24 and 28 bytes into the header.
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) header[at + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  put32(24, rate);
  // Mono 16-bit frames take two bytes, so a rate of 48000 needs a byte rate of 96000. Both fields
  // replace what BuildWaveHeader derived from the quality setting.
  put32(28, rate * 2);
  // The buffer is a member because asynchronous playback goes on reading it after this method
  // returns.
  LoopImage = std::make_unique<uint8_t[]>(kHeaderBytes + static_cast<size_t>(dataBytes));
  std::memcpy(LoopImage.get(), header.data(), kHeaderBytes);
  uint8_t* data = LoopImage.get() + kHeaderBytes;
  for (size_t i = 0; i < samples.size(); ++i) {
    // Going through uint16_t gives the two's complement bits: -2 becomes 0xFFFE and is stored as
    // FE, FF.
    const auto v = static_cast<uint16_t>(samples[i]);
    data[2 * i] = static_cast<uint8_t>(v & 0xFF);
    data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  ApplyVolume();
  FStopped = 0;
  return platform::CurrentServices().player->PlaySound(
      LoopImage.get(), platform::SND_MEMORY | platform::SND_ASYNC | platform::SND_LOOP);
}

void TToneGen::PresetVolume() {
  // Skips the FStopped test of the volume setters, so stored levels take effect in the middle of a
  // tone.
  ApplyVolume();
}

bool TToneGen::Prepare() {
  ApplyVolume();
  return BuildImage(false);
}

bool TToneGen::PrepareADSR() {
  ApplyVolume();
  return BuildImage(true);
}

bool TToneGen::ExportFile(const char* fileName) const {
  return ExportFileResult(fileName) == ExportResult::kWritten;
}

TToneGen::ExportResult TToneGen::ExportFileResult(const char* fileName, std::string* reason) const {
  if (!Image) return ExportResult::kNoImage;
  // Neither this return nor the one for a missing image touches `reason`; it is filled only when
  // the file operations fail.
  if (fileName == nullptr) return ExportResult::kNotCreated;
  platform::safefile::Replacement file;
  std::string error;
  if (!file.Begin(platform::files::PathOf(fileName), {}, error)) {
    if (reason != nullptr) *reason = file.reason();
    return ExportResult::kNotCreated;
  }
  // A file that ends early is no WAV file: every byte must reach it, and a
  // failed close (data lost on the way to the disk) counts as a failed export.
  if (!file.Write(Image.get(), static_cast<std::size_t>(FImageSize), error) ||
      !file.Commit(error)) {
    if (reason != nullptr) *reason = file.reason();
    return ExportResult::kIncomplete;
  }
  return ExportResult::kWritten;
}
