/*
 * Asks alsa-lib what a PCM can do by opening it briefly and testing hardware parameters, so that a
 * device name can be settled before a stream uses it. Probe gathers the facts, and
 * ChooseCaptureDevice combines them with PlugVariant and OfferedRates to keep the given name or
 * swap in a converting one. Finding a mixer and listing devices work from names and alsa-lib's
 * hints and configuration. The results are plain values; the state shared between calls is
 * alsa-lib's own global configuration and error handler.
 */
#include "platform/alsa/PcmProbe.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <memory>

#include "platform/alsa/AlsaMixer.h"

namespace alsa {
namespace {

void Silent(const char*, int, const char*, int, const char*, ...) {}

// Colons, commas, quotes, braces and spaces all fail, so a name that passes can follow "plug:" as
// one bare argument.
bool PlainName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The hint string is allocated by alsa-lib and owned by the caller, hence the copy and the free. A
// missing hint comes back as an empty string.
std::string Field(void* hint, const char* id) {
  char* v = snd_device_name_get_hint(hint, id);
  if (v == nullptr) return {};
  std::string s = v;
  std::free(v);
  return s;
}

}  // namespace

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
  // A failure from here on leaves `opens` true with channels and rates at zero; `error` is filled
  // only by a failed open.
  if (snd_pcm_hw_params_malloc(&p) == 0) {
    if (snd_pcm_hw_params_any(handle, p) >= 0) {
      // Must come before the rate tests: with resampling allowed, a converting PCM would accept
      // rates that its hardware lacks.
      snd_pcm_hw_params_set_rate_resample(handle, p, 0);
      // A test does not narrow the parameter set, so the mono and rate tests still see everything
      // the device offers.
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

std::string ChooseCaptureDevice(const std::string& pcm, std::string& notice) {
  notice.clear();
  const PcmFacts facts = Probe(pcm, true, 44100);
  if (!facts.opens || facts.rateExact) return pcm;
  const std::string plug = PlugVariant(pcm);
  // The twin only has to open. Its rateExact is not consulted, because Probe switches off the very
  // resampling the twin is chosen for.
  if (plug.empty() || !Probe(plug, true, 44100).opens) return pcm;
  notice = "capture " + pcm + ": cannot record at 44100 frames per second (" + OfferedRates(facts) +
           "); using " + plug;
  return plug;
}

std::string MixerNameFor(const std::string& pcm) {
  if (pcm.starts_with("hw") || pcm.starts_with("plughw")) return DefaultMixerName(pcm);
  for (const char* shared : {"default", "sysdefault", "pulse", "pipewire", "jack"}) {
    if (pcm == shared) return "default";
  }
  if (pcm.find(':') != std::string::npos) return DefaultMixerName(pcm);
  if (!PlainName(pcm)) return {};
  snd_config_update();
  snd_config_t* node = nullptr;
  // The search returns an expanded copy of the definition, which has to be deleted here; only its
  // existence matters.
  if (snd_config != nullptr &&
      snd_config_search_definition(snd_config, "ctl", pcm.c_str(), &node) >= 0) {
    snd_config_delete(node);
    return pcm;
  }
  return {};
}

std::vector<DeviceHint> ListDevices() {
  std::vector<DeviceHint> out;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return out;
  for (void** h = hints; *h != nullptr; ++h) {
    DeviceHint d;
    d.name = Field(*h, "NAME");
    if (d.name.empty() || d.name == "null") continue;
    d.description = Field(*h, "DESC");
    const std::string io = Field(*h, "IOID");
    // A hint without IOID stands for a PCM that works in both directions.
    d.capture = io.empty() || io == "Input";
    d.playback = io.empty() || io == "Output";
    out.push_back(std::move(d));
  }
  snd_device_name_free_hint(hints);
  return out;
}

void SetAlsaErrorsShown(bool verbose) {
  // A null handler restores alsa-lib's default, which prints to stderr.
  snd_lib_error_set_handler(verbose ? nullptr : &Silent);
}

}  // namespace alsa
