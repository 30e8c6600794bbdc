#pragma once
// The remote interface's socket server: raw TCP, one command line per LF, as
// LAN instruments serve SCPI on port 5025. No authentication, as on
// instruments: it listens on the loopback address unless told otherwise.
//
// A thread of its own accepts clients, reads their lines and writes their
// answers; the meter's thread never waits for a client. What arrives (a
// complete line, a client that came or went) is queued, and one message is
// posted to the meter's queue whenever that queue of arrivals stops being
// empty; the meter takes everything with Take. Answers given with Send are
// buffered per client up to a cap and written as the client reads them.
//
// A client is dropped, with a line on stderr and an arrival that says why,
// when it sends a line longer than `maxLine` bytes, when it leaves a line
// unfinished for `idleTimeout`, or when it does not read its answers and
// more than `maxOutput` bytes wait for it.
//
// POSIX sockets only: on Windows the server is not built.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageQueue.h"

namespace remote {

inline constexpr int kDefaultPort = 5025;
inline constexpr size_t kMaxLine = 64 * 1024;

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = kDefaultPort;  // 0: any free port (Address() tells which)
  size_t maxLine = kMaxLine;
  size_t maxOutput = 4 * 1024 * 1024;
  std::chrono::milliseconds idleTimeout{30000};
};

// "[HOST:]PORT" as the command line gives it; false with a reason.
bool ParseEndpoint(const std::string& text, std::string& host, int& port, std::string& error);
// A number of seconds ("30", "0.5"), in the C locale's notation.
bool ParseSeconds(const std::string& text, double& seconds);

struct Arrival {
  enum class Kind { kLine, kConnected, kGone, kDropped };
  Kind kind = Kind::kLine;
  uint64_t client = 0;
  std::string text;  // kLine: the line without LF (and CR); kDropped: why
  int error = 0;     // kDropped: the SCPI error number for the error queue
};

class Server {
 public:
  // Posts `message` to `queue` when arrivals are waiting.
  Server(platform::MessageQueue& queue, uint32_t message);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens, then serves on a thread of its own; false with a reason.
  bool Start(const ServerConfig& config, std::string& error);
  // "127.0.0.1:5025", as bound.
  std::string Address() const;

  // The meter's thread: everything that arrived since the last call, in order.
  void Take(std::vector<Arrival>& out);
  // Any thread: an answer for `client` (ignored when it is gone).
  void Send(uint64_t client, const std::string& text);

 private:
  struct Client {
    int fd = -1;
    std::string input;
    std::chrono::steady_clock::time_point lastHeard;
  };
  void Run();
  void Arrive(Arrival arrival);
  void Accept();
  bool ReadFrom(uint64_t id, Client& client);  // false: gone or dropped
  void Drop(uint64_t id, const std::string& why, int error);
  void Wake();

  platform::MessageQueue& queue_;
  uint32_t message_;
  ServerConfig config_;
  int listenFd_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  std::string address_;
  uint64_t nextClient_ = 1;
  std::map<uint64_t, Client> clients_;  // the server thread's

  std::mutex mutex_;  // guards what follows
  std::vector<Arrival> arrivals_;
  std::map<uint64_t, std::string> output_;  // per connected client
  std::vector<uint64_t> overfull_;          // to be dropped by the server thread
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace remote
