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
// The PCMs to record from and play to: "default" first, then those alsa-lib
// lists (snd_device_name_hint, as "arecord -L" does) without its converters
// (the PCMs of type rate, speex, upmix and vdownmix that libasound2-plugins
// defines over another device) unless the user's own configuration
// (~/.asoundrc, $XDG_CONFIG_HOME/alsa/asoundrc) defines them; the bench
// device "zintrabench" also when only a hook loads it (which the hints miss).
std::vector<DeviceHint> ListDevices();

// A PCM device of a sound card, as "aplay -l" and "arecord -l" show them.
struct CardDevice {
  int card = 0;
  std::string id;    // the card's id: "PCH"
  std::string name;  // its name: "HDA Intel PCH"
  unsigned device = 0;
  std::string deviceId, deviceName;  // "ALC892 Analog"
  bool capture = false;
  bool playback = false;
};
// The cards' PCM devices, in the order of the cards and their devices.
std::vector<CardDevice> ListCards();
// Their list for people: "card 0: PCH [HDA Intel PCH], device 0: ALC892 Analog
// [ALC892 Analog]" and under it the directions and the name to give --device;
// "no sound cards" when there are none.
std::string CardListText(const std::vector<CardDevice>& cards);

// alsa-lib's own error lines on stderr: off unless `verbose`.
void SetAlsaErrorsShown(bool verbose);

}  // namespace alsa
