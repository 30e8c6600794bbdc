// The bench device's clock through real alsa-lib, in process: with patience
// it waits for a stream that falls behind; without it it keeps time as a card
// does, and a stream that falls behind overruns or underruns.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr snd_pcm_uframes_t kPeriod = 1024;
constexpr snd_pcm_uframes_t kBuffer = 4096;  // 93 ms at 44100 Hz
// Longer than the buffer lasts, however long the machine makes it: the
// stream has fallen behind once it is over.
constexpr auto kLate = std::chrono::milliseconds(300);

// The raw bench PCM "zb" with `fields`, on a key of this process and case alone.
class BenchPcm {
 public:
  BenchPcm(const std::string& name, const std::string& fields) {
    const std::string text = "<" + std::string(ZINTRA_BENCH_ASOUNDRC) +
                             ">\npcm.zb { type zintrabench card \"benchclock-" +
                             std::to_string(::getpid()) + "-" + name + "\" " + fields + " }\n";
    snd_input_t* in = nullptr;
    if (snd_config_top(&config_) == 0 &&
        snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())) == 0) {
      loaded_ = snd_config_load(config_, in) == 0;
      snd_input_close(in);
    }
  }
  ~BenchPcm() {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    if (config_ != nullptr) snd_config_delete(config_);
  }
  BenchPcm(const BenchPcm&) = delete;
  BenchPcm& operator=(const BenchPcm&) = delete;

  // Opens the stream as 16-bit stereo at 44100 Hz with kPeriod and kBuffer;
  // the alsa-lib error (0 on success).
  int Open(snd_pcm_stream_t stream) {
    if (!loaded_) return -EINVAL;
    int err = snd_pcm_open_lconf(&pcm_, "zb", stream, 0, config_);
    if (err < 0) return err;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t period = kPeriod, buffer = kBuffer;
    if ((err = snd_pcm_hw_params_any(pcm_, hw)) < 0 ||
        (err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm_, hw, 2)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(pcm_, hw, 44100, 0)) < 0 ||
        (err = snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr)) < 0 ||
        (err = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer)) < 0 ||
        (err = snd_pcm_hw_params(pcm_, hw)) < 0) {
      return err;
    }
    return buffer == kBuffer ? 0 : -EINVAL;
  }
  snd_pcm_t* Pcm() const { return pcm_; }

 private:
  snd_config_t* config_ = nullptr;
  bool loaded_ = false;
  snd_pcm_t* pcm_ = nullptr;
};

// Reads `frames` in periods; the first error, or 0.
int Read(snd_pcm_t* pcm, snd_pcm_uframes_t frames) {
  std::vector<int16_t> data(kPeriod * 2);
  for (snd_pcm_uframes_t done = 0; done < frames;) {
    const snd_pcm_sframes_t n = snd_pcm_readi(pcm, data.data(), kPeriod);
    if (n < 0) return static_cast<int>(n);
    done += static_cast<snd_pcm_uframes_t>(n);
  }
  return 0;
}

// Writes `frames` of silence in periods; the first error, or 0.
int Write(snd_pcm_t* pcm, snd_pcm_uframes_t frames) {
  const std::vector<int16_t> data(kPeriod * 2);
  for (snd_pcm_uframes_t done = 0; done < frames;) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, data.data(), kPeriod);
    if (n < 0) return static_cast<int>(n);
    done += static_cast<snd_pcm_uframes_t>(n);
  }
  return 0;
}

struct Case {
  const char* name;
  const char* fields;
  int afterLate;  // what the call after the stream fell behind returns
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " (" << c.fields << ")";
}

class BenchClock : public ::testing::TestWithParam<Case> {};

TEST_P(BenchClock, CaptureThatFallsBehindOverrunsUnlessTheClockWaits) {
  BenchPcm bench(std::string(GetParam().name) + "-capture", GetParam().fields);
  ASSERT_EQ(bench.Open(SND_PCM_STREAM_CAPTURE), 0);
  ASSERT_EQ(snd_pcm_start(bench.Pcm()), 0);
  ASSERT_EQ(Read(bench.Pcm(), kPeriod), 0);
  std::this_thread::sleep_for(kLate);
  EXPECT_EQ(Read(bench.Pcm(), 2 * kBuffer), GetParam().afterLate);
}

TEST_P(BenchClock, PlaybackThatFallsBehindUnderrunsUnlessTheClockWaits) {
  BenchPcm bench(std::string(GetParam().name) + "-playback", GetParam().fields);
  ASSERT_EQ(bench.Open(SND_PCM_STREAM_PLAYBACK), 0);
  ASSERT_EQ(Write(bench.Pcm(), 2 * kBuffer), 0);  // the stream starts once its buffer is full
  ASSERT_EQ(snd_pcm_state(bench.Pcm()), SND_PCM_STATE_RUNNING);
  std::this_thread::sleep_for(kLate);
  EXPECT_EQ(Write(bench.Pcm(), kPeriod), GetParam().afterLate);
}

INSTANTIATE_TEST_SUITE_P(Table, BenchClock,
                         ::testing::Values(Case{"AsACard", "", -EPIPE},
                                           Case{"Patient", "patience 60", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BenchClock, PatienceOutsideItsRangeIsRefused) {
  for (const char* fields : {"patience -1", "patience 601", "patience soon"}) {
    BenchPcm bench("refused", fields);
    EXPECT_EQ(bench.Open(SND_PCM_STREAM_CAPTURE), -EINVAL) << fields;
  }
}

}  // namespace
