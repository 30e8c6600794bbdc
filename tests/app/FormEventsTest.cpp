// What the main window tells: every subscribed listener hears every event, in
// the order they subscribed; a listener is heard from while its subscription
// lives and never after (also when it goes in the middle of an event, and when
// the form goes first); each of the three questions has one provider at a time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/FormEvents.h"
#include "app/MainUnit.h"
#include "engine/Impedance.h"
#include "engine/MeasurementState.h"
#include "tests/app/FormRig.h"
#include "tests/app/HeardEvents.h"

namespace {

using mainwindow::TFormHub;
using mainwindow::TFormListener;
using mainwindow::TFormSubscription;

struct EventCase {
  const char* heardAs;  // the line HeardEvents keeps for it
  std::function<void(TFormHub&)> raise;
};

std::vector<EventCase> EveryEvent() {
  const ImpedanceResult result{};
  return {
      {"help: ZINTRA.hlp",
       [](TFormHub& h) { h.Raise(&TFormListener::OnHelpAsked, std::string("ZINTRA.hlp")); }},
      {"device error: mixer hw:9: no Line control",
       [](TFormHub& h) {
         h.Raise(&TFormListener::OnDeviceError, std::string("mixer hw:9: no Line control"));
       }},
      {"mixer recovered: given back",
       [](TFormHub& h) { h.Raise(&TFormListener::OnMixerRecovered, std::string("given back")); }},
      {"mixer not prepared: read-only",
       [](TFormHub& h) { h.Raise(&TFormListener::OnMixerNotPrepared, std::string("read-only")); }},
      {"displayed", [result](TFormHub& h) { h.Raise(&TFormListener::OnDisplayed, result); }},
      {"precision", [](TFormHub& h) { h.Raise(&TFormListener::OnPrecision); }},
      {"buffer", [](TFormHub& h) { h.Raise(&TFormListener::OnBufferHandled); }},
      {"capture: recording resumed",
       [](TFormHub& h) {
         h.Raise(&TFormListener::OnCaptureEvent, std::string("recording resumed"));
       }},
      {"save failed: disk full",
       [](TFormHub& h) { h.Raise(&TFormListener::OnSaveFailed, std::string("disk full")); }},
  };
}

TEST(FormEvents, EveryListenerHearsEveryEventInSubscriptionOrder) {
  TFormHub hub;
  std::vector<std::string> heard;
  HeardEvents b("B", heard), a("A", heard);  // made in the other order than they subscribe
  const TFormSubscription first = hub.Subscribe(a);
  const TFormSubscription second = hub.Subscribe(b);
  std::vector<std::string> expected;
  for (const EventCase& e : EveryEvent()) {
    SCOPED_TRACE(e.heardAs);
    e.raise(hub);
    expected.push_back(std::string("A ") + e.heardAs);
    expected.push_back(std::string("B ") + e.heardAs);
    EXPECT_EQ(heard, expected);
  }
}

// The events the running meter raises, heard by two listeners at once.
TEST(FormEvents, TwoListenersOnTheRunningFormBothHearIt) {
  FormRig rig(
      bench::BenchMixerConfig::Typical().Without(platform::MIXERLINE_COMPONENTTYPE_SRC_LINE));
  TMainForm& form = rig.Create();
  std::vector<std::string> heard;
  HeardEvents a("A", heard), b("B", heard);
  const TFormSubscription first = form.Subscribe(a);
  const TFormSubscription second = form.Subscribe(b);
  form.FormActivate();  // the missing line input is a device error
  form.HelpLabelClick();
  EXPECT_EQ(heard, (std::vector<std::string>{"A device error: the mixer has no line input",
                                             "B device error: the mixer has no line input",
                                             "A help: ZINTRA.hlp", "B help: ZINTRA.hlp"}));

  FormRig running;
  TMainForm& meter = running.Start();
  HeardEvents c, d;
  const TFormSubscription third = meter.Subscribe(c);
  const TFormSubscription fourth = meter.Subscribe(d);
  for (int i = 0; i < 8; ++i) running.Buffer();
  ASSERT_TRUE(running.waveIn.FillNextWithGap(0));
  running.Deliver();
  for (const HeardEvents* l : {&c, &d}) {
    EXPECT_EQ(l->buffers, 9);
    EXPECT_EQ(l->captureEvents,
              std::vector<std::string>{"gap in the recording: the buffer was not analysed"});
  }
  EXPECT_EQ(c.order, d.order);
}

TEST(FormEvents, AListenerWhoseSubscriptionWentHearsNoMore) {
  FormRig rig;
  TMainForm& form = rig.Create();
  HeardEvents stays, goes, moved;
  const TFormSubscription staying = form.Subscribe(stays);
  TFormSubscription moving;
  {
    const TFormSubscription going = form.Subscribe(goes);
    TFormSubscription first = form.Subscribe(moved);
    moving = std::move(first);  // heard once, through its new holder
    EXPECT_FALSE(first.Active());
    form.HelpLabelClick();
  }
  form.HelpLabelClick();
  EXPECT_EQ(stays.help.size(), 2u);
  EXPECT_EQ(goes.help.size(), 1u);
  EXPECT_EQ(moved.help.size(), 2u);

  moving = TFormSubscription();  // assigning over a subscription ends it
  form.HelpLabelClick();
  EXPECT_EQ(moved.help.size(), 2u);
  EXPECT_EQ(stays.help.size(), 3u);

  // The form may go first: what is left of the subscription ends quietly.
  EXPECT_TRUE(staying.Active());
  rig.form.reset();
  EXPECT_FALSE(staying.Active());
}

// A listener that does something of its own when it hears the help button.
class Reacting : public HeardEvents {
 public:
  Reacting(std::string name, std::vector<std::string>& order)
      : HeardEvents(std::move(name), order) {}
  void OnHelpAsked(const std::string& file) override {
    HeardEvents::OnHelpAsked(file);
    if (then) then();
  }
  std::function<void()> then;
};

TEST(FormEvents, ListenersThatComeAndGoWhileAnEventIsTold) {
  TFormHub hub;
  std::vector<std::string> heard;
  Reacting a("A", heard), b("B", heard), c("C", heard), d("D", heard);
  TFormSubscription subA = hub.Subscribe(a);
  TFormSubscription subB = hub.Subscribe(b);
  TFormSubscription subC = hub.Subscribe(c);
  TFormSubscription subD;
  a.then = [&] { subA.Cancel(); };  // itself
  b.then = [&] {
    subC.Cancel();  // one whose turn has not come
    subD = hub.Subscribe(d);
    // An event raised by a listener is told whole before the first goes on.
    hub.Raise(&TFormListener::OnBufferHandled);
  };
  hub.Raise(&TFormListener::OnHelpAsked, std::string("1"));
  EXPECT_EQ(heard, (std::vector<std::string>{"A help: 1", "B help: 1", "B buffer", "D buffer"}));
  EXPECT_FALSE(subA.Active());
  EXPECT_FALSE(subC.Active());

  heard.clear();
  b.then = nullptr;
  d.then = [&] { subB.Cancel(); };  // one whose turn is over
  hub.Raise(&TFormListener::OnHelpAsked, std::string("2"));
  hub.Raise(&TFormListener::OnHelpAsked, std::string("3"));
  EXPECT_EQ(heard, (std::vector<std::string>{"B help: 2", "D help: 2", "D help: 3"}));
}

struct ProviderCase {
  const char* question;
  // A provider whose answers carry `who`.
  std::function<TFormSubscription(TFormHub&, int who)> provide;
  std::function<TFormSubscription(TFormHub&)> provideNothing;  // an empty function
  std::function<std::string(TFormHub&)> ask;                   // the answer as text
  std::string unanswered;
};

std::vector<ProviderCase> Questions() {
  return {
      {"explainer",
       [](TFormHub& h, int who) {
         return h.ProvideExplainer(
             [who](const std::string& reason) { return reason + " " + std::to_string(who); });
       },
       [](TFormHub& h) { return h.ProvideExplainer(nullptr); },
       [](TFormHub& h) { return h.Explain("no line in detected"); }, ""},
      {"keep running",
       [](TFormHub& h, int who) {
         // The first provider says stop, the second go on.
         return h.ProvideKeepRunning([who] { return who != 1; });
       },
       [](TFormHub& h) { return h.ProvideKeepRunning(nullptr); },
       [](TFormHub& h) {
         return std::string(h.KeepRunningProvided() ? "asked, " : "not asked, ") +
                (h.KeepRunning() ? "go on" : "stop");
       },
       "not asked, go on"},
      {"buffer taker",
       [](TFormHub& h, int who) {
         return h.ProvideBufferTaker([who](TMeasurementState& s) {
           s.SkipBuffers = who;
           return true;
         });
       },
       [](TFormHub& h) { return h.ProvideBufferTaker(nullptr); },
       [](TFormHub& h) {
         auto state = std::make_unique<TMeasurementState>();
         state->SkipBuffers = 0;
         const bool taken = h.TakeBuffer(*state);
         return std::string(h.BufferTakerProvided() ? "offered, " : "not offered, ") +
                (taken ? "taken by " + std::to_string(state->SkipBuffers) : "not taken");
       },
       "not offered, not taken"},
  };
}

TEST(FormEvents, EachQuestionHasOneProviderAtATime) {
  for (const ProviderCase& q : Questions()) {
    SCOPED_TRACE(q.question);
    TFormHub hub;
    EXPECT_EQ(q.ask(hub), q.unanswered);
    EXPECT_FALSE(q.provideNothing(hub).Active());
    EXPECT_EQ(q.ask(hub), q.unanswered);

    TFormSubscription first = q.provide(hub, 1);
    ASSERT_TRUE(first.Active());
    const std::string firstAnswer = q.ask(hub);
    EXPECT_NE(firstAnswer, q.unanswered);
    {
      const TFormSubscription refused = q.provide(hub, 2);
      EXPECT_FALSE(refused.Active());
      EXPECT_EQ(q.ask(hub), firstAnswer);
    }
    EXPECT_EQ(q.ask(hub), firstAnswer) << "a refused provider took nothing away";

    first.Cancel();
    EXPECT_EQ(q.ask(hub), q.unanswered);
    const TFormSubscription second = q.provide(hub, 2);
    EXPECT_TRUE(second.Active());
    EXPECT_NE(q.ask(hub), firstAnswer);
    EXPECT_NE(q.ask(hub), q.unanswered);
  }
}

#if GTEST_HAS_DEATH_TEST && !defined(NDEBUG)
TEST(FormEventsDeathTest, AnEventRaisedOffTheUiThreadStopsADebugBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TFormHub hub;
        HeardEvents heard;
        const TFormSubscription listening = hub.Subscribe(heard);
        std::thread([&] { hub.Raise(&TFormListener::OnBufferHandled); }).join();
      },
      "off the thread that created it");
}
#endif

}  // namespace
