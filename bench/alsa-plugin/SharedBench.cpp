/*
 * Keeps a bench in shared memory, so that processes of one user that open the same key work on one
 * mixer, drive signal and clock. Attach checks the settings, opens the segment, sets up or checks
 * its content and lists the process; Detach takes the process off the list and removes the segment
 * after the last one. The file lock covers opening and removal, the mutex inside the segment
 * covers its content, and where both are needed the file lock comes first. Methods ending in
 * Locked expect the caller to hold the mutex after a successful Attach.
 */
#include "bench/alsa-plugin/SharedBench.h"
#include "bench/Card.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "bench/Dut.h"

namespace benchalsa {
namespace {

// One mixer control as a bench starts with it: count is the number of channels, and start is the
// value given to each of them. A switch is a boolean with the range 0 to 1.
struct LayoutElement {
  const char* name;
  bool boolean;
  uint8_t count;
  int32_t min, max;
  int32_t start;
};

// The mixers the bench can have. "typical" is a card with the usual lines;
// "usb" and "speaker-mic" are laid out as USB audio interfaces are: no "Line"
// control although the line inputs record in stereo.
constexpr LayoutElement kTypical[] = {
    {"Master Playback Volume", false, 2, 0, 87, 70}, {"Master Playback Switch", true, 2, 0, 1, 1},
    {"PCM Playback Volume", false, 2, 0, 255, 200},  {"PCM Playback Switch", true, 2, 0, 1, 1},
    {"Line Playback Volume", false, 2, 0, 31, 20},   {"Line Playback Switch", true, 2, 0, 1, 0},
    {"Mic Playback Volume", false, 1, 0, 31, 10},    {"Mic Playback Switch", true, 1, 0, 1, 0},
    {"Capture Volume", false, 2, 0, 63, 40},         {"Capture Switch", true, 2, 0, 1, 1},
};
constexpr LayoutElement kUsb[] = {
    {"PCM Playback Volume", false, 2, 0, 127, 100},
    {"PCM Playback Switch", true, 1, 0, 1, 1},
    {"Mic Capture Volume", false, 2, 0, 100, 80},
    {"Mic Capture Switch", true, 1, 0, 1, 1},
};
constexpr LayoutElement kSpeakerMic[] = {
    {"Speaker Playback Volume", false, 2, 0, 37, 30}, {"Speaker Playback Switch", true, 1, 0, 1, 1},
    {"Mic Playback Volume", false, 1, 0, 31, 0},      {"Mic Playback Switch", true, 1, 0, 1, 0},
    {"Mic Capture Volume", false, 2, 0, 35, 20},      {"Mic Capture Switch", true, 1, 0, 1, 1},
};

struct Layout {
  const LayoutElement* elements;
  size_t count;
};

std::optional<Layout> FindLayout(std::string_view name) {
  if (name == "typical") return Layout{kTypical, std::size(kTypical)};
  if (name == "usb") return Layout{kUsb, std::size(kUsb)};
  if (name == "speaker-mic") return Layout{kSpeakerMic, std::size(kSpeakerMic)};
  return std::nullopt;
}

void LockState(SharedState& s) {
  // The mutex is robust: when its holder died, the next locker gets EOWNERDEAD and does own the
  // lock. Without the call that marks it consistent, the unlock would make the mutex unusable for
  // good. The data stays as the dead process left it.
  if (pthread_mutex_lock(&s.mutex) == EOWNERDEAD) pthread_mutex_consistent(&s.mutex);
}

bool Alive(pid_t pid) {
  // Signal 0 sends nothing and only tests for the process; EPERM means that it exists but may not
  // be signalled. Pids of 0 or less are ruled out first, because kill would take them as process
  // groups.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

void Initialise(SharedState& s, const BenchSettings& settings) {
  // This clears the magic, the user list and the holds along with the rest in front of drive. The
  // magic and version are written last, so a set-up cut short leaves them zero and the next Attach
  // starts over. The caller must hold the file lock, since the mutex itself is made anew here.
  std::memset(static_cast<void*>(&s), 0, offsetof(SharedState, drive));
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&s.mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  s.rate = settings.rate;
  s.latencySeconds = settings.latencySeconds;
  s.drivePeak = settings.drivePeak;
  s.speed = settings.speed;
  s.patienceSeconds = settings.patienceSeconds;
  // The bench clock starts level with the wall clock; from then on NowLocked moves the pair
  // forward together.
  s.clockFrame = s.clockWall = NowFrame(s.rate, s.speed);
  s.heldSince = -1;
  // The dereference relies on CheckSettings having refused unknown mixer names, which Attach does
  // before it opens anything.
  const Layout layout = *FindLayout(settings.mixer);
  s.elementCount = static_cast<uint32_t>(layout.count);
  for (size_t i = 0; i < layout.count; ++i) {
    const LayoutElement& e = layout.elements[i];
    CopyField(s.elements[i].name, sizeof s.elements[i].name, e.name);
    s.elements[i].boolean = e.boolean ? 1 : 0;
    s.elements[i].count = e.count;
    s.elements[i].min = e.min;
    s.elements[i].max = e.max;
    // Both channels are filled even when count is 1.
    s.values[i][0] = s.values[i][1] = e.start;
  }
  CopyField(s.component, sizeof s.component, settings.component);
  CopyField(s.leads, sizeof s.leads, settings.leads);
  CopyField(s.noise, sizeof s.noise, settings.noise);
  std::fill(std::begin(s.drive), std::end(s.drive), 0.0f);
  s.magic = kMagic;
  s.version = kVersion;
}

}  // namespace

std::string SegmentName(const std::string& key) {
  std::string name = "/zintrabench-" + std::to_string(::getuid());
  if (key.empty()) return name;
  name += '-';
  // A shared memory name may not hold a further slash, so whatever is not a letter or digit
  // becomes an underscore: uid 1000 with key "my card" gives /zintrabench-1000-my_card.
  for (char c : key) name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  return name;
}

std::string BenchLabel(const std::string& key) {
  return key.empty() ? std::string("default bench") : "bench \"" + key + "\"";
}

namespace {

// A process's command name from /proc, or "" when it cannot be read.
std::string CommandOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (f == nullptr) return {};
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, f) != nullptr;
  std::fclose(f);
  if (!read) return {};
  std::string name;
  for (const char* c = text; *c != '\0' && *c != '\n'; ++c) {
    // A process can choose its own name, so unprintable bytes are replaced to keep the message on
    // one readable line.
    name += (std::isprint(static_cast<unsigned char>(*c)) != 0) ? *c : '?';
  }
  return name;
}

}  // namespace

std::string SharedWithText(const std::string& key, const std::vector<pid_t>& others) {
  std::string text = "zintrabench: the " + BenchLabel(key) + " is also open in process" +
                     (others.size() > 1 ? "es " : " ");
  for (size_t i = 0; i < others.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(others[i]);
    if (const std::string name = CommandOf(others[i]); !name.empty()) text += " (" + name + ")";
  }
  return text + ": they share one circuit and its settings";
}

// Stops at the first bad setting and names it in error. Empty leads, noise and flaws count as not
// given and are skipped, while the component is always parsed. The ranges of the real numbers are
// written as negated conditions so that NaN, which fails every comparison, is refused as well.
bool CheckSettings(const BenchSettings& settings, std::string& error) {
  bench::Dut dut;
  std::string why;
  if (!bench::ParseDut(settings.component, dut, why)) {
    error = "component: " + why;
    return false;
  }
  if (settings.component.size() >= kTextSize) {
    error = "component: the text is too long";
    return false;
  }
  if (!settings.leads.empty()) {
    bench::Leads leads;
    if (!bench::ParseLeads(settings.leads, leads, why)) {
      error = "leads: " + why;
      return false;
    }
  }
  if (!settings.noise.empty()) {
    std::optional<double> noise;
    if (!bench::ParseNoise(settings.noise, noise, why)) {
      error = "noise: " + why;
      return false;
    }
  }
  if (settings.leads.size() >= kTextSize || settings.noise.size() >= kTextSize) {
    error = "leads or noise: the text is too long";
    return false;
  }
  if (bench::CardFlaws flaws;
      !settings.flaws.empty() && !bench::ParseCard(settings.flaws, flaws, why)) {
    error = "flaws: " + why;
    return false;
  }
  if (!FindLayout(settings.mixer)) {
    error = "mixer: unknown layout \"" + settings.mixer + "\" (typical, usb or speaker-mic)";
    return false;
  }
  if (settings.rate < 8000 || settings.rate > 192000) {
    error = "rate: not between 8000 and 192000";
    return false;
  }
  if (!(settings.drivePeak > 0.0 && settings.drivePeak <= 4.0)) {
    error = "drive: not above 0 and at most 4";
    return false;
  }
  if (!(settings.speed >= 0.1 && settings.speed <= 16.0)) {
    error = "speed: not between 0.1 and 16";
    return false;
  }
  if (!(settings.patienceSeconds >= 0.0 && settings.patienceSeconds <= 600.0)) {
    error = "patience: not between 0 and 600 seconds";
    return false;
  }
  if (!(settings.latencySeconds >= 0.0 && settings.latencySeconds <= 1.0)) {
    error = "latency: not between 0 and 1 second";
    return false;
  }
  return true;
}

int64_t NowFrame(unsigned rate, double speed) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const double ns = static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
  // With rate 48000 and speed 2, half a second of monotonic time is about 24000 times 2, or 48000
  // frames. The clock is common to the whole system, so processes with equal rate and speed count
  // the same frames.
  return static_cast<int64_t>(std::floor(ns * (rate * speed / 1e9)));
}

SharedBench::~SharedBench() {
  Detach();
}

// Who owns a file: "user NAME (uid N)".
std::string OwnerOf(uid_t uid) {
  std::string who = "uid " + std::to_string(uid);
  passwd entry{}, *found = nullptr;
  char buffer[1024];
  // An unknown uid gives success with found still null, and an entry too large for the buffer
  // gives an error; both fall back to the bare uid.
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return "user " + std::string(found->pw_name) + " (" + who + ")";
  }
  return who;
}

// Opens the named segment and takes its file lock. A segment is only ever
// used when it is the user's own and closed to everybody else: a new one is
// created exclusively, an existing one must belong to the user with mode
// 0600. Creation, the first initialisation and removal happen under the
// file lock, so a segment is never removed while another process attaches
// to it; a process that waited for the lock of a segment removed meanwhile
// opens the name again. `created` tells whether this call made it.
int SharedBench::OpenLocked(bool create, bool& created, std::string& error) {
  const std::string path = "/dev/shm" + shmName_;
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = false;
    int fd = -1;
    if (create) {
      // O_EXCL makes creation fail with EEXIST when the name is taken, which is how created can
      // tell a new segment from an existing one.
      fd = ::shm_open(shmName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      created = fd >= 0;
    }
    if (fd < 0 && (!create || errno == EEXIST)) {
      fd = ::shm_open(shmName_.c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0 && errno == ENOENT && create) continue;  // removed meanwhile: create it
    }
    if (fd < 0) {
      const int e = errno;
      struct stat named {};
      // A segment of another user with mode 0600 cannot even be opened, so the owner check further
      // down is never reached; looking at the path gives the clearer message.
      if (e == EACCES && ::stat(path.c_str(), &named) == 0 && named.st_uid != ::getuid()) {
        error = "the shared memory " + path + " belongs to " + OwnerOf(named.st_uid) +
                ", not to you: the bench is not used";
        return -EPERM;
      }
      error = "cannot open the shared memory " + path + ": " + std::strerror(e);
      return -e;
    }
    struct stat held {};
    if (::fstat(fd, &held) < 0) {
      const int e = errno;
      ::close(fd);
      error = "cannot examine the shared memory " + path + ": " + std::strerror(e);
      return -e;
    }
    // The umask can take bits away from the mode given at creation, and the next opener accepts
    // nothing but exactly 0600.
    if (created) ::fchmod(fd, 0600);  // whatever the umask
    if (!created && held.st_uid != ::getuid()) {
      ::close(fd);
      error = "the shared memory " + path + " belongs to " + OwnerOf(held.st_uid) +
              ", not to you: the bench is not used";
      return -EPERM;
    }
    if (!created && (held.st_mode & 07777) != 0600) {
      ::close(fd);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(held.st_mode & 07777));
      error = "the shared memory " + path + " has mode " + mode +
              ", not 0600: others could change the bench; it is not used";
      return -EPERM;
    }
    if (::flock(fd, LOCK_EX) < 0) {
      const int e = errno;
      ::close(fd);
      error = "cannot lock the shared memory " + path + ": " + std::strerror(e);
      return -e;
    }
    struct stat named {};
    // The lock belongs to the opened file, not to its name. While this call waited, the last user
    // may have unlinked the segment, so the name must still lead to the same inode on the same
    // device; otherwise the name is opened again.
    if (::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      return fd;
    }
    ::close(fd);  // removed while we waited: the name leads to a new one
  }
  error = "the shared memory " + path + " keeps changing";
  return -EAGAIN;
}

int SharedBench::Attach(const BenchSettings& settings, std::string& error) {
  // This must come before shmName_ changes, because Detach uses the old name to find and unlink
  // the old segment.
  Detach();
  if (!CheckSettings(settings, error)) return -EINVAL;
  shmName_ = SegmentName(settings.key);
  bool created = false;
  const int fd = OpenLocked(true, created, error);
  if (fd < 0) return fd;
  int result = 0;
  void* map = MAP_FAILED;
  struct stat st {};
  // Empty: new, or made by an opener that waits for the lock to set it up.
  bool empty = created;
  if (::fstat(fd, &st) < 0) {
    result = -errno;
    error = "cannot examine the shared memory: " + std::string(std::strerror(errno));
  } else if (st.st_size == 0) {
    empty = true;
    // The file needs its full size before it is used through the mapping, as touching pages past
    // its end raises SIGBUS. The added bytes read as zero.
    if (::ftruncate(fd, sizeof(SharedState)) < 0) {
      result = -errno;
      error = "cannot size the shared memory: " + std::string(std::strerror(errno));
    }
  } else if (static_cast<size_t>(st.st_size) != sizeof(SharedState)) {
    result = -EPROTO;
    error = "the shared memory /dev/shm" + shmName_ + " is not a bench: it has " +
            std::to_string(st.st_size) + " bytes, a bench has " +
            std::to_string(sizeof(SharedState)) + "; close the programs using it or remove it";
  }
  if (result == 0) {
    map = ::mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      result = -errno;
      error = "cannot map the shared memory: " + std::string(std::strerror(errno));
    }
  }
  if (result == 0) {
    auto* s = static_cast<SharedState*>(map);
    // Nothing in a segment is used before it is checked. A bench whose users
    // all died is stale and set up anew; so is one whose set-up was cut short
    // (still all zero). A damaged one that live programs still list, or one
    // of another version, is left to them.
    bool fresh = empty || (s->magic == 0 && s->version == 0);
    std::string why;
    if (!fresh && !CheckHeader(*s, sizeof(SharedState), why)) {
      result = -EPROTO;
    } else if (!fresh) {
      uint32_t alive = 0;
      for (uint32_t i = 0; i < s->users; ++i) alive += Alive(s->pids[i]) ? 1 : 0;
      if (alive == 0) {
        fresh = true;
      } else if (!CheckImage(*s, sizeof(SharedState), why)) {
        result = -EPROTO;
      } else {
        // Users that died without detaching do not keep an old bench alive.
        LockState(*s);
        alive = 0;
        for (uint32_t i = 0; i < s->users; ++i) {
          // Live pids are moved forward in place: 10, 20, 30 with 20 dead becomes 10, 30. The
          // write index never passes the read index, so no unread entry is lost.
          if (Alive(s->pids[i])) s->pids[alive++] = s->pids[i];
        }
        s->users = alive;
        if (!Alive(s->playbackPid)) s->playbackPid = 0;
        pthread_mutex_unlock(&s->mutex);
      }
    }
    if (result < 0) {
      error = "the shared memory /dev/shm" + shmName_ + " is not a bench that can be used: " + why +
              "; close the programs using it or remove it";
    } else {
      if (fresh) Initialise(*s, settings);
      LockState(*s);
      others_.clear();
      for (uint32_t i = 0; i < s->users; ++i) {
        const pid_t pid = s->pids[i];
        // A process may be listed several times, once per attachment. With self 100, the list 100,
        // 200, 200 gives just 200.
        if (pid != ::getpid() && Alive(pid) &&
            std::find(others_.begin(), others_.end(), pid) == others_.end()) {
          others_.push_back(pid);
        }
      }
      if (s->users < kMaxUsers) {
        s->pids[s->users++] = ::getpid();
      } else {
        result = -EBUSY;
        error = "too many programs have the bench open";
      }
      pthread_mutex_unlock(&s->mutex);
    }
    if (result == 0) {
      state_ = s;
    } else {
      ::munmap(map, sizeof(SharedState));
    }
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return result;
}

void SharedBench::Detach() {
  others_.clear();
  if (state_ == nullptr) return;
  std::string error;
  bool created = false;
  // The file lock is held from here until after the unlink, so no other process can attach between
  // finding the list empty and removing the name. If it cannot be had, the entry is still removed
  // and the segment stays; the next Attach finds no live user in it and sets it up anew.
  const int fd = OpenLocked(false, created, error);
  bool last = false;
  {
    Lock();
    const pid_t self = ::getpid();
    // One entry per attachment: remove one of ours.
    for (uint32_t i = 0; i < state_->users; ++i) {
      if (state_->pids[i] == self) {
        // The last entry fills the gap, as the order does not matter: removing 5 from 5, 7, 9
        // leaves 9, 7.
        state_->pids[i] = state_->pids[--state_->users];
        break;
      }
    }
    last = state_->users == 0;
    Unlock();
  }
  ::munmap(state_, sizeof(SharedState));
  state_ = nullptr;
  if (fd >= 0) {
    if (last) ::shm_unlink(shmName_.c_str());
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
}

void SharedBench::Lock() const {
  LockState(*state_);
}

int SharedBench::FindElement(const char* name) const {
  return benchalsa::FindElement(*state_, name);
}

void SharedBench::SetValue(uint32_t element, unsigned channel, int32_t value) {
  // The serial counts real changes, so writing 20 over 20 leaves it alone. Element, channel and
  // range are not checked here.
  if (state_->values[element][channel] == value) return;
  state_->values[element][channel] = value;
  ++state_->elementSerial[element];
}

double SharedBench::OutputGainLocked() const {
  return OutputGain(*state_);
}

void SharedBench::WriteDriveLocked(int64_t from, const float* samples, size_t n) {
  SharedState& s = *state_;
  const auto ring = static_cast<int64_t>(kRingFrames);
  // A gap since the last frame written was silence.
  for (int64_t p = std::max(s.driveEnd, from - ring); p < from; ++p) s.drive[p % ring] = 0.0f;
  for (size_t i = 0; i < n; ++i) s.drive[(from + static_cast<int64_t>(i)) % ring] = samples[i];
  s.driveEnd = std::max(s.driveEnd, from + static_cast<int64_t>(n));
}

void SharedBench::ReadDriveLocked(int64_t from, float* out, size_t n) const {
  const SharedState& s = *state_;
  const auto ring = static_cast<int64_t>(kRingFrames);
  for (size_t i = 0; i < n; ++i) {
    const int64_t p = from + static_cast<int64_t>(i);
    // Frames not yet written, or more than a ring behind driveEnd, read as silence: with a ring of
    // 8 and driveEnd 20, only frames 12 to 19 come from the ring.
    out[i] = (p >= 0 && p < s.driveEnd && p >= s.driveEnd - ring) ? s.drive[p % ring] : 0.0f;
  }
}

void SharedBench::TruncateDriveLocked(int64_t from) {
  // The samples stay in the ring, but frames from driveEnd on read as silence.
  if (state_->driveEnd > from) state_->driveEnd = from;
}

int64_t SharedBench::NowLocked(unsigned rate, double speed) {
  SharedState& s = *state_;
  const int64_t wall = NowFrame(rate, speed);
  // Holds count in frames of the bench's own rate and speed, so a caller with others gets the
  // plain wall clock, as does everyone when patience is 0.
  if (!(s.patienceSeconds > 0.0) || rate != s.rate || speed != s.speed) return wall;
  // Where the wall clock would take the clock since it was last asked.
  const int64_t target = s.clockFrame + (wall - s.clockWall);
  int64_t until = target;
  for (StreamHold& h : s.holds) {
    if (h.pid == 0) continue;
    if (!Alive(h.pid)) {
      // A stream whose process died can no longer move its hold, so its slot is freed.
      h.pid = 0;
      continue;
    }
    until = std::min(until, h.until);
  }
  int64_t now = target;
  // A card that went away or stalls is a fault a test asked for: nothing waits for it.
  if (until < target && s.cardState == kCardPresent) {
    if (s.heldSince < 0) s.heldSince = wall;
    // Patience is turned into frames: 2 seconds at 48000 and speed 1 are 96000. Once it has run
    // out, heldSince is kept, so the clock runs on past the late stream without a new wait.
    const auto patience = static_cast<int64_t>(s.patienceSeconds * rate * speed);
    if (wall - s.heldSince < patience) {
      // A hold that lies behind the clock stops it but cannot turn it back.
      now = std::max(s.clockFrame, until);
      if (now > s.clockFrame) s.heldSince = wall;  // the late stream moves: patience anew
    }
  } else if (target > s.clockFrame) {
    // This needs real progress: a second call within the same frame has target equal to clockFrame
    // and must not restart the patience of a held clock.
    s.heldSince = -1;
  }
  s.clockFrame = now;
  s.clockWall = wall;
  return now;
}

void SharedBench::HoldLocked(uint64_t id, int64_t until) {
  const pid_t self = ::getpid();
  StreamHold* free = nullptr;
  // A stream is known by its pid and id together. The whole table is searched for its entry before
  // a free slot is taken, since a second entry with an old limit would keep holding the clock.
  for (StreamHold& h : state_->holds) {
    if (h.pid == self && h.id == id) {
      h.until = until;
      return;
    }
    if (h.pid == 0 && free == nullptr) free = &h;
  }
  if (free != nullptr) *free = StreamHold{self, id, until};  // else: more streams than holds
}

void SharedBench::ReleaseLocked(uint64_t id) {
  const pid_t self = ::getpid();
  for (StreamHold& h : state_->holds) {
    // Matching the pid as well leaves alone a stream of another process that uses the same id.
    if (h.pid == self && h.id == id) h.pid = 0;
  }
}

}  // namespace benchalsa
