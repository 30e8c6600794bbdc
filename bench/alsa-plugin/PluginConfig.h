#pragma once
// Reading a bench's settings from the alsa configuration of a PCM or control
// definition (type zintrabench): card, component, leads, noise, mixer, rate, latency.
// Without a card field the bench is the user's default one.

#include <string>

#include "bench/alsa-plugin/SharedBench.h"

typedef struct _snd_config snd_config_t;

namespace benchalsa {

// False with a one-line reason naming the bad field.
bool ReadSettings(snd_config_t* conf, BenchSettings& out, std::string& error);

}  // namespace benchalsa
