// The virtual bench's mixer as an alsa-lib control device ("type zintrabench"):
// the controls of the configured layout (see SharedBench.cpp), whose output
// volumes and switches act on the drive of the circuit, and three controls of
// the bench itself:
//   "Bench Component"       an enumeration of open, short and common parts
//                           ("R=4.7k", "C=100n", "L=10m", ...), plus "custom"
//                           while a component outside the list is connected;
//   "Bench Component Text"  the component as text (64 bytes), any component
//                           the bench's notation can describe;
//   "Bench Card"            present, gone (pulled out: capture fails, nothing
//                           opens), stalled (capture delivers nothing) or hung
//                           (capture's calls do not return, nothing opens).
// So `amixer -D zintrabench cset name='Bench Component' short` shorts the
// leads of a meter that measures on the bench, from another terminal.
//
//   ctl.NAME { type zintrabench card "KEY" mixer "typical" ... }
// takes the same fields as the PCM; the first opener of a key sets the bench up.

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/Dut.h"
#include "bench/alsa-plugin/PluginConfig.h"
#include "bench/alsa-plugin/SharedBench.h"

namespace {

using benchalsa::Locked;
using benchalsa::SharedBench;

constexpr const char* kComponentName = "Bench Component";
constexpr const char* kComponentTextName = "Bench Component Text";
constexpr size_t kComponentTextBytes = 64;
constexpr const char* kCardName = "Bench Card";
// By benchalsa::CardState.
constexpr const char* kCardStates[] = {"present", "gone", "stalled", "hung"};
constexpr unsigned kCardStateCount = sizeof kCardStates / sizeof kCardStates[0];
// The bench's own controls after the mixer's elements.
constexpr unsigned kBenchControls = 3;

constexpr const char* kParts[] = {
    "open",   "short",  "R=10",   "R=22",   "R=47",  "R=100",  "R=220",  "R=470",  "R=1k",
    "R=2.2k", "R=4.7k", "R=10k",  "R=22k",  "R=47k", "R=100k", "R=220k", "R=470k", "R=1M",
    "C=47p",  "C=100p", "C=220p", "C=470p", "C=1n",  "C=2.2n", "C=4.7n", "C=10n",  "C=22n",
    "C=47n",  "C=100n", "C=220n", "C=470n", "C=1u",  "C=2.2u", "C=4.7u", "C=10u",  "L=10u",
    "L=100u", "L=1m",   "L=2.2m", "L=4.7m", "L=10m", "L=22m",  "L=47m",  "L=100m", "custom"};
constexpr unsigned kPartCount = sizeof kParts / sizeof kParts[0];
constexpr unsigned kCustom = kPartCount - 1;

struct Ctl {
  snd_ctl_ext_t ext{};
  SharedBench bench;
  // Changes by any program are found by their serial numbers; this timer
  // wakes a program that waits in poll() to look, ten times a second.
  int timerFd = -1;
  std::array<uint64_t, benchalsa::kMaxElements> seen{};
  uint64_t seenCircuit = 0;
  bool subscribed = false;
};

Ctl* Self(snd_ctl_ext_t* ext) {
  return static_cast<Ctl*>(ext->private_data);
}

// Keys: the mixer's elements first, then the three bench controls.
unsigned MixerCount(const Ctl& c) {
  return benchalsa::ElementCount(c.bench.State());
}
bool IsComponent(const Ctl& c, snd_ctl_ext_key_t key) {
  return key == MixerCount(c);
}
bool IsComponentText(const Ctl& c, snd_ctl_ext_key_t key) {
  return key == MixerCount(c) + 1;
}
bool IsCard(const Ctl& c, snd_ctl_ext_key_t key) {
  return key == MixerCount(c) + 2;
}

const char* NameOf(const Ctl& c, unsigned key) {
  if (key < MixerCount(c)) return c.bench->elements[key].name;
  if (IsCard(c, key)) return kCardName;
  return key == MixerCount(c) ? kComponentName : kComponentTextName;
}

void FillId(const Ctl& c, unsigned key, snd_ctl_elem_id_t* id) {
  snd_ctl_elem_id_set_numid(id, key + 1);
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, NameOf(c, key));
}

// With the lock held: connects `text` if the bench's notation accepts it.
int SetComponentLocked(Ctl& c, const std::string& text) {
  bench::Dut dut;
  std::string why;
  if (text.size() >= benchalsa::kTextSize || !bench::ParseDut(text, dut, why)) return -EINVAL;
  benchalsa::SharedState& s = c.bench.State();
  if (text == benchalsa::FieldText(s.component, sizeof s.component)) return 0;
  benchalsa::CopyField(s.component, sizeof s.component, text);
  ++s.circuitSerial;
  return 1;
}

void Close(snd_ctl_ext_t* ext) {
  Ctl* c = Self(ext);
  if (c->timerFd >= 0) close(c->timerFd);
  delete c;
}

// With the lock held: whether a control changed since this instance last told.
bool ChangedLocked(const Ctl& c) {
  for (unsigned key = 0; key < MixerCount(c); ++key) {
    if (c.seen[key] != c.bench->elementSerial[key]) return true;
  }
  return c.seenCircuit != c.bench->circuitSerial;
}

int ElemCount(snd_ctl_ext_t* ext) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  return static_cast<int>(MixerCount(c) + kBenchControls);
}

int ElemList(snd_ctl_ext_t* ext, unsigned offset, snd_ctl_elem_id_t* id) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (offset >= MixerCount(c) + kBenchControls) return -EINVAL;
  FillId(c, offset, id);
  return 0;
}

snd_ctl_ext_key_t FindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  const unsigned count = MixerCount(c) + kBenchControls;
  const unsigned numid = snd_ctl_elem_id_get_numid(id);
  if (numid != 0) return numid <= count ? numid - 1 : SND_CTL_EXT_KEY_NOT_FOUND;
  if (snd_ctl_elem_id_get_index(id) != 0) return SND_CTL_EXT_KEY_NOT_FOUND;
  const char* name = snd_ctl_elem_id_get_name(id);
  for (unsigned key = 0; key < count; ++key) {
    if (std::strcmp(NameOf(c, key), name) == 0) return key;
  }
  return SND_CTL_EXT_KEY_NOT_FOUND;
}

int GetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned* acc,
                 unsigned* count) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  *acc = SND_CTL_EXT_ACCESS_READWRITE;
  if (IsComponent(c, key) || IsCard(c, key)) {
    *type = SND_CTL_ELEM_TYPE_ENUMERATED;
    *count = 1;
  } else if (IsComponentText(c, key)) {
    *type = SND_CTL_ELEM_TYPE_BYTES;
    *count = kComponentTextBytes;
  } else if (key < MixerCount(c)) {
    const benchalsa::ElementDesc& e = c.bench->elements[key];
    *type = e.boolean != 0 ? SND_CTL_ELEM_TYPE_BOOLEAN : SND_CTL_ELEM_TYPE_INTEGER;
    *count = benchalsa::Channels(e);
  } else {
    return -EINVAL;
  }
  return 0;
}

int GetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (key >= MixerCount(c)) return -EINVAL;
  *imin = c.bench->elements[key].min;
  *imax = c.bench->elements[key].max;
  *istep = 1;
  return 0;
}

int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (key >= MixerCount(c)) return -EINVAL;
  for (unsigned ch = 0; ch < benchalsa::Channels(c.bench->elements[key]); ++ch) {
    value[ch] = c.bench->values[key][ch];
  }
  return 0;
}

int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (key >= MixerCount(c)) return -EINVAL;
  const benchalsa::ElementDesc& e = c.bench->elements[key];
  const unsigned channels = benchalsa::Channels(e);
  for (unsigned ch = 0; ch < channels; ++ch) {
    if (value[ch] < e.min || value[ch] > e.max) return -EINVAL;
  }
  bool changed = false;
  for (unsigned ch = 0; ch < channels; ++ch) {
    changed = changed || c.bench->values[key][ch] != value[ch];
    c.bench.SetValue(static_cast<uint32_t>(key), ch, static_cast<int32_t>(value[ch]));
  }
  return changed ? 1 : 0;
}

int GetEnumeratedInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items) {
  if (IsCard(*Self(ext), key)) {
    *items = kCardStateCount;
    return 0;
  }
  if (!IsComponent(*Self(ext), key)) return -EINVAL;
  *items = kPartCount;
  return 0;
}

int GetEnumeratedName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned item, char* name,
                      size_t max) {
  const bool card = IsCard(*Self(ext), key);
  if ((!card && !IsComponent(*Self(ext), key)) || item >= (card ? kCardStateCount : kPartCount) ||
      max == 0) {
    return -EINVAL;
  }
  std::strncpy(name, card ? kCardStates[item] : kParts[item], max - 1);
  name[max - 1] = '\0';
  return 0;
}

int ReadEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (IsCard(c, key)) {
    items[0] = static_cast<unsigned>(c.bench->cardState);
    return 0;
  }
  if (!IsComponent(c, key)) return -EINVAL;
  items[0] = kCustom;
  for (unsigned i = 0; i < kCustom; ++i) {
    if (std::strncmp(kParts[i], c.bench->component, sizeof c.bench->component) == 0) items[0] = i;
  }
  return 0;
}

int WriteEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned* items) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (IsCard(c, key)) {
    if (items[0] >= kCardStateCount) return -EINVAL;
    const auto state = static_cast<int32_t>(items[0]);
    if (c.bench->cardState == state) return 0;
    c.bench->cardState = state;
    return 1;
  }
  if (!IsComponent(c, key) || items[0] >= kPartCount) return -EINVAL;
  if (items[0] == kCustom) return 0;  // a custom part is connected through the text
  return SetComponentLocked(c, kParts[items[0]]);
}

int ReadBytes(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned char* data, size_t max) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (!IsComponentText(c, key)) return -EINVAL;
  std::memset(data, 0, max);
  std::memcpy(data, c.bench->component,
              std::min(max, strnlen(c.bench->component, sizeof c.bench->component)));
  return 0;
}

int WriteBytes(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned char* data, size_t max) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (!IsComponentText(c, key)) return -EINVAL;
  const auto* text = reinterpret_cast<const char*>(data);
  return SetComponentLocked(c, std::string(text, strnlen(text, max)));
}

void SubscribeEvents(snd_ctl_ext_t* ext, int subscribe) {
  Self(ext)->subscribed = subscribe != 0;
}

// Changes made by any program on the bench, found by their serial numbers.
int ReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned* mask) {
  Ctl& c = *Self(ext);
  Locked lock(c.bench);
  if (!c.subscribed) return -EAGAIN;
  for (unsigned key = 0; key < MixerCount(c); ++key) {
    if (c.seen[key] != c.bench->elementSerial[key]) {
      c.seen[key] = c.bench->elementSerial[key];
      FillId(c, key, id);
      *mask = SND_CTL_EVENT_MASK_VALUE;
      return 1;
    }
  }
  if (c.seenCircuit != c.bench->circuitSerial) {
    // Both bench controls changed; the text follows as a second event next time.
    c.seenCircuit = c.bench->circuitSerial;
    FillId(c, MixerCount(c), id);
    *mask = SND_CTL_EVENT_MASK_VALUE;
    return 1;
  }
  return -EAGAIN;
}

int PollRevents(snd_ctl_ext_t* ext, struct pollfd* pfd, unsigned int nfds,
                unsigned short* revents) {
  Ctl& c = *Self(ext);
  if (nfds != 1) return -EINVAL;
  if (pfd[0].revents & POLLIN) {
    uint64_t expirations = 0;
    [[maybe_unused]] ssize_t n = read(c.timerFd, &expirations, sizeof expirations);
  }
  Locked lock(c.bench);
  *revents = c.subscribed && ChangedLocked(c) ? POLLIN : 0;
  return 0;
}

const snd_ctl_ext_callback_t kCallbacks = [] {
  snd_ctl_ext_callback_t c{};
  c.close = Close;
  c.elem_count = ElemCount;
  c.elem_list = ElemList;
  c.find_elem = FindElem;
  c.get_attribute = GetAttribute;
  c.get_integer_info = GetIntegerInfo;
  c.get_enumerated_info = GetEnumeratedInfo;
  c.get_enumerated_name = GetEnumeratedName;
  c.read_integer = ReadInteger;
  c.write_integer = WriteInteger;
  c.read_enumerated = ReadEnumerated;
  c.write_enumerated = WriteEnumerated;
  c.read_bytes = ReadBytes;
  c.write_bytes = WriteBytes;
  c.subscribe_events = SubscribeEvents;
  c.read_event = ReadEvent;
  c.poll_revents = PollRevents;
  return c;
}();

}  // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(zintrabench) {
  (void)root;
  benchalsa::BenchSettings settings;
  std::string error;
  if (!benchalsa::ReadSettings(conf, settings, error)) {
    SNDERR("zintrabench: %s", error.c_str());
    return -EINVAL;
  }
  auto c = std::make_unique<Ctl>();
  if (int err = c->bench.Attach(settings, error); err < 0) {
    SNDERR("zintrabench: %s", error.c_str());
    return err;
  }
  c->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (c->timerFd < 0) return -errno;
  itimerspec every{};
  every.it_interval.tv_nsec = 100000000;
  every.it_value = every.it_interval;
  timerfd_settime(c->timerFd, 0, &every, nullptr);
  {
    Locked lock(c->bench);
    for (unsigned key = 0; key < MixerCount(*c); ++key) c->seen[key] = c->bench->elementSerial[key];
    c->seenCircuit = c->bench->circuitSerial;
  }
  c->ext.version = SND_CTL_EXT_VERSION;
  c->ext.card_idx = 0;
  std::strncpy(c->ext.id, "ZintraBench", sizeof c->ext.id - 1);
  std::strncpy(c->ext.driver, "zintrabench", sizeof c->ext.driver - 1);
  std::strncpy(c->ext.name, "Zintra virtual bench", sizeof c->ext.name - 1);
  std::strncpy(c->ext.longname, ("Zintra virtual bench " + settings.key).c_str(),
               sizeof c->ext.longname - 1);
  std::strncpy(c->ext.mixername, "Zintra bench mixer", sizeof c->ext.mixername - 1);
  c->ext.poll_fd = c->timerFd;
  c->ext.callback = &kCallbacks;
  c->ext.private_data = c.get();
  const int err = snd_ctl_ext_create(&c->ext, name, mode);
  if (err < 0) {
    close(c->timerFd);
    return err;
  }
  *handlep = c->ext.handle;
  c.release();  // owned by the control handle now; freed in Close
  return 0;
}
SND_CTL_PLUGIN_SYMBOL(zintrabench);

}  // extern "C"
