/*
 * Keeps the form's listeners and its three single-answer providers, and hands out the
 * subscriptions that withdraw them. The state is one object owned by the hub; subscriptions reach
 * it through a weak pointer, so cancelling after the hub is gone does nothing. Listeners and
 * providers draw their ids from one counter, which lets a subscription be found by its id alone.
 * Raising an event brackets a walk by index between BeginRaise and EndRaise, and in between the
 * list may grow at its end but loses no place.
 */
#include "app/FormEvents.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace mainwindow {

namespace {

// One provider's place: its function and the id of the subscription that holds it.
template <class Fn>
struct ProviderSlot {
  uint64_t id = 0;  // 0: free
  Fn fn;
};

}  // namespace

struct TFormHubState {
  struct Entry {
    uint64_t id;
    TFormListener* listener;  // null: cancelled while an event was told
  };

  std::thread::id owner = std::this_thread::get_id();
  std::vector<Entry> listeners;
  // A depth, not a flag: an event raised by a listener takes it from 1 to 2, and the outer walk
  // still needs its places when the inner one ends.
  int raising = 0;  // events being told now (one may raise another)
  // Starts at 1 because 0 stands for a free slot and for an empty subscription.
  uint64_t nextId = 1;
  ProviderSlot<TFormHub::Explainer> explainer;
  ProviderSlot<TFormHub::KeepRunningFn> keepRunning;
  ProviderSlot<TFormHub::BufferTaker> bufferTaker;

  void CheckThread(const char* what) const {
#ifndef NDEBUG
    if (std::this_thread::get_id() != owner) {
      std::fprintf(stderr,
                   "zintra: the main window's %s off the thread that created it; its events "
                   "belong to the UI thread\n",
                   what);
      std::abort();
    }
#else
    (void)what;
#endif
  }

  template <class Fn>
  uint64_t Provide(ProviderSlot<Fn>& slot, Fn fn) {
    CheckThread("provider was set");
    // A refusal uses up no id, and the 0 returned becomes an empty subscription at the caller.
    if (!fn || slot.id != 0) return 0;
    slot.id = nextId++;
    slot.fn = std::move(fn);
    return slot.id;
  }

  template <class Fn>
  static bool Free(ProviderSlot<Fn>& slot, uint64_t id) {
    // The id must not be 0, which would match a free slot; TFormSubscription::Cancel filters it
    // out.
    if (slot.id != id) return false;
    slot.id = 0;
    slot.fn = nullptr;
    return true;
  }

  void Cancel(uint64_t id) {
    CheckThread("listener was cancelled");
    // Ids are unique across slots and listeners, so the first match is the only one.
    if (Free(explainer, id) || Free(keepRunning, id) || Free(bufferTaker, id)) return;
    const auto it = std::find_if(listeners.begin(), listeners.end(),
                                 [id](const Entry& e) { return e.id == id; });
    if (it == listeners.end()) return;
    // While an event is told the list keeps its places; the gap goes after.
    if (raising > 0) {
      // With three listeners, erasing the second during its own call would move the third to index
      // 1 while the walk goes on to index 2, past the end. Raise skips a null entry instead.
      it->listener = nullptr;
    } else {
      listeners.erase(it);
    }
  }

  bool Holds(uint64_t id) const {
    if (explainer.id == id || keepRunning.id == id || bufferTaker.id == id) return true;
    // An entry cancelled during an event keeps its id until EndRaise, so the pointer has to be
    // checked too.
    return std::any_of(listeners.begin(), listeners.end(),
                       [id](const Entry& e) { return e.id == id && e.listener != nullptr; });
  }
};

// ---- TFormSubscription ------------------------------------------------------

TFormSubscription::TFormSubscription(TFormSubscription&& other) noexcept
    : hub_(std::move(other.hub_)), id_(std::exchange(other.id_, 0)) {
  // The source is left with id 0, so its destructor does not withdraw the place that moved here.
  other.hub_.reset();
}

TFormSubscription& TFormSubscription::operator=(TFormSubscription&& other) noexcept {
  if (this != &other) {
    // Gives up the place held so far before taking the other's; the self-assignment test keeps an
    // object from cancelling its own.
    Cancel();
    hub_ = std::move(other.hub_);
    other.hub_.reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void TFormSubscription::Cancel() {
  // Both members are cleared before the hub is told, so a repeated call finds id 0 and does
  // nothing; the locked pointer keeps the state alive meanwhile.
  const uint64_t id = std::exchange(id_, 0);
  const std::shared_ptr<TFormHubState> hub = hub_.lock();
  hub_.reset();
  if (id != 0 && hub != nullptr) hub->Cancel(id);
}

bool TFormSubscription::Active() const {
  const std::shared_ptr<TFormHubState> hub = hub_.lock();
  return id_ != 0 && hub != nullptr && hub->Holds(id_);
}

// ---- TFormHub ---------------------------------------------------------------

TFormHub::TFormHub() : state_(std::make_shared<TFormHubState>()) {}

TFormHub::~TFormHub() = default;

TFormSubscription TFormHub::Subscribe(TFormListener& listener) {
  state_->CheckThread("listener was subscribed");
  const uint64_t id = state_->nextId++;
  // Appending may move the list in memory, which a running event survives because ListenerAt looks
  // up each index afresh.
  state_->listeners.push_back({id, &listener});
  return TFormSubscription(state_, id);
}

TFormSubscription TFormHub::ProvideExplainer(Explainer explain) {
  const uint64_t id = state_->Provide(state_->explainer, std::move(explain));
  return id == 0 ? TFormSubscription() : TFormSubscription(state_, id);
}

TFormSubscription TFormHub::ProvideKeepRunning(KeepRunningFn keepRunning) {
  const uint64_t id = state_->Provide(state_->keepRunning, std::move(keepRunning));
  return id == 0 ? TFormSubscription() : TFormSubscription(state_, id);
}

TFormSubscription TFormHub::ProvideBufferTaker(BufferTaker take) {
  const uint64_t id = state_->Provide(state_->bufferTaker, std::move(take));
  return id == 0 ? TFormSubscription() : TFormSubscription(state_, id);
}

// The providers are called through a copy: one that cancels itself while it
// answers does not destroy the function that runs.

std::string TFormHub::Explain(const std::string& reason) const {
  state_->CheckThread("question was asked");
  const Explainer explain = state_->explainer.fn;
  return explain ? explain(reason) : std::string();
}

bool TFormHub::KeepRunningProvided() const {
  return state_->keepRunning.id != 0;
}

bool TFormHub::KeepRunning() const {
  state_->CheckThread("question was asked");
  const KeepRunningFn keepRunning = state_->keepRunning.fn;
  return keepRunning ? keepRunning() : true;
}

bool TFormHub::BufferTakerProvided() const {
  return state_->bufferTaker.id != 0;
}

bool TFormHub::TakeBuffer(TMeasurementState& state) const {
  state_->CheckThread("buffer was offered");
  const BufferTaker take = state_->bufferTaker.fn;
  return take ? take(state) : false;
}

size_t TFormHub::BeginRaise() {
  state_->CheckThread("event was raised");
  ++state_->raising;
  // The count fixes how far this event goes. A nested event takes its own, so a listener added in
  // between hears the inner event but not the rest of the outer one.
  return state_->listeners.size();
}

TFormListener* TFormHub::ListenerAt(size_t index) const {
  // The index stays valid between BeginRaise and EndRaise, as entries are then nulled and not
  // erased.
  return state_->listeners[index].listener;
}

void TFormHub::EndRaise() {
  // Only the outermost event removes the nulled entries, when no walk depends on the positions any
  // more.
  if (--state_->raising > 0) return;
  std::erase_if(state_->listeners,
                [](const TFormHubState::Entry& e) { return e.listener == nullptr; });
}

}  // namespace mainwindow
