#pragma once
// What the PCMs of a device can do, asked of alsa-lib before the meter opens
// them; the device list; the mixer that belongs to a device; and alsa-lib's
// own error printing.

#include <string>
#include <vector>

namespace alsa {

struct PcmFacts {
  bool opens = false;
  std::string error;       // why it does not open (alsa-lib's text)
  unsigned channels = 0;   // 2 when it can run with 2 channels, else 1 when with 1, else 0
  bool rateExact = false;  // it runs at the asked rate without converting
  unsigned rateMin = 0, rateMax = 0;  // the rates it offers without converting
};

// Opens `pcm` for capture or playback (non-blocking), reads what it offers and closes it.
PcmFacts Probe(const std::string& pcm, bool capture, unsigned rate);

// The same device through alsa-lib's converting plugin: "hw:1,0" -> "plughw:1,0",
// another name N -> "plug:N" (quoted when needed); "" when `pcm` converts already
// (plughw, plug, default) or has characters that could change the configuration.
std::string PlugVariant(const std::string& pcm);

// "the card offers 48000" or "the card offers 8000 to 48000".
std::string OfferedRates(const PcmFacts& facts);

// The capture device to open for recording at 44100 frames per second:
// `pcm`, or its converting twin (PlugVariant) when `pcm` opens but cannot
// record at that rate and the twin opens; then `notice` says so in one line.
std::string ChooseCaptureDevice(const std::string& pcm, std::string& notice);

// The mixer (control device) that belongs to a PCM: the card's control device
// for hw and plughw devices; for a device defined by name (no arguments) the
// control device of the same name when the configuration defines one; the
// "default" control device for default, sysdefault, pulse, pipewire and jack
// and for devices with arguments; else "" (no mixer: a PCM defined in an
// asoundrc without a control, a Bluetooth or network sink, a file).
std::string MixerNameFor(const std::string& pcm);

struct DeviceHint {
  std::string name;
  std::string description;  // may span lines
  bool capture = false;
  bool playback = false;
};
// The PCMs alsa-lib lists (snd_device_name_hint), as "arecord -L" does.
std::vector<DeviceHint> ListDevices();

// alsa-lib's own error lines on stderr: off unless `verbose`.
void SetAlsaErrorsShown(bool verbose);

}  // namespace alsa
