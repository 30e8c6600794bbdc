/*
 * Turns the fields of an alsa configuration node into a BenchSettings. ReadSettings walks the
 * fields, fetches each value with Text, converts the numeric ones with Number and leaves the
 * judgement of ranges to CheckSettings at the end. An absent field keeps what the caller put in
 * out, and after a failure out may be partly filled.
 */
#include "bench/alsa-plugin/PluginConfig.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

namespace benchalsa {
namespace {

bool Text(snd_config_t* n, std::string& out) {
  char* ascii = nullptr;
  // alsa-lib hands out a newly allocated string, for numbers too, which must be freed here; a
  // compound has no such form and fails.
  if (snd_config_get_ascii(n, &ascii) < 0 || ascii == nullptr) return false;
  out = ascii;
  std::free(ascii);
  return true;
}

bool Number(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "0.5" passes, while "48000Hz" stops at the H and is refused.
  return !text.empty() && end != nullptr && *end == '\0';
}

}  // namespace

bool ReadSettings(snd_config_t* conf, BenchSettings& out, std::string& error) {
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    const std::string key = id;
    if (key == "comment" || key == "type" || key == "hint") continue;
    std::string value;
    if (!Text(n, value)) {
      error = "field " + key + " is not a single value";
      return false;
    }
    double number = 0.0;
    if (key == "card") {
      if (value.empty()) {
        error = "field card is empty";
        return false;
      }
      out.key = value;
    } else if (key == "component") {
      out.component = value;
    } else if (key == "leads") {
      out.leads = value;
    } else if (key == "noise") {
      out.noise = value;
    } else if (key == "flaws") {
      out.flaws = value;
    } else if (key == "mixer") {
      out.mixer = value;
    } else if (key == "rate" && Number(value, number) && number >= 0 && number < 1e6 &&
               number == static_cast<unsigned>(number)) {
      // The condition lets through whole numbers below a million, so 44100.5 is refused and the
      // cast cannot overflow.
      out.rate = static_cast<unsigned>(number);
    } else if (key == "latency" && Number(value, number)) {
      out.latencySeconds = number;
    } else if (key == "drive" && Number(value, number)) {
      out.drivePeak = number;
    } else if (key == "speed" && Number(value, number)) {
      out.speed = number;
    } else if (key == "patience" && Number(value, number)) {
      out.patienceSeconds = number;
    } else if (key == "rate" || key == "latency" || key == "speed" || key == "drive" ||
               key == "patience") {
      // A numeric key gets here when its branch above refused the text.
      error = "field " + key + " is not a number: " + value;
      return false;
    } else {
      error = "unknown field " + key;
      return false;
    }
  }
  return CheckSettings(out, error);
}

}  // namespace benchalsa
