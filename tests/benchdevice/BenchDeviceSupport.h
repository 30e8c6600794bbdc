#pragma once
// Programs run on the virtual bench as an ALSA device: a home directory of
// their own whose ~/.asoundrc includes the bench's plugins of this build and
// defines the test's devices, and a way to run a program there.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace benchtest {

inline constexpr int kPatienceSeconds = 20;

struct Result {
  int status = -1;  // exit status, 128 + N for a signal, -1 when it did not end in time
  std::string out, err;
};

class Home {
 public:
  // `devices`: alsa configuration text; "@KEY@" in it becomes a key unique to
  // this home, so tests running at once never share a bench.
  explicit Home(const std::string& devices);
  // Ends what it started and still runs (a check that failed half-way), then
  // removes the benches of its key (a program that was killed leaves its
  // bench's shared memory behind) and the folder.
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  // Runs `argv` in the home directory with HOME set to it; standard input is
  // `input`; kills it after `seconds`.
  Result Run(const std::vector<std::string>& argv, const std::string& input = {},
             double seconds = 120) const;
  // Starts `argv` in the background (standard streams to files); Finish waits for it.
  pid_t Start(const std::vector<std::string>& argv, const std::string& name) const;
  Result Finish(pid_t pid, const std::string& name, double seconds = 60) const;

  std::string Read(const std::string& file) const;
  void Write(const std::string& file, const std::string& text) const;

 private:
  std::filesystem::path dir_;
  std::string key_;
  mutable std::vector<pid_t> running_;
};

// A bench device for the tests: a raw bench PCM NAME_raw, a "plug" NAME over
// it, and (unless `mixer` is empty) a control device NAME with that layout.
// Its clock waits for a program that falls behind (patience, up to
// kPatienceSeconds), so a loaded machine reads as an idle one.
std::string BenchDevice(const std::string& name, const std::string& mixer,
                        const std::string& component = "open", const std::string& extra = {});

// Polls `done` until it holds (true) or `seconds` pass (false).
bool WaitUntil(const std::function<bool()>& done, double seconds);

// A caption such as "4.70 kOhm" or "100 nF" as a number in ohm, farad or henry; NaN if none.
double CaptionValue(const std::string& caption);
// The last result="..." caption in the headless output that contains `unit`.
std::string LastCaption(const std::string& out, const std::string& unit);

}  // namespace benchtest
