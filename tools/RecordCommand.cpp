// zintra-cli record: plays the measuring tone (or none) and records both line
// inputs through the capture object the meter uses, into a 16-bit stereo
// 44100 Hz WAV file that `zintra-cli analyse` reads back. Ctrl-C ends the file
// cleanly: what was recorded up to then, as a valid WAV file. On Linux the
// devices are ALSA's and the file is written with libsndfile; on Windows they
// are the default wave devices through winmm, and the file is our own writer's.

#ifdef _WIN32
#include <csignal>
#else
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>
#endif

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "capture/UWavein.h"
#include "platform/Files.h"
#include "platform/MessageQueue.h"
#include "platform/Quantity.h"
#include "platform/SafeFile.h"
#include "platform/Services.h"
#include "platform/WaveIn.h"
#ifdef _WIN32
#include "platform/winmm/Winmm.h"
#else
#include "platform/alsa/AlsaBackend.h"
#include "platform/alsa/PcmProbe.h"
#endif
#include "tonegen/ToneGen.h"
#include "tools/Command.h"
#include "tools/CommandLines.h"
#include "tools/WavWriter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kExitDevice =
    exitstatus::kNoSoundcard;            // the sound card could not be used, as the meter says it
constexpr int32_t kBufferBytes = 65536;  // the meter's buffers: 16384 frames
constexpr int32_t kBufferCount = 4;

// Written by the signal handler and polled by Recorder::Run. It is atomic because the handler runs
// asynchronously to the loop, on Windows even on another thread.
std::atomic<bool> gInterrupted{false};

// Just sets the flag, since little else may be done in a signal handler. Run sees it after at most
// one 100 ms wait and ends the recording in the normal way.
void OnSignal(int) {
  gInterrupted.store(true);
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "zintra-cli record: %s (try 'zintra-cli record --help')\n", message.c_str());
  return exitstatus::kUsage;
}

// The whole text must be a number, so "64%" fails. The finite check is needed because from_chars
// also accepts "inf" and "nan".
bool Number(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && std::isfinite(out);
}

struct Options {
  std::string device = "default";
  double seconds = 10.0;
  std::optional<int> tone = 980;
  int volume = 64;
  std::string output;
  bool help = false;
};

// One option with its value; false with the line that says what is expected.
bool Take(const cmdline::Option& option, const std::string& v, Options& o, std::string& error) {
  namespace id = cli::record_options;
  double n = 0.0;
  std::string why;
  switch (option.id) {
    case id::kHelp:
      o.help = true;
      return true;
    case id::kDevice:
      o.device = v;
      return true;
    case id::kOutput:
      o.output = v;
      return true;
    case id::kSeconds:
      if (!quantity::Parse(v, quantity::Unit::kSecond, v, n, why) || n <= 0.0 ||
          n > 24.0 * 3600.0) {
        error = "--seconds: not a length between 0 and 86400 seconds: " + v;
        return false;
      }
      o.seconds = n;
      return true;
    case id::kTone:
      if (v == "none") {
        o.tone.reset();
      } else if (!quantity::Parse(v, quantity::Unit::kHertz, v, n, why) || n < 20.0 ||
                 n > 20000.0 || n != std::floor(n)) {
        error = "--tone: not a whole frequency from 20 to 20000 Hz, or none: " + v;
        return false;
      } else {
        o.tone = static_cast<int>(n);
      }
      return true;
    case id::kVolume:
      if (!Number(v, n) || n < 0.0 || n > 100.0 || n != std::floor(n)) {
        error = "--volume: not a whole percentage from 0 to 100: " + v;
        return false;
      }
      o.volume = static_cast<int>(n);
      return true;
    default:
      return true;
  }
}

// 0: go on; otherwise the exit status (usage printed or error told).
int ParseOptions(const std::vector<std::string>& args, Options& o) {
  std::string error;
  const cmdline::Handlers handlers{
      .option = [&](const cmdline::Option& option, const std::string& value,
                    std::string& why) { return Take(option, value, o, why); },
      .operand = {},
      .say = [](const cmdline::Problem& p) { return cmdline::Say(p); },
  };
  if (!cmdline::Parse(cli::kRecordCommandLine, args, handlers, error)) return Usage(error);
  if (o.help) {
    std::fputs(cmdline::Usage(cli::kRecordCommandLine).c_str(), stdout);
    return -1;
  }
  if (o.output.empty()) return Usage("no output file given (-o FILE.wav)");
  return 0;
}

// The recording: the capture object on the installed services, its messages
// taken from our own queue, every filled buffer appended to the file.
// The WAV file being written: libsndfile on Linux, our own writer on Windows.
// Either way it is written beside an existing file of that name, which it
// replaces only when the recording is finished (platform/SafeFile.h).
class OutputFile {
 public:
  OutputFile() = default;
  // Closes the file when Finish was not reached; after Finish the handle is null and nothing is
  // left to do.
  ~OutputFile() {
#ifndef _WIN32
    if (file_ != nullptr) sf_close(file_);
#endif
  }
  // The object owns its file handle, and a copy would close the same handle a second time.
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with the system's reason.
  bool Create(const std::string& path, std::string& error) {
#ifdef _WIN32
    return writer_.Create(path, kRate, 2, error);
#else
    std::string unused;
    if (!replacement_.Begin(platform::files::PathOf(path), {}, unused)) {
      error = replacement_.reason();
      return false;
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // The descriptor stays the replacement's: libsndfile does not close it.
    file_ = sf_open_fd(replacement_.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
      error = sf_strerror(nullptr);
      replacement_.Discard();
    }
    return file_ != nullptr;
#endif
  }
  bool Write(const short* samples, int64_t frames, std::string& error) {
#ifdef _WIN32
    return writer_.Write(samples, frames, error);
#else
    if (sf_writef_short(file_, samples, frames) == frames) return true;
    error = sf_strerror(file_);
    return false;
#endif
  }
  // keep: the file goes in its place; otherwise it is dropped and an old file stays.
  bool Finish(bool keep) {
#ifdef _WIN32
    if (!keep) {
      writer_.Discard();
      return true;
    }
    std::string unused;
    return writer_.Finish(unused);
#else
    if (file_ == nullptr) return false;
    const bool closed = sf_close(file_) == 0;
    file_ = nullptr;
    std::string unused;
    if (!keep || !closed) {
      replacement_.Discard();
      return !keep;
    }
    return replacement_.Commit(unused);
#endif
  }

 private:
#ifdef _WIN32
  wav::Writer writer_;
#else
  platform::safefile::Replacement replacement_;
  SNDFILE* file_ = nullptr;
#endif
};

class Recorder {
 public:
  Recorder(OutputFile& file, const std::string& path, int64_t frames)
      : file_(file), path_(path), wanted_(frames) {}

  // The device is opened before the file is touched: a device that is not
  // there leaves whatever file of that name there is as it was.
  bool Run(std::string& error) {
    TWaveIn in(&queue_, kBufferBytes, kBufferCount);
    platform::WaveFormatEx* f = in.WaveFormat();
    if (f == nullptr) {
      error = "cannot allocate the capture buffers";
      return false;
    }
    f->wFormatTag = platform::WAVE_FORMAT_PCM;
    f->nChannels = 2;
    f->nSamplesPerSec = kRate;
    f->wBitsPerSample = 16;
    f->nBlockAlign = 4;
    f->nAvgBytesPerSec = 4 * kRate;
    if (!in.OpenDevice()) {
      error = OneLine(in.LastError());
      deviceFailed_ = true;
      return false;
    }
    if (std::string why; !file_.Create(path_, why)) {
      error = "cannot write " + path_ + ": " + why;
      fileFailed_ = true;
      return false;
    }
    if (!in.StartRecording()) {
      error = OneLine(in.LastError());
      deviceFailed_ = true;
      return false;
    }
    while (written_ < wanted_ && !gInterrupted.load() && writeError_.empty()) {
      platform::Message m;
      if (!queue_.WaitGet(m, std::chrono::milliseconds(100))) continue;
      if (m.message != platform::MM_WIM_DATA) continue;
      Append(m);
      ++in.BuffersDone;
      if (written_ < wanted_ && !gInterrupted.load() && !in.AddNextBuffer()) {
        error = OneLine(in.LastError());
        deviceFailed_ = true;
        break;
      }
    }
    // The reset hands back the buffer being filled with what it holds, and the
    // ones queued behind it; their messages may come after it returned (winmm
    // posts them from its own thread), so each is waited for, up to a while.
    const int32_t withDevice = in.BuffersQueued() - in.BuffersDone;
    in.StopRecording();
    platform::Message m;
    for (int32_t left = withDevice; left > 0 && queue_.WaitGet(m, std::chrono::seconds(2));) {
      if (m.message != platform::MM_WIM_DATA) continue;
      Append(m);
      --left;
    }
    if (!writeError_.empty()) error = writeError_;
    return error.empty();
  }

  int64_t Written() const { return written_; }
  // The output file could not be begun.
  bool FileFailed() const { return fileFailed_; }
  // A write to the file failed: what it holds is not the recording.
  bool WriteFailed() const { return !writeError_.empty(); }
  // Whether the error of Run came from the sound card rather than the file.
  bool DeviceFailed() const { return deviceFailed_; }

 private:
  // The device's own text when the capture object framed it ("...: \r TEXT").
  static std::string OneLine(std::string text) {
    // Keeps what follows the last carriage return, so "Error: \r TEXT" becomes "TEXT" once the
    // leading space is dropped. Text without one is kept whole, with line feeds turned into spaces
    // to fit one line.
    if (const size_t cr = text.rfind('\r'); cr != std::string::npos) text.erase(0, cr + 1);
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? text : text.substr(first);
  }

  // Writes the frames of one returned buffer, cut to what is still wanted. For one second, 44100
  // frames, two full buffers give 32768 and the third adds just 11332.
  void Append(const platform::Message& m) {
    const auto* h = reinterpret_cast<const platform::WaveHeader*>(m.lParam);
    const int64_t frames = std::min<int64_t>(h->dwBytesRecorded / 4, wanted_ - written_);
    // After a failed write later buffers are dropped, so the file never continues past a gap.
    // Empty buffers end here too.
    if (frames <= 0 || !writeError_.empty()) return;
    const auto* samples = reinterpret_cast<const short*>(h->lpData);
    std::string why;
    if (!file_.Write(samples, frames, why)) {
      writeError_ = "cannot write the file: " + why;
      return;
    }
    // Counted after the write succeeded, so Written() tells how many frames the file accepted.
    written_ += frames;
  }

  platform::MessageQueue queue_;
  OutputFile& file_;
  std::string path_;
  bool fileFailed_ = false;
  int64_t wanted_;
  int64_t written_ = 0;
  bool deviceFailed_ = false;
  // Doubles as the failure flag: once it is set, Run leaves its loop and Append writes nothing
  // more.
  std::string writeError_;
};

int Record(const std::vector<std::string>& args) {
  Options o;
  if (const int status = ParseOptions(args, o); status != 0) return status < 0 ? 0 : status;

#ifndef _WIN32
  alsa::SetAlsaErrorsShown(false);  // the reason of a failure is told in our own words
  std::string notice;
  const std::string device = alsa::ChooseCaptureDevice(o.device, notice);
  if (!notice.empty()) std::fprintf(stderr, "zintra-cli record: %s\n", notice.c_str());
#endif

  OutputFile file;
  gInterrupted.store(false);
#ifdef _WIN32
  // The runtime calls the handler on a thread of its own, once per signal.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGBREAK, OnSignal);
  std::signal(SIGTERM, OnSignal);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif

  std::string error;
  int64_t written = 0;
  bool fileFailed = false, writeFailed = false;
  bool deviceFailed = false;
  {
#ifdef _WIN32
    winmm::Backend backend;
#else
    alsa::AlsaBackend backend(device);
#endif
    platform::ScopedServices installed(backend.Services());
    {
      TToneGen tone(TToneGenSettings::MainWindow());
      if (o.tone) {
        tone.SetFrequency(static_cast<int16_t>(*o.tone));
        tone.SetLeftVolume(static_cast<int16_t>(o.volume));
        tone.SetRightVolume(0);
        tone.Play();
      }
      Recorder recorder(file, o.output, static_cast<int64_t>(std::llround(o.seconds * kRate)));
      recorder.Run(error);
      written = recorder.Written();
      fileFailed = recorder.FileFailed();
      writeFailed = recorder.WriteFailed();
      deviceFailed = recorder.DeviceFailed();
      tone.Stop();
    }
  }
  if (fileFailed) {
    std::fprintf(stderr, "zintra-cli record: %s\n", error.c_str());
    return exitstatus::kUsage;
  }
  // Nothing recorded, or a file the disk did not take whole: no file, and an
  // old one of that name stays. A device that failed on the way leaves what
  // was recorded up to then.
  const bool keep = error.empty() || (written > 0 && !writeFailed);
  const bool closed = file.Finish(keep);
  if (!closed && error.empty()) error = "cannot finish the file " + o.output;
  if (!error.empty()) {
    std::fprintf(stderr, "zintra-cli record: %s\n", error.c_str());
    return deviceFailed ? kExitDevice : exitstatus::kUsage;
  }
  if (gInterrupted.load()) {
    std::fprintf(stderr, "zintra-cli record: interrupted; %s holds %.3f s\n", o.output.c_str(),
                 static_cast<double>(written) / kRate);
  }
  return 0;
}

}  // namespace

ZINTRA_COMMAND("record", "play the measuring tone and record both inputs to a WAV file", Record);
