// The remote interface on the running meter, one process: the main window's
// logic on the bench, its remote control, and a client on a socket. The
// benchmark's thread is the meter's: it dispatches the queue's messages while
// it waits for each answer, as the headless loop does.
//
//  - BM_TriggerToAnswer: "TRIG;:FETC?" on the real-time bench with the short
//    aperture: the buffer in flight passes, the next one is the reading
//    (about two buffers of 0.37 s); with /1 the frequency changes first
//    (980 Hz and 1000 Hz in turn), and the buffers recorded meanwhile pass.
//    Against BM_BuffersOnBench/2 and /4: the time the bench takes to deliver
//    that many buffers, the least a reading can take.
//  - BM_QueryRoundTrip: "FREQ?", which changes nothing, answered while the
//    meter measures on the real-time bench; against BM_LoopbackEcho, the same
//    round trip to a thread that echoes the line back: what the socket costs.
//
// scripts/benchmarks.sh --program runs them (about two minutes).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "app/SweepController.h"
#include "bench/VirtualBench.h"
#include "benchmarks/MedianRatios.h"
#include "remote/Remote.h"

namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The meter on the real-time bench with remote control, in a folder of its own.
class RemoteRig {
 public:
  RemoteRig() {
    char pattern[] = "/tmp/zintra-remotebench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    bench::BenchConfig config;
    config.clock = bench::Clock::kRealTime;
    config.dut = bench::Dut::Capacitor(100e-9, 0.1);
    card_ = std::make_unique<soundcard::SoundCard>(config);
    form_ = std::make_unique<TMainForm>();
    // Woken by every message, as an event loop is.
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    form_->Queue().SetWakeup([fd = wake_] {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    });
    sweeps_ = std::make_unique<sweepctl::Controller>(*form_);
    remote_ = std::make_unique<remote::Remote>(*form_, *sweeps_, "bench");
    remote::ServerConfig server;
    server.port = 0;
    std::string error;
    if (!remote_->Start(server, error)) return;
    form_->FormActivate();
    const std::string address = remote_->Address();
    fd_ = Connect(std::stoi(address.substr(address.rfind(':') + 1)));
  }
  ~RemoteRig() {
    if (fd_ >= 0) ::close(fd_);
    remote_.reset();
    if (form_) form_->FormClose();
    sweeps_.reset();
    form_.reset();
    card_.reset();
    if (wake_ >= 0) ::close(wake_);
    if (!folder_.empty()) {
      std::filesystem::current_path(previous_);
      std::filesystem::remove_all(folder_);
    }
  }
  bool Ok() const { return fd_ >= 0; }

  // Runs the meter until `count` more buffers have been handled.
  void WaitBuffers(int count) {
    const int64_t until = form_->BuffersHandled() + count;
    while (form_->BuffersHandled() < until) {
      platform::Message m;
      while (form_->Queue().TryGet(m)) form_->Dispatch(m);
      if (form_->BuffersHandled() >= until) break;
      pollfd wake{wake_, POLLIN, 0};
      ::poll(&wake, 1, -1);
      uint64_t n = 0;
      [[maybe_unused]] const ssize_t drained = ::read(wake_, &n, sizeof n);
    }
  }

  // Sends `line` and runs the meter until its answer is there.
  bool Ask(const std::string& line, std::string& answer) {
    const std::string sent = line + "\n";
    if (::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) {
      return false;
    }
    while (true) {
      if (const size_t lf = pending_.find('\n'); lf != std::string::npos) {
        answer = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        return true;
      }
      platform::Message m;
      while (form_->Queue().TryGet(m)) form_->Dispatch(m);
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        pending_.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) return false;
      // Until a message or the answer comes.
      pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
      ::poll(fds, 2, -1);
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t drained = ::read(wake_, &count, sizeof count);
    }
  }

 private:
  std::filesystem::path folder_, previous_;
  std::unique_ptr<soundcard::SoundCard> card_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<sweepctl::Controller> sweeps_;
  std::unique_ptr<remote::Remote> remote_;
  int fd_ = -1;
  int wake_ = -1;
  std::string pending_;
};

void BM_TriggerToAnswer(benchmark::State& state) {
  RemoteRig rig;
  std::string answer;
  if (!rig.Ok() || !rig.Ask("TRIG:SOUR BUS;:APER SHOR;:FREQ 980;:TRIG;:FETC?", answer)) {
    state.SkipWithError("no remote control");
    return;
  }
  const bool retune = state.range(0) != 0;
  int hz = 980;
  for (auto _ : state) {
    if (retune) {
      state.PauseTiming();
      hz = hz == 980 ? 1000 : 980;
      rig.Ask("FREQ " + std::to_string(hz) + ";FREQ?", answer);
      state.ResumeTiming();
    }
    if (!rig.Ask("TRIG;:FETC?", answer) || answer.find(",+0") == std::string::npos) {
      state.SkipWithError(("no reading: " + answer).c_str());
      break;
    }
  }
}

void BM_BuffersOnBench(benchmark::State& state) {
  RemoteRig rig;
  std::string answer;
  if (!rig.Ok() || !rig.Ask("TRIG:SOUR BUS;:TRIG;:FETC?", answer)) {
    state.SkipWithError("no meter");
    return;
  }
  for (auto _ : state) rig.WaitBuffers(static_cast<int>(state.range(0)));
}

void BM_QueryRoundTrip(benchmark::State& state) {
  RemoteRig rig;
  std::string answer;
  if (!rig.Ok() || !rig.Ask("FREQ?", answer)) {
    state.SkipWithError("no remote control");
    return;
  }
  for (auto _ : state) {
    rig.Ask("FREQ?", answer);
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LoopbackEcho(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  std::thread echo([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
      if (::send(fd, chunk, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
    }
    ::close(fd);
  });
  const int fd = Connect(ntohs(a.sin_port));
  std::string pending;
  for (auto _ : state) {
    ::send(fd, "FREQ?\n", 6, MSG_NOSIGNAL);
    char chunk[4096];
    while (pending.find('\n') == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      pending.append(chunk, static_cast<size_t>(n));
    }
    pending.erase(0, pending.find('\n') + 1);
  }
  state.counters["commands_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  ::close(fd);
  echo.join();
  ::close(listener);
}

BENCHMARK(BM_TriggerToAnswer)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuffersOnBench)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QueryRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoopbackEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return benchratio::RunWithRatios(argc, argv,
                                   {{"BM_TriggerToAnswer/0", "BM_BuffersOnBench/2"},
                                    {"BM_TriggerToAnswer/1", "BM_BuffersOnBench/4"},
                                    {"BM_QueryRoundTrip", "BM_LoopbackEcho"}});
}
