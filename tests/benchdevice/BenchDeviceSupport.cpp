/*
 * Gives each test a throwaway home directory and runs programs inside it as child processes. The
 * constructor writes the ALSA configuration that those programs find through HOME, with the
 * placeholder in the device text already replaced by this home's key. Start forks a child whose
 * standard streams are files named after the run, Finish waits for it and reads those files back,
 * and Run chains the two. The list of running children ties Start, Finish and the destructor
 * together, so a test that stops early leaves no process behind. The free functions build device
 * text for the constructor and pick measured values out of program output.
 */
#include "BenchDeviceSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace benchtest {
namespace {

namespace fs = std::filesystem;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
    s.replace(at, from.size(), to);
  }
}

// waitpid has no timeout, so this polls with WNOHANG every 20 ms. A child past its deadline is
// killed and then waited for, which keeps it from staying a zombie.
int WaitFor(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

Home::Home(const std::string& devices) {
  char pattern[] = "/tmp/zintra-benchdev-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
  // The process id separates test processes running at once, and the random folder name separates
  // homes within one process.
  key_ = "t" + std::to_string(::getpid()) + dir_.filename().string();
  std::string text = devices;
  ReplaceAll(text, "@KEY@", key_);
  Write(".asoundrc", "<" + std::string(ZINTRA_BENCH_ASOUNDRC) + ">\n" + text);
}

Home::~Home() {
  // The children go first, so none still uses the shared memory or the folder while they are
  // removed.
  for (const pid_t pid : running_) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // A bench is the shared memory /dev/shm/zintrabench-UID-KEY, the key's
  // other characters than letters and digits as "_"; every key of this home
  // starts with key_.
  std::string segment = "zintrabench-" + std::to_string(::getuid()) + "-";
  // For example, "t42zintra-benchdev-Ab1" becomes "t42zintra_benchdev_Ab1". The cast matters
  // because isalnum is undefined for negative char values.
  for (const char c : key_) segment += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    if (entry.path().filename().string().rfind(segment, 0) == 0) fs::remove(entry.path(), ec);
  }
  fs::remove_all(dir_, ec);
}

std::string Home::Read(const std::string& file) const {
  std::ifstream in(dir_ / file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Home::Write(const std::string& file, const std::string& text) const {
  std::ofstream(dir_ / file, std::ios::binary) << text;
}

pid_t Home::Start(const std::vector<std::string>& argv, const std::string& name) const {
  const std::string in = (dir_ / (name + ".in")).string();
  const std::string out = (dir_ / (name + ".out")).string();
  const std::string err = (dir_ / (name + ".err")).string();
  // The child opens this file read-only and would exit with 127 if it did not exist; input written
  // beforehand is kept.
  if (!fs::exists(in)) Write(name + ".in", "");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int i = ::open(in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(127);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> args;
    // execvp wants writable char pointers, so they point into this copy, which must outlive the
    // call.
    std::vector<std::string> copy = argv;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) running_.push_back(pid);
  return pid;
}

Result Home::Finish(pid_t pid, const std::string& name, double seconds) const {
  Result r;
  r.status = WaitFor(pid, seconds);
  // Once waited for, the pid may be reused by the system, so the destructor must no longer signal
  // it.
  running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
  r.out = Read(name + ".out");
  r.err = Read(name + ".err");
  return r;
}

Result Home::Run(const std::vector<std::string>& argv, const std::string& input,
                 double seconds) const {
  // The input must be in place before Start, which would otherwise create an empty file or reuse
  // that of an earlier run.
  Write("run.in", input);
  return Finish(Start(argv, "run"), "run", seconds);
}

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string BenchDevice(const std::string& name, const std::string& mixer,
                        const std::string& component, const std::string& extra) {
  // Home's constructor fills in the placeholder. The PCM and the control device share these
  // fields, so both name the same bench.
  const std::string key = "@KEY@-" + name;
  const std::string fields = "  card \"" + key + "\"\n  component \"" + component +
                             "\"\n  mixer \"" + (mixer.empty() ? "typical" : mixer) + "\"\n" +
                             "  patience " + std::to_string(kPatienceSeconds) + "\n" + extra;
  std::string text = "pcm." + name + "_raw {\n  type zintrabench\n" + fields +
                     "  hint.description \"test bench " + name + ", raw\"\n}\n" + "pcm." + name +
                     " {\n  type plug\n  slave.pcm \"" + name + "_raw\"\n" +
                     "  hint.description \"test bench " + name + "\"\n}\n";
  if (!mixer.empty()) text += "ctl." + name + " {\n  type zintrabench\n" + fields + "}\n";
  return text;
}

double CaptionValue(const std::string& caption) {
  std::istringstream in(caption);
  double v = NAN;
  std::string unit;
  if (!(in >> v >> unit)) return NAN;
  // "4.70 kOhm" gives 4.70 * 1e3 = 4700. The micro sign is split from its letter because a hex
  // escape would swallow the F as another digit.
  const std::pair<const char*, double> units[] = {{"Ohm", 1.0},
                                                  {"kOhm", 1e3},
                                                  {"MOhm", 1e6},
                                                  {"pF", 1e-12},
                                                  {"nF", 1e-9},
                                                  {"\xC2\xB5"
                                                   "F",
                                                   1e-6},
                                                  {"\xC2\xB5"
                                                   "H",
                                                   1e-6},
                                                  {"mH", 1e-3}};
  for (const auto& [name, scale] : units) {
    if (unit == name) return v * scale;
  }
  return NAN;
}

std::string LastCaption(const std::string& out, const std::string& unit) {
  std::string found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("result=\"");
    if (at == std::string::npos) continue;
    const size_t end = line.find('"', at + 8);
    // The 8 is the length of result=" including its quote.
    const std::string caption = line.substr(at + 8, end - at - 8);
    // This is a substring test, so "Ohm" also accepts "kOhm"; later matches overwrite earlier
    // ones.
    if (caption.find(unit) != std::string::npos) found = caption;
  }
  return found;
}

}  // namespace benchtest
