/*
 * Serves TCP clients on a thread of its own and trades lines and answers with the thread that owns
 * the message queue. Start opens the listening socket and starts Run, which polls the sockets,
 * cuts input into lines and hands them over through arrivals_ and a posted message; Take collects
 * them, and Send fills output_ and wakes the poll through a pipe. mutex_ guards arrivals_, output_
 * and overfull_, while clients_ belongs to the server's thread until that is joined.
 */
#include "remote/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "remote/Scpi.h"

namespace remote {

namespace {

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool ParseEndpoint(const std::string& text, std::string& host, int& port, std::string& error) {
  std::string portText = text;
  std::string hostText = "127.0.0.1";
  if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    hostText = text.substr(0, colon);
    portText = text.substr(colon + 1);
    if (hostText.size() >= 2 && hostText.front() == '[' && hostText.back() == ']') {
      hostText = hostText.substr(1, hostText.size() - 2);
    }
    if (hostText.empty()) {
      error = "no address before the ':' in \"" + text + "\"";
      return false;
    }
  }
  if (portText.empty() || portText.size() > 5 ||
      !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    error = "\"" + text + "\" is no [HOST:]PORT (a port is 0 to 65535)";
    return false;
  }
  const int value = std::stoi(portText);
  if (value > 65535) {
    error = "\"" + text + "\" is no [HOST:]PORT (a port is 0 to 65535)";
    return false;
  }
  host = hostText;
  port = value;
  return true;
}

bool ParseSeconds(const std::string& text, double& seconds) {
  double value = 0.0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "1.5" passes, "5s" does not. from_chars also reads "inf" and
  // "nan", hence isfinite.
  if (fault != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value > 1e6) {
    return false;
  }
  seconds = value;
  return true;
}

Server::Server(platform::MessageQueue& queue, uint32_t message)
    : queue_(queue), message_(message) {}

Server::~Server() {
  // The flag is set first so that the woken thread sees it. The sockets are closed only after the
  // join, since until then the thread polls them and uses clients_ without a lock.
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  for (auto& [id, client] : clients_) ::close(client.fd);
  for (int fd : {listenFd_, wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool Server::Start(const ServerConfig& config, std::string& error) {
  config_ = config;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(config.port);
  if (const int rc = ::getaddrinfo(config.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = "cannot use the address " + config.host + ": " + ::gai_strerror(rc);
    return false;
  }
  std::string why = "no address to listen on";
  for (addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      why = SystemError("socket");
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
      // errno is read before close, which may overwrite it. If no address works, the last reason
      // is the one reported.
      why = SystemError("bind");
      ::close(fd);
      continue;
    }
    listenFd_ = fd;
  }
  ::freeaddrinfo(found);
  if (listenFd_ < 0) {
    error = "cannot listen on " + config.host + ":" + port + ": " + why;
    return false;
  }
  sockaddr_storage bound{};
  // The socket itself is asked for its address, since with port 0 the system picks the port.
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
  ::getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, service,
                sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  const bool v6 = bound.ss_family == AF_INET6;
  address_ = (v6 ? "[" : "") + std::string(host) + (v6 ? "]" : "") + ":" + service;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = SystemError("pipe");
    return false;
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // Comes last because the thread uses config_, the listening socket and the pipe without a lock.
  thread_ = std::thread([this] { Run(); });
  return true;
}

std::string Server::Address() const {
  return address_;
}

void Server::Take(std::vector<Arrival>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Arrival& a : arrivals_) out.push_back(std::move(a));
  arrivals_.clear();
}

// An answer is queued whole or not at all, and one for a client already gone is discarded. An
// overfull client is only marked here, because closing its socket is the server thread's work;
// being marked twice does no harm, as Drop ignores an unknown id.
void Server::Send(uint64_t client, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = output_.find(client);
    if (it == output_.end()) return;
    if (it->second.size() + text.size() > config_.maxOutput) {
      // Nobody reads the answers: the client goes, the meter does not wait.
      overfull_.push_back(client);
    } else {
      it->second += text;
    }
  }
  Wake();
}

void Server::Wake() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  // A full pipe wakes the thread already.
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &byte, 1);
}

// Posts only when arrivals_ was empty: whatever comes before the next Take shares the message
// already posted.
void Server::Arrive(Arrival arrival) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = arrivals_.empty();
    arrivals_.push_back(std::move(arrival));
  }
  if (first) queue_.Post(message_, 0, 0);
}

void Server::Accept() {
  while (true) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // EAGAIN: none left; anything else: try again on the next poll
    // A bounded send buffer: what a client does not read piles up here,
    // where the cap sees it, not in the kernel.
    const int sendBuffer = 256 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    // Ids count up and are not reused, unlike descriptors, so a late answer cannot reach a newer
    // client.
    const uint64_t id = nextClient_++;
    clients_[id] = Client{fd, {}, std::chrono::steady_clock::now()};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The entry must exist before kConnected is announced, since Send discards text for an id
      // without one.
      output_[id];
    }
    Arrive({Arrival::Kind::kConnected, id, {}, 0});
  }
}

void Server::Drop(uint64_t id, const std::string& why, int error) {
  const auto it = clients_.find(id);
  if (it == clients_.end()) return;
  std::fprintf(stderr, "zintra: SCPI client %llu dropped: %s\n",
               static_cast<unsigned long long>(id), why.c_str());
  ::close(it->second.fd);
  clients_.erase(it);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.erase(id);
  }
  Arrive({Arrival::Kind::kDropped, id, why, error});
}

// Reads until the socket has no more. False means that the client was erased and `client` refers
// to nothing, so the caller must not touch it again.
bool Server::ReadFrom(uint64_t id, Client& client) {
  char chunk[16384];
  while (true) {
    const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Gone; a half line it left is no command.
      ::close(client.fd);
      clients_.erase(id);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        output_.erase(id);
      }
      Arrive({Arrival::Kind::kGone, id, {}, 0});
      return false;
    }
    client.lastHeard = std::chrono::steady_clock::now();
    client.input.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t lf; (lf = client.input.find('\n', start)) != std::string::npos; start = lf + 1) {
      // A line over the limit ends the cutting, but the lines before it still count. With maxLine
      // 4 and the lines "ab" and "123456", "ab" is passed on, the rest moves to the front, and its
      // line end at 6 leads to the Drop below. Without a line end, the length of the rest is
      // compared.
      if (lf - start > config_.maxLine) break;
      std::string line = client.input.substr(start, lf - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Arrive({Arrival::Kind::kLine, id, std::move(line), 0});
    }
    client.input.erase(0, start);
    const size_t lf = client.input.find('\n');
    if ((lf == std::string::npos ? client.input.size() : lf) > config_.maxLine) {
      Drop(id, "a line longer than " + std::to_string(config_.maxLine / 1024) + " KiB",
           scpi::kInputBufferOverrun);
      return false;
    }
  }
}

void Server::Run() {
  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;
  while (!stop_) {
    std::vector<uint64_t> overfull;
    std::map<uint64_t, bool> wantsWrite;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapped out under the lock and dropped after it, because Drop locks mutex_ itself.
      overfull.swap(overfull_);
      for (const auto& [id, text] : output_) wantsWrite[id] = !text.empty();
    }
    for (uint64_t id : overfull) {
      Drop(id,
           "it does not read its answers (more than " + std::to_string(config_.maxOutput / 1024) +
               " KiB wait)",
           scpi::kTooMuchData);
    }
    fds.clear();
    ids.clear();
    // Slots 0 and 1 are fixed and clients follow, so fds[i] belongs to ids[i - 2]. A client
    // accepted in this pass gets its slot in the next.
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::milliseconds(-1);
    for (auto& [id, client] : clients_) {
      const short events = static_cast<short>(POLLIN | (wantsWrite[id] ? POLLOUT : 0));
      fds.push_back({client.fd, events, 0});
      ids.push_back(id);
      if (!client.input.empty()) {
        // A half line: the client has this long to finish it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            client.lastHeard + config_.idleTimeout - now);
        const auto bounded = std::max(left, std::chrono::milliseconds(0));
        if (wait.count() < 0 || bounded < wait) wait = bounded;
      }
    }
    // duration_cast cuts off fractions, so 1 ms is added: with 249.7 ms left, 249 would end the
    // wait before the deadline and 250 does not. With no half line pending, -1 waits without
    // limit.
    const int ready =
        ::poll(fds.data(), fds.size(), wait.count() < 0 ? -1 : static_cast<int>(wait.count() + 1));
    if (stop_) break;
    if (ready < 0 && errno != EINTR) break;
    // The pipe is emptied before output_ is looked at again, so a Send after this point leaves a
    // new byte and its wake is not lost.
    if (fds[0].revents != 0) {
      char drain[256];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    if ((fds[1].revents & POLLIN) != 0) Accept();
    for (size_t i = 2; i < fds.size(); ++i) {
      const uint64_t id = ids[i - 2];
      auto it = clients_.find(id);
      if (it == clients_.end()) continue;
      if ((fds[i].revents & POLLOUT) != 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string& out = output_[id];
        // The socket does not block, so the lock is held only briefly. What send did not take
        // stays in `out` for a later POLLOUT, and MSG_NOSIGNAL makes a closed peer an error
        // instead of a SIGPIPE.
        const ssize_t n = ::send(it->second.fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) out.erase(0, static_cast<size_t>(n));
      }
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadFrom(id, it->second)) {
        continue;
      }
    }
    // Half lines left too long.
    const auto later = std::chrono::steady_clock::now();
    // Collected first, as Drop erases from clients_ and would break a loop over it. New input
    // resets lastHeard, so the limit is on silence, not on the age of the line.
    std::vector<uint64_t> idle;
    for (const auto& [id, client] : clients_) {
      if (!client.input.empty() && later - client.lastHeard >= config_.idleTimeout) {
        idle.push_back(id);
      }
    }
    for (uint64_t id : idle) {
      Drop(id,
           "it left a line unfinished for " + std::to_string(config_.idleTimeout.count()) + " ms",
           scpi::kTimeOutError);
    }
  }
}

}  // namespace remote
