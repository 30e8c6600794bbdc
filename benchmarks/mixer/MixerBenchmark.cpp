// What the mixer costs at start-up and close: save, mute every line (8192
// component types probed), open speakers and wave out, and give it all back.

#include <benchmark/benchmark.h>

#include "bench/BenchMixer.h"
#include "platform/Services.h"
#include "tests/mixer/MixerSequence.h"

#ifdef ZINTRA_TEST_CTL_PLUGIN
#include <alsa/asoundlib.h>

#include <string>

#include "platform/alsa/AlsaMixer.h"
#endif

namespace {

// The two mixer sequences take no argument and reach the device through the installed services, so
// the scope has to surround the loop. Each iteration restores what it prepared, and the next one
// starts from the same state.
void PrepareAndRestore(benchmark::State& state, platform::MixerDevice& mixer) {
  platform::Services s;
  s.mixer = &mixer;
  platform::ScopedServices scope(s);
  for (auto _ : state) {
    mixertest::PrepareMixer();
    mixertest::RestoreMixer();
  }
}

void BM_BenchMixerPrepareAndRestore(benchmark::State& state) {
  // Created outside the timed loop, so only the sequences count.
  bench::BenchMixer mixer;
  PrepareAndRestore(state, mixer);
}
BENCHMARK(BM_BenchMixerPrepareAndRestore)->Unit(benchmark::kMillisecond);

#ifdef ZINTRA_TEST_CTL_PLUGIN
// Through real alsa-lib on the tests' control plugin: a desktop card's elements.
void BM_AlsaMixerPrepareAndRestore(benchmark::State& state) {
  const std::string text =
      std::string("ctl_type.zintra_test { lib \"") + ZINTRA_TEST_CTL_PLUGIN + "\" }\n" + R"(
ctl.card {
  type zintra_test
  card "bench"
  controls [
    "Master Playback Volume|int|2|0|87|60,55"  "Master Playback Switch|bool|2|1,1"
    "PCM Playback Volume|int|2|0|255|200,180"  "PCM Playback Switch|bool|2|1,1"
    "Line Playback Volume|int|2|0|31|12,10"    "Line Playback Switch|bool|2|0,0"
    "Mic Playback Volume|int|1|0|31|5"         "Mic Playback Switch|bool|1|0"
    "CD Playback Volume|int|2|0|31|5,5"        "CD Playback Switch|bool|2|1,1"
    "Capture Volume|int|2|0|63|40,41"          "Capture Switch|bool|2|1,1"
  ]
})";
  snd_config_t* config = nullptr;
  snd_input_t* in = nullptr;
  // Starts from an empty configuration tree, so the device is defined by the text above and not by
  // the machine's own ALSA files.
  if (snd_config_top(&config) < 0 ||
      snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())) < 0) {
    state.SkipWithError("no alsa configuration");
    return;
  }
  // The result is kept until the input is closed, so that happens whether or not the text loaded.
  const int err = snd_config_load(config, in);
  snd_input_close(in);
  alsa::AlsaMixer mixer;
  // Open is tried only on a configuration that loaded completely; "card" is the ctl.card defined
  // in the text.
  if (err < 0 || mixer.Open("card", config) != platform::MMSYSERR_NOERROR) {
    state.SkipWithError("the test control device did not open");
  } else {
    PrepareAndRestore(state, mixer);
  }
  // The mixer was opened with this configuration, so it is closed before the tree is deleted.
  mixer.Close();
  snd_config_delete(config);
}
BENCHMARK(BM_AlsaMixerPrepareAndRestore)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
