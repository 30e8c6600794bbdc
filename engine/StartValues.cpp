/*
 * Fills structures the caller owns with a meter's starting values and starts the measuring tone;
 * nothing is kept here between calls.
 */
#include "engine/StartValues.h"

#include "engine/Texts.h"

namespace startvalues {

void SetCreation(TMeasurementState& s) {
  s.VersionText = texts::kVersion;
  s.VersionDate = texts::kVersionDate;
  s.Calibrated = 0;
  s.DiagnosticsShown = 0;
  s.FixedLevel = 0;
  s.DisplayCycle = 0;
  s.Mode = 'C';
  s.LowFrequency = 980;
  s.HighFrequency = 11025;
  s.ShortInductance = 0;
  s.OpenCapacitance = 0;
  s.OpenResistance = 0;
  s.ShortResistance = 0;
  s.SampleRate = 44100;
  s.BufferBytes = 65536;
  // A stereo 16-bit frame takes 4 bytes, so this is the rate over the frames in a buffer: 4 ×
  // 44100 / 65536 ≈ 2.69 Hz. Both fields must be set before it.
  s.BinWidth = 4.0 * s.SampleRate / s.BufferBytes;
  s.ResultShown = 0;
  s.SoundcardOk = 0;
}

void SetCaptureFormat(platform::WaveFormatEx& f, int32_t sampleRate) {
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = static_cast<uint32_t>(sampleRate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<uint16_t>(f.nChannels * f.wBitsPerSample / 8);
  // Uses the fields set above: 2 bytes × 44100 × 2 channels = 176400 bytes per second.
  f.nAvgBytesPerSec = f.wBitsPerSample / 8u * f.nSamplesPerSec * f.nChannels;
}

void SetMeasuringStart(TMeasurementState& s) {
  s.SkipBuffers = kSettlingBuffers;
  s.SampleCounter = kSampleCounterMeasuring;
  s.AdjustingLevel = 0;
}

void PlayMeasuringTone(TToneGen& tone, int32_t frequency) {
  tone.SetFrequency(static_cast<int16_t>(frequency));
  tone.SetLeftVolume(kMeasuringVolume);
  tone.SetRightVolume(0);
  tone.Play();
}

}  // namespace startvalues
