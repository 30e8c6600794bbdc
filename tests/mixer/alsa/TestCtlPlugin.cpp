/*
 * Keeps a sound card's controls in memory and serves them to alsa-lib. Opening a device parses its
 * controls, finds or creates the shared Card for its key and registers an Instance, whose
 * callbacks then answer reads, writes and event polls. Value changes go through Announce, which
 * queues the element's index for each subscribed instance and wakes it through a pipe. gMutex
 * guards the card map and all it leads to, and the small helpers expect the caller to hold it. An
 * element's position is its key and, plus one, its numid, so a card's list must stay as created.
 */
#include "tests/mixer/alsa/TestCtlPlugin.h"

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The default range 0 to 1 is the one a boolean keeps, as its spec names none. The array has room
// for two channels, which is why ParseElement refuses a larger count.
struct Element {
  std::string name;
  bool boolean = false;
  unsigned count = 1;
  long min = 0;
  long max = 1;
  long values[2] = {0, 0};
};

struct Instance;

struct Card {
  std::vector<Element> elements;
  // Not owned: each instance is removed in Close before it is deleted.
  std::set<Instance*> instances;
  unsigned long writes = 0;
};

// One open handle. alsa-lib keeps using ext after the open, so the object has to stay at its
// address until Close deletes it. alsa-lib polls the read end of the pipe, and Announce writes to
// the other end.
struct Instance {
  snd_ctl_ext_t ext{};
  std::string key;
  int pipe[2] = {-1, -1};
  std::deque<unsigned> pending;  // indices of changed elements
};

std::mutex gMutex;
std::map<std::string, std::shared_ptr<Card>>& Cards() {
  static std::map<std::string, std::shared_ptr<Card>> cards;
  return cards;
}

// Keeps empty pieces, so "a||b" gives three and an empty string gives one. The pieces point into
// the given text and must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Accepts a string only if the whole of it is a number: "-10" passes, while "12x" and an empty
// string fail.
bool Number(std::string_view s, long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// "name|bool|count|v0,v1" or "name|int|count|min|max|v0,v1"
bool ParseElement(std::string_view spec, Element& e) {
  auto f = Split(spec, '|');
  long count = 0;
  if (f.size() < 4 || !Number(f[2], count) || count < 1 || count > 2) return false;
  e.name = std::string(f[0]);
  e.count = static_cast<unsigned>(count);
  std::string_view values;
  if (f[1] == "bool" && f.size() == 4) {
    e.boolean = true;
    values = f[3];
  } else if (f[1] == "int" && f.size() == 6 && Number(f[3], e.min) && Number(f[4], e.max)) {
    values = f[5];
  } else {
    return false;
  }
  auto v = Split(values, ',');
  // The value list must match the channel count: "int|2|0|31|5" is refused because it gives one
  // value for two channels.
  if (v.size() != e.count) return false;
  for (unsigned i = 0; i < e.count; ++i) {
    if (!Number(v[i], e.values[i])) return false;
  }
  return true;
}

// Call with gMutex held. The instance that made the change is told too if it has subscribed. The
// pipe does not block, so a full one cannot stall the caller while it holds the lock.
void Announce(Card& card, unsigned index) {
  for (Instance* in : card.instances) {
    if (!in->ext.subscribed) continue;
    in->pending.push_back(index);
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(in->pipe[1], &byte, 1);
  }
}

Instance* Self(snd_ctl_ext_t* ext) {
  return static_cast<Instance*>(ext->private_data);
}
Card& CardOf(snd_ctl_ext_t* ext) {
  // The key is present as long as the instance is registered, because a reset keeps cards that are
  // in use.
  return *Cards().at(Self(ext)->key);
}

void FillId(const Element& e, unsigned index, snd_ctl_elem_id_t* id) {
  // Numids start at 1, since 0 means "not given" and makes FindElem search by name.
  snd_ctl_elem_id_set_numid(id, index + 1);
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, e.name.c_str());
}

void Close(snd_ctl_ext_t* ext) {
  Instance* in = Self(ext);
  {
    // Unregisters under the lock before the pipe and the object go away, so that Announce cannot
    // reach a deleted instance. The card and its values stay for the next open.
    std::lock_guard lock(gMutex);
    auto it = Cards().find(in->key);
    if (it != Cards().end()) it->second->instances.erase(in);
  }
  close(in->pipe[0]);
  close(in->pipe[1]);
  delete in;
}

int ElemCount(snd_ctl_ext_t* ext) {
  std::lock_guard lock(gMutex);
  return static_cast<int>(CardOf(ext).elements.size());
}

int ElemList(snd_ctl_ext_t* ext, unsigned offset, snd_ctl_elem_id_t* id) {
  std::lock_guard lock(gMutex);
  Card& card = CardOf(ext);
  if (offset >= card.elements.size()) return -EINVAL;
  FillId(card.elements[offset], offset, id);
  return 0;
}

snd_ctl_ext_key_t FindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
  std::lock_guard lock(gMutex);
  Card& card = CardOf(ext);
  const unsigned numid = snd_ctl_elem_id_get_numid(id);
  // A given numid decides alone: with 19 elements, 19 gives key 18 and 20 is not found. Without
  // one, the name must match and the index must be 0.
  if (numid != 0) return numid <= card.elements.size() ? numid - 1 : SND_CTL_EXT_KEY_NOT_FOUND;
  const char* name = snd_ctl_elem_id_get_name(id);
  for (unsigned i = 0; i < card.elements.size(); ++i) {
    if (card.elements[i].name == name && snd_ctl_elem_id_get_index(id) == 0) return i;
  }
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

// Booleans and integers differ only in the reported type; alsa-lib reads and writes both through
// the integer callbacks.
int GetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned* acc,
                 unsigned* count) {
  std::lock_guard lock(gMutex);
  const Element& e = CardOf(ext).elements.at(key);
  *type = e.boolean ? SND_CTL_ELEM_TYPE_BOOLEAN : SND_CTL_ELEM_TYPE_INTEGER;
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  *count = e.count;
  return 0;
}

int GetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep) {
  std::lock_guard lock(gMutex);
  const Element& e = CardOf(ext).elements.at(key);
  *imin = e.min;
  *imax = e.max;
  *istep = 1;
  return 0;
}

int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  std::lock_guard lock(gMutex);
  const Element& e = CardOf(ext).elements.at(key);
  std::copy(e.values, e.values + e.count, value);
  return 0;
}

int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  std::lock_guard lock(gMutex);
  Card& card = CardOf(ext);
  Element& e = card.elements.at(key);
  // Checks every channel before storing any, so a refused write changes nothing and is not
  // counted.
  for (unsigned i = 0; i < e.count; ++i) {
    if (value[i] < e.min || value[i] > e.max) return -EINVAL;
  }
  // Counted even if the values are the same. Only a real change is announced and returns 1, which
  // is how alsa-lib tells changed from unchanged.
  ++card.writes;
  if (!std::equal(e.values, e.values + e.count, value)) {
    std::copy(value, value + e.count, e.values);
    Announce(card, static_cast<unsigned>(key));
    return 1;
  }
  return 0;
}

// Nothing to do here, as alsa-lib itself keeps ext.subscribed, which Announce checks.
void SubscribeEvents(snd_ctl_ext_t*, int) {}

int ReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned* mask) {
  std::lock_guard lock(gMutex);
  Instance* in = Self(ext);
  if (in->pending.empty()) return -EAGAIN;
  const unsigned index = in->pending.front();
  in->pending.pop_front();
  char byte;
  // Takes one byte for one event. Left in the pipe, it would keep the descriptor readable with
  // nothing queued.
  [[maybe_unused]] ssize_t n = read(in->pipe[0], &byte, 1);
  FillId(CardOf(ext).elements.at(index), index, id);
  *mask = SND_CTL_EVENT_MASK_VALUE;
  return 1;
}

const snd_ctl_ext_callback_t kCallbacks = [] {
  snd_ctl_ext_callback_t c{};
  c.close = Close;
  c.elem_count = ElemCount;
  c.elem_list = ElemList;
  c.find_elem = FindElem;
  c.get_attribute = GetAttribute;
  c.get_integer_info = GetIntegerInfo;
  c.read_integer = ReadInteger;
  c.write_integer = WriteInteger;
  c.subscribe_events = SubscribeEvents;
  c.read_event = ReadEvent;
  return c;
}();

// Call with gMutex held, and use the pointer only while holding it, since a reset may drop the
// card.
Element* FindByName(const char* key, const char* name) {
  auto it = Cards().find(key);
  if (it == Cards().end()) return nullptr;
  for (Element& e : it->second->elements) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

}  // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(zintra_test) {
  (void)root;
  std::string key = "default";
  std::vector<Element> elements;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    // Standard entries that belong to alsa-lib, not to this plugin.
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0) continue;
    if (std::strcmp(id, "card") == 0) {
      const char* s = nullptr;
      if (snd_config_get_string(n, &s) < 0) return -EINVAL;
      key = s;
      continue;
    }
    if (std::strcmp(id, "controls") == 0) {
      snd_config_iterator_t j, jnext;
      snd_config_for_each(j, jnext, n) {
        const char* s = nullptr;
        Element e;
        if (snd_config_get_string(snd_config_iterator_entry(j), &s) < 0 || !ParseElement(s, e)) {
          SNDERR("bad control %s", s ? s : "?");
          return -EINVAL;
        }
        elements.push_back(std::move(e));
      }
      continue;
    }
    SNDERR("Unknown field %s", id);
    return -EINVAL;
  }

  auto in = std::make_unique<Instance>();
  if (pipe2(in->pipe, O_NONBLOCK | O_CLOEXEC) < 0) return -errno;
  in->key = key;
  in->ext.version = SND_CTL_EXT_VERSION;
  in->ext.card_idx = 0;
  // ext starts zeroed, so copying one character less than the field holds leaves a terminating
  // NUL.
  std::strncpy(in->ext.id, "ZintraTest", sizeof in->ext.id - 1);
  std::strncpy(in->ext.driver, "zintra_test", sizeof in->ext.driver - 1);
  std::strncpy(in->ext.name, "Zintra test card", sizeof in->ext.name - 1);
  std::strncpy(in->ext.longname, key.c_str(), sizeof in->ext.longname - 1);
  std::strncpy(in->ext.mixername, "Zintra test mixer", sizeof in->ext.mixername - 1);
  in->ext.poll_fd = in->pipe[0];
  in->ext.callback = &kCallbacks;
  in->ext.private_data = in.get();
  {
    std::lock_guard lock(gMutex);
    auto& card = Cards()[key];
    // Only the first open of a key uses its parsed elements; later ones drop theirs and share the
    // current values.
    if (!card) {
      card = std::make_shared<Card>();
      card->elements = std::move(elements);
    }
    card->instances.insert(in.get());
  }
  int err = snd_ctl_ext_create(&in->ext, name, mode);
  // No handle exists that could call Close, so registration and pipe are undone here, and the
  // unique_ptr frees the instance.
  if (err < 0) {
    std::lock_guard lock(gMutex);
    Cards()[key]->instances.erase(in.get());
    close(in->pipe[0]);
    close(in->pipe[1]);
    return err;
  }
  *handlep = in->ext.handle;
  in.release();  // owned by the control handle now; freed in Close
  return 0;
}
SND_CTL_PLUGIN_SYMBOL(zintra_test)

void zintra_test_ctl_reset(void) {
  std::lock_guard lock(gMutex);
  for (auto it = Cards().begin(); it != Cards().end();) {
    // Drops only cards without an open instance, because CardOf must still find the others.
    it = it->second->instances.empty() ? Cards().erase(it) : std::next(it);
  }
}

int zintra_test_ctl_get(const char* card, const char* element, unsigned channel, long* value) {
  std::lock_guard lock(gMutex);
  Element* e = FindByName(card, element);
  if (e == nullptr || channel >= e->count) return -ENOENT;
  *value = e->values[channel];
  return 0;
}

int zintra_test_ctl_set(const char* card, const char* element, unsigned channel, long value) {
  std::lock_guard lock(gMutex);
  Element* e = FindByName(card, element);
  if (e == nullptr || channel >= e->count) return -ENOENT;
  if (value < e->min || value > e->max) return -EINVAL;
  e->values[channel] = value;
  Card& c = *Cards().at(card);
  // Announced even if the value is the same as before. The pointer's distance from the first
  // element is its index.
  Announce(c, static_cast<unsigned>(e - c.elements.data()));
  return 0;
}

unsigned long zintra_test_ctl_dump(const char* card, char* out, unsigned long size) {
  std::lock_guard lock(gMutex);
  std::string text;
  auto it = Cards().find(card);
  if (it != Cards().end()) {
    for (const Element& e : it->second->elements) {
      text += e.name + "=";
      for (unsigned i = 0; i < e.count; ++i) {
        if (i) text += ",";
        text += std::to_string(e.values[i]);
      }
      text += ";";
    }
  }
  // With size 0 nothing is written, not even the NUL, and size - 1 cannot wrap round.
  if (size > 0) {
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size();
}

unsigned long zintra_test_ctl_writes(const char* card) {
  std::lock_guard lock(gMutex);
  auto it = Cards().find(card);
  return it == Cards().end() ? 0 : it->second->writes;
}

}  // extern "C"
