/*
 * Simulates a recording device whose clock is the test: nothing is recorded until a fill method is
 * called. The device calls that take a handle first consult the failure rules, then check the
 * handle, then act, and log their outcome. AddBuffer puts headers in queue_, and the fill methods
 * or Reset take them from its front, complete them and post a message to the callback of the
 * opening. Public methods take mutex_ once and the private helpers rely on it, so a helper must
 * not call a public method: the mutex is not recursive.
 */
#include "tests/doubles/ScriptedWaveIn.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/WaveHeaderRules.h"

namespace platform {
namespace {

// Handles are made-up values, never addresses: a stale handle can never turn
// valid again by chance, because every opening takes the next value.
constexpr uintptr_t kHandleBase = 0x5C1D0000u;

bool FormatAccepted(const WaveFormatEx& f) {
  // The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs a block of
  // 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes per second.
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
         f.wBitsPerSample == 16 && f.nSamplesPerSec > 0 &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
         f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

std::string DefaultErrorText(MMRESULT code) {
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, code);
  (void)ec;
  // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
  std::string n(digits, end);
  if (code == MMSYSERR_NOERROR) return "scripted device reported no error (code 0)";
  return "scripted device refused the call (code " + n + ")";
}

}  // namespace

const char* WaveInCallName(WaveInCall kind) {
  switch (kind) {
    case WaveInCall::GetNumDevs:
      return "GetNumDevs";
    case WaveInCall::Open:
      return "Open";
    case WaveInCall::PrepareHeader:
      return "PrepareHeader";
    case WaveInCall::UnprepareHeader:
      return "UnprepareHeader";
    case WaveInCall::AddBuffer:
      return "AddBuffer";
    case WaveInCall::Start:
      return "Start";
    case WaveInCall::Reset:
      return "Reset";
    case WaveInCall::Close:
      return "Close";
    case WaveInCall::GetErrorText:
      return "GetErrorText";
  }
  return "?";
}

ScriptedWaveIn::ScriptedWaveIn(uint32_t deviceCount) : deviceCount_(deviceCount) {}

// --- helpers (mutex_ held) ---

bool ScriptedWaveIn::Valid(HWAVEIN handle) const {
  // Close leaves generation_ as it is, so open_ is what rejects the handle between Close and the
  // next Open. The first opening has generation 1, as Open steps it before making the handle.
  return open_ && reinterpret_cast<uintptr_t>(handle) == kHandleBase + generation_;
}

int ScriptedWaveIn::IndexOf(const WaveHeader* header) const {
  if (header == nullptr) return -1;
  auto it = std::find(known_.begin(), known_.end(), header);
  return it == known_.end() ? -1 : static_cast<int>(it - known_.begin());
}

// A rule that matches but is not yet due, or already past, lets the search go on to later rules.
// With nth = 2 the first matching call passes, the second fails, and later ones pass again because
// seen has moved beyond 2.
MMRESULT ScriptedWaveIn::Injected(WaveInCall kind, int header) {
  for (Failure& f : failures_) {
    if (f.kind != kind) continue;
    // Calls without a header arrive with -1, so a rule that names a header neither fires for them
    // nor counts them.
    if (f.header >= 0 && f.header != header) continue;
    ++f.seen;
    if (f.nth == 0 || f.nth == f.seen) return f.code;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedWaveIn::Log(WaveInCall kind, const WaveHeader* header, MMRESULT result) {
  // The index is looked up at logging time, so a header must be in known_ before this runs to be
  // logged by number. Returning the result lets callers log and leave in one statement.
  calls_.push_back(WaveInCallRecord{kind, IndexOf(header), header, result});
  return result;
}

// The header must be in queue_, since erasing the end iterator is undefined. It is completed and
// taken off the queue before the message goes out, so whoever receives the message finds it
// finished.
void ScriptedWaveIn::HandBack(WaveHeader* header, uint32_t bytesRecorded) {
  CompleteWaveHeader(header, bytesRecorded);
  queue_.erase(std::find(queue_.begin(), queue_.end(), header));
  ++posted_;
  callback_->Post(MM_WIM_DATA, kHandleBase + generation_, reinterpret_cast<intptr_t>(header));
}

// --- WaveInDevice ---

uint32_t ScriptedWaveIn::GetNumDevs() {
  std::lock_guard lock(mutex_);
  // The result is a count rather than a code, so the failure rules are not consulted here;
  // SetDeviceCount is the way to script it.
  calls_.push_back(WaveInCallRecord{WaveInCall::GetNumDevs, -1, nullptr, MMSYSERR_NOERROR});
  return deviceCount_;
}

MMRESULT ScriptedWaveIn::Open(HWAVEIN* handle, uint32_t deviceId, const WaveFormatEx* format,
                              WindowHandle callback, uintptr_t /*instance*/, uint32_t flags) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::Open;
  if (MMRESULT e = Injected(k, -1)) return Log(k, nullptr, e);
  if (vanished_) return Log(k, nullptr, vanishCode_);
  if (handle == nullptr || format == nullptr) return Log(k, nullptr, MMSYSERR_INVALPARAM);
  // With two devices, numbers 0 and 1 and WAVE_MAPPER pass and 2 is refused; with none, even
  // WAVE_MAPPER is refused.
  if (deviceCount_ == 0 || (deviceId != WAVE_MAPPER && deviceId >= deviceCount_)) {
    return Log(k, nullptr, MMSYSERR_BADDEVICEID);
  }
  if (flags != CALLBACK_WINDOW) return Log(k, nullptr, MMSYSERR_INVALFLAG);
  if (callback == nullptr) return Log(k, nullptr, MMSYSERR_INVALPARAM);
  if (!FormatAccepted(*format)) return Log(k, nullptr, WAVERR_BADFORMAT);
  // There is one opening at a time, whatever the device number. As this check comes last, a bad
  // argument is reported ahead of it.
  if (open_) return Log(k, nullptr, MMSYSERR_ALLOCATED);

  open_ = true;
  started_ = false;
  ++generation_;
  format_ = *format;
  deviceId_ = deviceId;
  flags_ = flags;
  callback_ = callback;
  known_.clear();
  queue_.clear();
  *handle = reinterpret_cast<HWAVEIN>(kHandleBase + generation_);
  return Log(k, nullptr, MMSYSERR_NOERROR);
}

MMRESULT ScriptedWaveIn::PrepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::PrepareHeader;
  // A header is numbered when it is first offered on this opening, even if the
  // preparation fails, so that a failure rule can name it.
  if (Valid(handle) && header != nullptr && IndexOf(header) < 0) known_.push_back(header);
  if (MMRESULT e = Injected(k, IndexOf(header))) return Log(k, header, e);
  if (!Valid(handle)) return Log(k, header, MMSYSERR_INVALHANDLE);
  return Log(k, header, PrepareWaveHeader(header, size));
}

MMRESULT ScriptedWaveIn::UnprepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::UnprepareHeader;
  if (MMRESULT e = Injected(k, IndexOf(header))) return Log(k, header, e);
  if (!Valid(handle)) return Log(k, header, MMSYSERR_INVALHANDLE);
  // The header stays in known_, so preparing it again on this opening keeps its index.
  return Log(k, header, UnprepareWaveHeader(header, size));
}

MMRESULT ScriptedWaveIn::AddBuffer(HWAVEIN handle, WaveHeader* header, uint32_t size) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::AddBuffer;
  if (MMRESULT e = Injected(k, IndexOf(header))) return Log(k, header, e);
  if (!Valid(handle)) return Log(k, header, MMSYSERR_INVALHANDLE);
  // A refusal leaves queue_ unchanged. started_ is not checked, so buffers can be queued before
  // Start.
  if (MMRESULT refused = QueueWaveHeader(header, size, format_.nBlockAlign)) {
    return Log(k, header, refused);
  }
  queue_.push_back(header);
  return Log(k, header, MMSYSERR_NOERROR);
}

MMRESULT ScriptedWaveIn::Start(HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::Start;
  if (MMRESULT e = Injected(k, -1)) return Log(k, nullptr, e);
  if (!Valid(handle)) return Log(k, nullptr, MMSYSERR_INVALHANDLE);
  started_ = true;
  return Log(k, nullptr, MMSYSERR_NOERROR);
}

MMRESULT ScriptedWaveIn::Reset(HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::Reset;
  if (MMRESULT e = Injected(k, -1)) return Log(k, nullptr, e);
  if (!Valid(handle)) return Log(k, nullptr, MMSYSERR_INVALHANDLE);
  // vanished_ is not checked here, so after Vanish the owner can still get its buffers back, which
  // Close requires.
  started_ = false;
  // Every queued buffer comes back, oldest first, with nothing recorded.
  while (!queue_.empty()) HandBack(queue_.front(), 0);
  return Log(k, nullptr, MMSYSERR_NOERROR);
}

MMRESULT ScriptedWaveIn::Close(HWAVEIN handle) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::Close;
  if (MMRESULT e = Injected(k, -1)) return Log(k, nullptr, e);
  if (!Valid(handle)) return Log(k, nullptr, MMSYSERR_INVALHANDLE);
  if (!queue_.empty()) return Log(k, nullptr, WAVERR_STILLPLAYING);
  open_ = false;
  started_ = false;
  // known_ stays until the next opening, so that late calls are still logged by index.
  return Log(k, nullptr, MMSYSERR_NOERROR);
}

MMRESULT ScriptedWaveIn::GetErrorText(MMRESULT code, char* text, uint32_t size) {
  std::lock_guard lock(mutex_);
  const WaveInCall k = WaveInCall::GetErrorText;
  if (MMRESULT e = Injected(k, -1)) return Log(k, nullptr, e);
  if (text == nullptr || size == 0) return Log(k, nullptr, MMSYSERR_INVALPARAM);
  auto it = errorTexts_.find(code);
  const std::string t = it != errorTexts_.end() ? it->second : DefaultErrorText(code);
  // One byte is kept for the terminator: a size of 5 holds four characters. The check for size 0
  // above keeps size - 1 from wrapping round.
  const std::size_t n = std::min<std::size_t>(t.size(), size - 1);
  std::memcpy(text, t.data(), n);
  text[n] = '\0';
  return Log(k, nullptr, MMSYSERR_NOERROR);
}

// --- scripting ---

void ScriptedWaveIn::SetDeviceCount(uint32_t count) {
  std::lock_guard lock(mutex_);
  deviceCount_ = count;
}

void ScriptedWaveIn::FailCall(WaveInCall kind, MMRESULT code, int nth, int header) {
  std::lock_guard lock(mutex_);
  failures_.push_back(Failure{kind, code, nth, header});
}

void ScriptedWaveIn::ClearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void ScriptedWaveIn::SetErrorText(MMRESULT code, std::string text) {
  std::lock_guard lock(mutex_);
  errorTexts_[code] = std::move(text);
}

bool ScriptedWaveIn::FillNextWithGap(uint32_t framesLost) {
  std::lock_guard lock(mutex_);
  if (!open_ || !started_ || queue_.empty() || vanished_) return false;
  WaveHeader* h = queue_.front();
  std::memset(h->lpData, 0, h->dwBufferLength);
  // Only whole frames count as recorded: 1026 bytes with a block of 4 would give 1026 - 2 = 1024.
  CompleteWaveHeader(h, h->dwBufferLength - h->dwBufferLength % format_.nBlockAlign);
  // The gap marks must be in place before the message is posted. HandBack posts at once, so its
  // steps are written out here instead.
  h->dwFlags |= WHDR_GAP;
  h->reserved = framesLost;
  queue_.erase(queue_.begin());
  ++posted_;
  callback_->Post(MM_WIM_DATA, kHandleBase + generation_, reinterpret_cast<intptr_t>(h));
  return true;
}

void ScriptedWaveIn::Vanish(MMRESULT code) {
  std::lock_guard lock(mutex_);
  vanished_ = true;
  vanishCode_ = code;
  // callback_ outlives Close, so open_ is what stops a fault being posted for an opening that has
  // ended. The queue is left for Reset to empty.
  if (open_ && callback_ != nullptr) {
    ++posted_;
    callback_->Post(MM_WIM_FAULT, kHandleBase + generation_, static_cast<intptr_t>(code));
  }
}

void ScriptedWaveIn::Return() {
  std::lock_guard lock(mutex_);
  // Vanish leaves started_ and queue_ alone, so filling can resume on the same opening if the
  // owner has not reset it.
  vanished_ = false;
}

bool ScriptedWaveIn::Fill(const std::function<void(int16_t*, size_t)>& generate, size_t maxFrames) {
  if (!open_ || !started_ || queue_.empty() || vanished_) return false;
  WaveHeader* h = queue_.front();
  const uint32_t align = format_.nBlockAlign;
  // A buffer of 400 bytes with a block of 4 has room for 100 frames; a limit of 30 gives 30
  // frames, 60 stereo samples and 120 bytes recorded.
  const std::size_t frames = std::min<std::size_t>(h->dwBufferLength / align, maxFrames);
  const std::size_t samples = frames * format_.nChannels;
  std::vector<int16_t> pcm(samples, 0);
  // Calling an empty std::function would throw, so it is skipped and the zeros in pcm stand as
  // silence. With 0 frames the buffer is still handed back, empty.
  if (generate && frames > 0) generate(pcm.data(), frames);
  auto* out = reinterpret_cast<unsigned char*>(h->lpData);
  for (std::size_t i = 0; i < samples; ++i) {
    // Going through unsigned makes the byte split independent of the sign: -2 becomes 0xFFFE and
    // is stored as FE, FF.
    const auto u = static_cast<uint16_t>(pcm[i]);
    out[2 * i] = static_cast<unsigned char>(u & 0xFF);
    out[2 * i + 1] = static_cast<unsigned char>(u >> 8);
  }
  HandBack(h, static_cast<uint32_t>(frames * align));
  return true;
}

namespace {
// Repeats the given frames over the room offered; no frames record silence.
std::function<void(int16_t*, size_t)> Repeating(std::span<const int16_t> interleaved,
                                                std::size_t channels) {
  return [interleaved, channels](int16_t* out, size_t frames) {
    // Returning early leaves the caller's zeros in place and avoids a remainder by zero below.
    if (interleaved.empty()) return;
    const std::size_t total = frames * channels;
    // Wrapping goes by sample, not by frame: 1, 2, 3, 4 over three stereo frames gives 1, 2, 3, 4,
    // 1, 2. A stereo span needs an even length to keep left and right in place.
    for (std::size_t i = 0; i < total; ++i) out[i] = interleaved[i % interleaved.size()];
  };
}
}  // namespace

bool ScriptedWaveIn::FillNext(std::span<const int16_t> interleaved) {
  std::lock_guard lock(mutex_);
  // SIZE_MAX sets no limit, so the buffer's own length decides. The lambda holds only a view of
  // the samples, which is enough because Fill uses it before returning.
  return Fill(Repeating(interleaved, format_.nChannels), SIZE_MAX);
}

bool ScriptedWaveIn::FillNext(const std::function<void(int16_t*, size_t)>& generate) {
  std::lock_guard lock(mutex_);
  return Fill(generate, SIZE_MAX);
}

bool ScriptedWaveIn::FillNextPart(std::span<const int16_t> interleaved, size_t frames) {
  std::lock_guard lock(mutex_);
  return Fill(Repeating(interleaved, format_.nChannels), frames);
}

// --- what the tests look at ---

std::vector<WaveInCallRecord> ScriptedWaveIn::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t ScriptedWaveIn::CountCalls(WaveInCall kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      calls_.begin(), calls_.end(), [kind](const WaveInCallRecord& r) { return r.kind == kind; }));
}

void ScriptedWaveIn::ClearCalls() {
  std::lock_guard lock(mutex_);
  // Only the log is emptied; the counts inside the failure rules, the header indexes and posted_
  // carry on.
  calls_.clear();
}

bool ScriptedWaveIn::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool ScriptedWaveIn::IsStarted() const {
  std::lock_guard lock(mutex_);
  return open_ && started_;
}

std::vector<int> ScriptedWaveIn::QueuedHeaders() const {
  std::lock_guard lock(mutex_);
  std::vector<int> out;
  for (const WaveHeader* h : queue_) out.push_back(IndexOf(h));
  return out;
}

WaveFormatEx ScriptedWaveIn::OpenedFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

uint32_t ScriptedWaveIn::OpenedDeviceId() const {
  std::lock_guard lock(mutex_);
  return deviceId_;
}

uint32_t ScriptedWaveIn::OpenedFlags() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

WindowHandle ScriptedWaveIn::OpenedCallback() const {
  std::lock_guard lock(mutex_);
  return callback_;
}

std::size_t ScriptedWaveIn::MessagesPosted() const {
  std::lock_guard lock(mutex_);
  // Counts data and fault messages alike, and neither a new opening nor ClearCalls resets it, so
  // compare differences.
  return posted_;
}

}  // namespace platform
