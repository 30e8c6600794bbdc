// The sound card object: either kind installs a whole set of devices for its
// lifetime and puts the previous set back after; the meter on it goes before
// it without leaving users of its services; the bench's script and panel
// setters are one.
#include "app/SoundCard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "bench/Dut.h"
#include "platform/Services.h"
#include "tests/app/FormRig.h"

namespace {

using soundcard::SoundCard;

bench::BenchConfig FastBench() {
  bench::BenchConfig config;
  config.clock = bench::Clock::kFast;
  return config;
}

struct CardCase {
  const char* name;
  std::function<std::unique_ptr<SoundCard>()> make;
  bool bench;
};

const std::vector<CardCase>& Cards() {
  static const std::vector<CardCase> cases = {
      {"bench", [] { return std::make_unique<SoundCard>(FastBench()); }, true},
      {"real card",
       [] {
         return std::make_unique<SoundCard>(
             std::make_unique<RigDevices>(bench::BenchMixerConfig::Typical()));
       },
       false},
  };
  return cases;
}

// The four services as pointers, to compare sets member by member.
std::vector<const void*> Members(const platform::Services& s) {
  return {s.waveIn, s.waveOut, s.player, s.mixer};
}

TEST(SoundCard, EitherKindInstallsAWholeSetForItsLifetime) {
  const std::vector<const void*> before = Members(platform::CurrentServices());
  for (const CardCase& c : Cards()) {
    SCOPED_TRACE(c.name);
    {
      const std::unique_ptr<SoundCard> card = c.make();
      const std::vector<const void*> given = Members(card->Services());
      EXPECT_EQ(Members(platform::CurrentServices()), given);
      for (size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(given[i], nullptr) << "a service left to the \"no sound card\" stand-in";
        EXPECT_NE(given[i], before[i]);
      }
      // The bench's mixer is the one installed; a real card brings its own.
      EXPECT_EQ(card->Bench() != nullptr, c.bench);
      EXPECT_EQ(card->Real() == nullptr, c.bench);
      EXPECT_EQ(card->BenchWiring().has_value(), c.bench);
      EXPECT_EQ(card->Services().mixer == card->BenchMixer(), c.bench);
    }
    EXPECT_EQ(Members(platform::CurrentServices()), before);
  }
}

// The meter on a bench with the real-time clock, so the bench's audio thread
// is rendering (and reading the mixer's output gain) while the window runs
// and when the card goes. The window goes first and leaves no user of the
// card's services behind, so the debug check stays quiet when the card ends.
TEST(SoundCard, TheMeterGoesBeforeItsCardAndLeavesNoUsers) {
  const int outside = platform::ServicesUsers();
  bench::BenchConfig config;
  config.clock = bench::Clock::kRealTime;
  config.dut = bench::Dut::Resistor(4700);
  std::optional<SoundCard> card;
  card.emplace(config);
  auto form = std::make_unique<TMainForm>();
  form->FormActivate();
  ASSERT_EQ(form->State().SoundcardOk, 1);
  EXPECT_GT(platform::ServicesUsers(), 0) << "the capture and the tone hold the card's devices";
  platform::Message m;
  ASSERT_TRUE(form->Queue().WaitGet(m, std::chrono::seconds(30))) << "no buffer from the bench";
  form->Dispatch(m);
  EXPECT_TRUE(card->Bench()->SoundPlaying());
  form.reset();
  EXPECT_EQ(platform::ServicesUsers(), 0);
  card.reset();
  EXPECT_EQ(platform::ServicesUsers(), outside);
}

#ifndef NDEBUG
// The card installs its devices as a scope of the services: a window that
// outlives it stops a debug build instead of going on with the stand-ins.
TEST(SoundCardDeathTest, AWindowThatOutlivesItsCardStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::optional<SoundCard> card;
        card.emplace(FastBench());
        TMainForm form;
        card.reset();
      },
      "removed while [0-9]+ object\\(s\\) made with them still live");
}
#endif

// A script's dut command and the bench panel change the same bench, and the
// panel hears of every component a script connects; the reference words
// bridge the reference resistor.
TEST(SoundCard, ScriptDutReachesTheBenchAndThePanelHearsIt) {
  SoundCard card(FastBench());
  std::vector<std::string> heard;
  const benchpanel::TBenchControls panel = *card.BenchWiring();
  *panel.connected = [&](const std::string& text) { heard.push_back(text); };
  const soundcard::RealCard::DutSetter dut = card.DutSetter();
  ASSERT_TRUE(dut);
  std::string reason;

  ASSERT_TRUE(dut("R=4k7", reason)) << reason;
  EXPECT_EQ(card.Bench()->CurrentDut(), bench::Dut::Resistor(4700));
  EXPECT_EQ(heard, std::vector<std::string>{"R=4k7"});

  ASSERT_TRUE(dut("ref-short", reason)) << reason;
  EXPECT_TRUE(card.Bench()->ReferenceBridged());
  ASSERT_TRUE(dut("ref-open", reason)) << reason;
  EXPECT_FALSE(card.Bench()->ReferenceBridged());
  EXPECT_EQ(heard.size(), 1u) << "the reference words connect no component";

  EXPECT_FALSE(dut("R=4x7", reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(card.Bench()->CurrentDut(), bench::Dut::Resistor(4700));
  EXPECT_EQ(heard.size(), 1u);
}

// A real card's own ways: its explanation of a failed check and its dut
// setter (the bench behind an ALSA device) are what the program is given.
TEST(SoundCard, ARealCardsExplainerAndDutSetterAreItsOwn) {
  struct Explaining : RigDevices {
    Explaining() : RigDevices(bench::BenchMixerConfig::Typical()) {}
    Explain Explainer() const override {
      return [](const std::string& reason) { return "card says: " + reason; };
    }
    DutSetter Dut() const override {
      return [this](const std::string& text, std::string&) {
        set.push_back(text);
        return true;
      };
    }
    mutable std::vector<std::string> set;
  };
  auto owned = std::make_unique<Explaining>();
  const Explaining& real = *owned;
  SoundCard card(std::move(owned));
  ASSERT_TRUE(card.Explainer());
  EXPECT_EQ(card.Explainer()("no line in"), "card says: no line in");
  std::string reason;
  ASSERT_TRUE(card.DutSetter());
  EXPECT_TRUE(card.DutSetter()("short", reason));
  EXPECT_EQ(real.set, std::vector<std::string>{"short"});

  SoundCard plain(std::make_unique<RigDevices>(bench::BenchMixerConfig::Typical()));
  EXPECT_FALSE(plain.Explainer());
  EXPECT_FALSE(plain.DutSetter());
  EXPECT_FALSE(SoundCard(FastBench()).Explainer());
}

}  // namespace
