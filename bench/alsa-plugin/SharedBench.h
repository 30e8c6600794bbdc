#pragma once
// The virtual bench as seen through alsa-lib: the state that the PCM plugin
// and the control plugin of one bench share, in every process that opens it.
//
// One bench is one POSIX shared-memory segment, named after the user and the
// bench's key ("card" in the alsa configuration): /zintrabench-UID-KEY, or
// without a key the user's own default bench /zintrabench-UID. It holds
//  - the mixer: the elements of the configured layout and their values;
//  - the circuit: the device under test, the leads and the input noise as
//    text in the bench's own notation (see bench/Dut.h), with a
//    serial number that advances with every change;
//  - the card's state: present, gone or stalled (see CardState);
//  - the DAC's output: the left channel of what the playback stream played,
//    full scale = 1, by absolute frame of the bench's clock, in a ring of
//    kRingFrames;
//  - the bench's clock: the wall clock (CLOCK_MONOTONIC at the bench's rate,
//    times its speed), or with patience a clock that waits for a running
//    stream which fell behind (see BenchSettings::patienceSeconds).
// A playback stream writes its frames at the wall-clock frames at which they
// are played; a capture stream renders, for each wall-clock frame it records,
// the drive of `latency` earlier through the output gain, the circuit, the
// noise and the ADC. So `aplay` in one process and `arecord` in another play
// into and record from the same circuit.
//
// The segment lives while some process has the bench open: the first opener
// creates it from its configuration, the last one to close removes it (a
// segment left behind by processes that died is recognised and started anew).
// The segment's own file lock serialises that; nothing else is left behind.
// A segment is the user's alone (mode 0600): one that belongs to somebody
// else, that others may write, or whose fields do not check out is refused
// with the reason, never read.
// Every access takes the segment's process-shared mutex.

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchalsa {

inline constexpr uint32_t kMagic = 0x5A42454Eu;  // "ZBEN"
inline constexpr uint32_t kVersion = 4;
inline constexpr uint32_t kMaxElements = 16;
inline constexpr size_t kRingFrames = size_t{1} << 18;  // about 6 s at 44100 Hz
inline constexpr uint32_t kMaxUsers = 64;
inline constexpr uint32_t kMaxHolds = 16;
inline constexpr size_t kTextSize = 96;

// One mixer element (an alsa control), "Master Playback Volume" and the like.
struct ElementDesc {
  char name[44];
  uint8_t boolean;
  uint8_t count;  // 1 or 2 channels
  int32_t min, max;
};

// What an opener asks for: from the alsa configuration of the PCM or control.
struct BenchSettings {
  std::string key;  // empty: the user's default bench
  std::string component = "open";
  std::string leads;  // empty: the bench's default leads
  std::string noise;  // empty: the bench's default noise
  std::string flaws;  // the capture card's flaws (bench/Card.h); empty: ideal
  std::string mixer = "typical";
  unsigned rate = 44100;
  double latencySeconds = 0.020;
  double drivePeak = 0.9;  // input full scale driven by a full-scale output at full volume
  double speed = 1.0;      // simulated seconds per second of the wall clock
  // 0: the clock is a card's own, and a program that reads or writes late
  // overruns or underruns. Above 0: the clock waits up to this many seconds
  // of the wall clock for a running stream that has fallen behind (a loaded
  // machine, a program under a debugger) before it runs on without it; so
  // the tests on a busy machine see what they would see on an idle one.
  double patienceSeconds = 0.0;
};

// What became of the card, as a test or a person sets it through the control
// device's "Bench Card" control, to see what a program does when a card goes.
enum CardState : int32_t {
  kCardPresent = 0,
  kCardGone = 1,     // as if pulled out: capture fails with ENODEV, nothing opens
  kCardStalled = 2,  // capture delivers nothing; what it missed is lost (an overrun)
  kCardHung = 3,     // the capture's calls do not return (a sound server that died under
                     // its plugin); nothing opens
};

// How far a running stream lets a patient clock go: a playback stream up to
// the end of what it has written, a capture stream up to a full buffer past
// what it has read.
struct StreamHold {
  pid_t pid;  // 0: a free entry
  uint64_t id;
  int64_t until;  // absolute frame
};

struct SharedState {
  uint32_t magic;
  uint32_t version;
  pthread_mutex_t mutex;
  uint32_t users;
  pid_t pids[kMaxUsers];

  uint32_t rate;
  double latencySeconds;
  double drivePeak;
  double speed;

  uint32_t elementCount;
  ElementDesc elements[kMaxElements];
  int32_t values[kMaxElements][2];
  uint64_t elementSerial[kMaxElements];

  char component[kTextSize];
  char leads[kTextSize];
  char noise[kTextSize];
  uint64_t circuitSerial;
  int32_t cardState;  // a CardState

  uint64_t captureOpenings;  // capture streams opened on this bench so far

  double patienceSeconds;
  int64_t clockFrame;  // a patient clock: the bench's frame at wall frame clockWall
  int64_t clockWall;
  int64_t heldSince;  // the wall frame since which the clock waits, or -1
  StreamHold holds[kMaxHolds];

  pid_t playbackPid;  // 0: no playback stream open
  uint64_t playbackId;
  int64_t driveEnd;  // absolute frame one past the last frame written
  float drive[kRingFrames];
};

// Checks the image of a segment (`size` bytes mapped) before anything in it is
// used: its size, the magic and the version, and the users (CheckHeader), and
// then every count, range, text and position that a reader relies on
// (CheckImage). False with what is wrong.
bool CheckHeader(const SharedState& s, size_t size, std::string& error);
bool CheckImage(const SharedState& s, size_t size, std::string& error);

// Readers that stay within the segment's arrays whatever it holds.
uint32_t ElementCount(const SharedState& s);  // at most kMaxElements
unsigned Channels(const ElementDesc& e);      // 1 or 2
std::string FieldText(const char* field, size_t size);
int FindElement(const SharedState& s, const char* name);  // -1: none
// The linear gain of output channel 0 that the mixer's playback controls give
// (the product of every output volume, 0 when one of their switches is off;
// no output control gives 1).
double OutputGain(const SharedState& s);

// Checks a configuration before anything is created: the texts parse and the
// layout is known. False with a one-line reason.
bool CheckSettings(const BenchSettings& settings, std::string& error);

// The shared-memory name of the bench `key` of this user (see above).
std::string SegmentName(const std::string& key);
// How a message names the bench `key`: "bench \"KEY\"", or "default bench".
std::string BenchLabel(const std::string& key);

// The one line a program says when it opens the bench `key` that the live
// processes `others` hold: "zintrabench: the default bench is also open in
// process 4242 (arecord): they share one circuit and its settings".
std::string SharedWithText(const std::string& key, const std::vector<pid_t>& others);

// The wall clock in frames at `rate`, running `speed` times as fast as
// CLOCK_MONOTONIC (the same in every process).
int64_t NowFrame(unsigned rate, double speed);

// An attachment to one bench; closes (and, as the last user, removes) it when destroyed.
class SharedBench {
 public:
  SharedBench() = default;
  ~SharedBench();
  SharedBench(const SharedBench&) = delete;
  SharedBench& operator=(const SharedBench&) = delete;

  // Attaches to the bench `settings.key`, creating it from `settings` when no
  // process has it open. Returns 0 or a negative errno value, with a reason.
  int Attach(const BenchSettings& settings, std::string& error);
  void Detach();
  // The other live processes that had the bench open when this one attached
  // (each once; empty when this process is its only user).
  const std::vector<pid_t>& OthersAtAttach() const { return others_; }

  SharedState* operator->() const { return state_; }
  SharedState& State() const { return *state_; }

  void Lock() const;
  void Unlock() const { pthread_mutex_unlock(&state_->mutex); }

  // With the lock held: an element by name, or -1.
  int FindElement(const char* name) const;
  // With the lock held: sets one value and advances the element's serial.
  void SetValue(uint32_t element, unsigned channel, int32_t value);
  // With the lock held: the linear gain of output channel 0 that the mixer's
  // playback controls give (the product of every output volume, 0 when one of
  // their switches is off; no output control gives 1).
  double OutputGainLocked() const;
  // With the lock held: writes `n` drive samples at absolute frames [from, from + n).
  void WriteDriveLocked(int64_t from, const float* samples, size_t n);
  // With the lock held: the drive at absolute frames [from, from + n); 0 where none was played.
  void ReadDriveLocked(int64_t from, float* out, size_t n) const;
  // With the lock held: forgets whatever was written for frames at or after `from`.
  void TruncateDriveLocked(int64_t from);
  // With the lock held: the bench's clock in frames at `rate` and `speed`: the
  // wall clock, or with patience the clock that waits for the streams' holds
  // (at the bench's own rate; another rate runs on the wall clock).
  int64_t NowLocked(unsigned rate, double speed);
  // With the lock held: the stream `id` of this process lets the clock run up
  // to frame `until` (Hold), or no longer holds it (Release).
  void HoldLocked(uint64_t id, int64_t until);
  void ReleaseLocked(uint64_t id);

 private:
  int OpenLocked(bool create, bool& created, std::string& error);

  SharedState* state_ = nullptr;
  std::string shmName_;
  std::vector<pid_t> others_;
};

class Locked {
 public:
  explicit Locked(const SharedBench& b) : b_(b) { b_.Lock(); }
  ~Locked() { b_.Unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  const SharedBench& b_;
};

// Copies text into a fixed field, NUL-terminated.
void CopyField(char* field, size_t size, const std::string& text);

}  // namespace benchalsa
