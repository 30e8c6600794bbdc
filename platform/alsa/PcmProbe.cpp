/*
 * Asks alsa-lib what a PCM can do and derives device choices and lists from the answers. Probe is
 * the base: ChooseCaptureDevice runs it on the given name and, when the rate does not fit, on the
 * name PlugVariant builds. ListDevices goes through names from the configuration, while ListCards
 * goes through the hardware card by card. Name lookups read alsa-lib's global snd_config tree, so
 * snd_config_update has to run before them.
 */
#include "platform/alsa/PcmProbe.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>

#include "platform/alsa/AlsaMixer.h"

namespace alsa {
namespace {

void Silent(const char*, int, const char*, int, const char*, ...) {}

// Compares against ASCII ranges, so the locale has no say. Characters with a meaning in ALSA names
// and configuration text, such as ':', ',' or '{', are refused, and so is an empty name.
bool PlainName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The hint string is allocated by alsa-lib and belongs to the caller, so it is copied and freed
// here. A missing field becomes "", which ListDevices reads as "both directions" for IOID.
std::string Field(void* hint, const char* id) {
  char* v = snd_device_name_get_hint(hint, id);
  if (v == nullptr) return {};
  std::string s = v;
  std::free(v);
  return s;
}

}  // namespace

// A failed open leaves only `error` set. If the PCM opens but its parameters cannot be read,
// `opens` stays true with zero channels and rates, which OfferedRates reports as no rate.
PcmFacts Probe(const std::string& pcm, bool capture, unsigned rate) {
  PcmFacts f;
  snd_pcm_t* handle = nullptr;
  int err =
      snd_pcm_open(&handle, pcm.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                   SND_PCM_NONBLOCK);
  if (err < 0) {
    f.error = snd_strerror(err);
    return f;
  }
  f.opens = true;
  snd_pcm_hw_params_t* p = nullptr;
  if (snd_pcm_hw_params_malloc(&p) == 0) {
    if (snd_pcm_hw_params_any(handle, p) >= 0) {
      // Must come before the rate questions: with resampling allowed, a converting PCM would also
      // claim the rates it can only reach by conversion.
      snd_pcm_hw_params_set_rate_resample(handle, p, 0);
      // The test calls do not narrow `p`, so the rate range read below is not tied to the channel
      // count found here.
      if (snd_pcm_hw_params_test_channels(handle, p, 2) == 0) {
        f.channels = 2;
      } else if (snd_pcm_hw_params_test_channels(handle, p, 1) == 0) {
        f.channels = 1;
      }
      f.rateExact = snd_pcm_hw_params_test_rate(handle, p, rate, 0) == 0;
      int dir = 0;
      snd_pcm_hw_params_get_rate_min(p, &f.rateMin, &dir);
      snd_pcm_hw_params_get_rate_max(p, &f.rateMax, &dir);
    }
    snd_pcm_hw_params_free(p);
  }
  snd_pcm_close(handle);
  return f;
}

// The order matters: "hw:1,0" holds ':' and ',' and would fail PlainName, so it is handled first
// and becomes "plughw:1,0". Other names with arguments, such as "sysdefault:CARD=PCH", give "".
std::string PlugVariant(const std::string& pcm) {
  if (pcm.starts_with("hw:")) return "plug" + pcm;
  if (pcm == "hw") return "plughw";
  if (pcm == "default" || pcm.starts_with("plug")) return {};
  if (!PlainName(pcm)) return {};
  return "plug:" + pcm;
}

std::string OfferedRates(const PcmFacts& f) {
  if (f.rateMin == 0 && f.rateMax == 0) return "the device offers no rate";
  if (f.rateMin == f.rateMax) return "the card offers " + std::to_string(f.rateMin);
  return "the card offers " + std::to_string(f.rateMin) + " to " + std::to_string(f.rateMax);
}

// Each Probe closes its handle before returning, so the first does not keep the device busy for
// the second. A PCM that does not open is returned as it is. For "hw:1,0" offering only 48000, the
// result is "plughw:1,0" if that opens, and `notice` gives the reason; on the other paths `notice`
// is empty.
std::string ChooseCaptureDevice(const std::string& pcm, std::string& notice) {
  notice.clear();
  const PcmFacts facts = Probe(pcm, true, 44100);
  if (!facts.opens || facts.rateExact) return pcm;
  const std::string plug = PlugVariant(pcm);
  if (plug.empty() || !Probe(plug, true, 44100).opens) return pcm;
  notice = "capture " + pcm + ": cannot record at 44100 frames per second (" + OfferedRates(facts) +
           "); using " + plug;
  return plug;
}

std::string MixerNameFor(const std::string& pcm) {
  if (pcm.starts_with("hw") || pcm.starts_with("plughw")) return DefaultMixerName(pcm);
  // Whole names are compared, so "sysdefault:CARD=PCH" does not match and goes to DefaultMixerName
  // through the ':' test below.
  for (const char* shared : {"default", "sysdefault", "pulse", "pipewire", "jack"}) {
    if (pcm == shared) return "default";
  }
  if (pcm.find(':') != std::string::npos) return DefaultMixerName(pcm);
  if (!PlainName(pcm)) return {};
  snd_config_update();
  snd_config_t* node = nullptr;
  if (snd_config != nullptr &&
      snd_config_search_definition(snd_config, "ctl", pcm.c_str(), &node) >= 0) {
    // The search hands over a node that the caller must delete; here only its existence counts.
    snd_config_delete(node);
    return pcm;
  }
  return {};
}

namespace {

// The PCMs of the files the user writes: ~/.asoundrc and
// $XDG_CONFIG_HOME/alsa/asoundrc (~/.config/alsa/asoundrc), read on their own.
std::vector<std::string> UserPcms() {
  std::vector<std::string> files;
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (home != nullptr && *home != '\0') files.push_back(std::string(home) + "/.asoundrc");
  if (xdg != nullptr && *xdg != '\0') {
    // XDG_CONFIG_HOME replaces ~/.config when it is set and not empty; the two are not both read.
    files.push_back(std::string(xdg) + "/alsa/asoundrc");
  } else if (home != nullptr && *home != '\0') {
    files.push_back(std::string(home) + "/.config/alsa/asoundrc");
  }
  std::vector<std::string> names;
  for (const std::string& file : files) {
    snd_input_t* in = nullptr;
    // A file that is missing or cannot be read adds no names.
    if (snd_input_stdio_open(&in, file.c_str(), "r") < 0) continue;
    snd_config_t* top = nullptr;
    // Each file is loaded into a tree of its own, not into snd_config, so only names the user
    // defined turn up. They are copied into `names` before the tree is deleted.
    if (snd_config_top(&top) >= 0) {
      snd_config_t* pcms = nullptr;
      if (snd_config_load(top, in) >= 0 && snd_config_search(top, "pcm", &pcms) >= 0) {
        snd_config_iterator_t i, next;
        snd_config_for_each(i, next, pcms) {
          const char* id = nullptr;
          if (snd_config_get_id(snd_config_iterator_entry(i), &id) >= 0) names.emplace_back(id);
        }
      }
      snd_config_delete(top);
    }
    snd_input_close(in);
  }
  return names;
}

// The type of the PCM defined as `name` (without arguments), or "".
std::string TypeOf(const std::string& name) {
  if (snd_config == nullptr || name.find(':') != std::string::npos) return {};
  snd_config_t* node = nullptr;
  if (snd_config_search_definition(snd_config, "pcm", name.c_str(), &node) < 0) return {};
  std::string type;
  snd_config_t* t = nullptr;
  const char* text = nullptr;
  // `text` points into `node`, so it is copied before the node is deleted.
  if (snd_config_search(node, "type", &t) >= 0 && snd_config_get_string(t, &text) >= 0) type = text;
  snd_config_delete(node);
  return type;
}

bool Converter(const std::string& type) {
  return type == "rate" || type == "speex" || type == "upmix" || type == "vdownmix";
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

std::vector<DeviceHint> ListDevices() {
  std::vector<DeviceHint> out;
  // TypeOf reads snd_config and returns "" while it is null, so without this update the converters
  // could slip into the list.
  snd_config_update();
  const std::vector<std::string> own = UserPcms();
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) >= 0 && hints != nullptr) {
    for (void** h = hints; *h != nullptr; ++h) {
      DeviceHint d;
      d.name = Field(*h, "NAME");
      // The "null" PCM discards what is played and records silence, so it is no use as a device.
      if (d.name.empty() || d.name == "null") continue;
      if (Converter(TypeOf(d.name)) && !Contains(own, d.name)) continue;
      d.description = Field(*h, "DESC");
      const std::string io = Field(*h, "IOID");
      d.capture = io.empty() || io == "Input";
      d.playback = io.empty() || io == "Output";
      out.push_back(std::move(d));
    }
    snd_device_name_free_hint(hints);
  }
  const auto listed = [&out](const std::string& name) {
    for (const DeviceHint& d : out) {
      if (d.name == name) return true;
    }
    return false;
  };
  if (!listed("default")) {
    // Added whenever the hints lack it, so the returned list is never empty.
    out.insert(out.begin(), DeviceHint{"default", "The system's default device", true, true});
  }
  if (!listed("zintrabench") && !TypeOf("zintrabench").empty()) {
    out.push_back(DeviceHint{"zintrabench",
                             "Zintra virtual bench (simulated sound card and measuring circuit)",
                             true, true});
  }
  return out;
}

std::vector<CardDevice> ListCards() {
  std::vector<CardDevice> out;
  int card = -1;
  // Starting from -1 asks for the first card; alsa-lib sets `card` to -1 again after the last one.
  // The device loop below works the same way.
  while (snd_card_next(&card) >= 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    // A card whose control device cannot be opened is passed over, and the remaining cards are
    // still listed.
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) < 0) {
      snd_ctl_close(ctl);
      continue;
    }
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
      CardDevice d;
      d.card = card;
      d.id = snd_ctl_card_info_get_id(info);
      d.name = snd_ctl_card_info_get_name(info);
      d.device = static_cast<unsigned>(device);
      for (const snd_pcm_stream_t stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
        snd_pcm_info_t* pcm = nullptr;
        snd_pcm_info_alloca(&pcm);
        snd_pcm_info_set_device(pcm, static_cast<unsigned>(device));
        snd_pcm_info_set_subdevice(pcm, 0);
        snd_pcm_info_set_stream(pcm, stream);
        // Fails for a direction the device does not have, which leaves that flag false. When both
        // directions exist, the id and name of the capture side are kept, as it is asked last.
        if (snd_ctl_pcm_info(ctl, pcm) < 0) continue;
        (stream == SND_PCM_STREAM_CAPTURE ? d.capture : d.playback) = true;
        d.deviceId = snd_pcm_info_get_id(pcm);
        d.deviceName = snd_pcm_info_get_name(pcm);
      }
      if (d.capture || d.playback) out.push_back(std::move(d));
    }
    snd_ctl_close(ctl);
  }
  return out;
}

std::string CardListText(const std::vector<CardDevice>& cards) {
  if (cards.empty()) return "no sound cards\n";
  std::string out;
  for (const CardDevice& d : cards) {
    const std::string device = std::to_string(d.device);
    out += "card " + std::to_string(d.card) + ": " + d.id + " [" + d.name + "], device " + device +
           ": " + d.deviceId + " [" + d.deviceName + "]\n";
    // The last case assumes at least one direction is set, which holds for lists from ListCards
    // because it drops devices with neither.
    out += std::string("    ") +
           (d.capture && d.playback ? "capture and playback"
                                    : (d.capture ? "capture only" : "playback only")) +
           ", --device hw:CARD=" + d.id + ",DEV=" + device + "\n";
  }
  return out;
}

// A null handler brings back alsa-lib's default one, which prints to stderr. The handler belongs
// to the library, not to one PCM.
void SetAlsaErrorsShown(bool verbose) {
  snd_lib_error_set_handler(verbose ? nullptr : &Silent);
}

}  // namespace alsa
