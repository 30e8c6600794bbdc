/*
 * Ties the socket server to the meter and shows its state in the window's caption. Start opens the
 * server and adds the first suffix; after that WM_REMOTE makes OnMessage take what arrived and run
 * it in order, and the meter's answers go back through server_.Send. The count of connected
 * clients picks the wording of the suffix.
 */
#include "remote/Remote.h"

#include <cstdio>
#include <vector>

#include "app/MainUnit.h"

namespace remote {

Remote::Remote(TMainForm& form, sweepctl::Controller& sweeps, const std::string& version)
    : form_(form),
      server_(form.Queue(), WM_REMOTE),
      meter_(form, sweeps, version,
             [this](uint64_t client, const std::string& answer) { server_.Send(client, answer); }),
      listening_(form.Subscribe(*this)) {}

Remote::~Remote() {
  if (!suffix_.empty()) {
    std::string& caption = form_.Controls().Caption;
    if (const size_t at = caption.find(suffix_); at != std::string::npos) {
      caption.erase(at, suffix_.size());
    }
  }
}

bool Remote::Start(const ServerConfig& config, std::string& error) {
  if (!server_.Start(config, error)) return false;
  std::fprintf(stderr, "zintra: remote control (SCPI) on %s\n", server_.Address().c_str());
  std::fflush(stderr);
  ShowInCaption();
  return true;
}

void Remote::ShowInCaption() {
  std::string& caption = form_.Controls().Caption;
  // The old suffix is looked up by its text, so whatever else changed in the caption meanwhile
  // stays.
  if (!suffix_.empty()) {
    if (const size_t at = caption.find(suffix_); at != std::string::npos) {
      caption.erase(at, suffix_.size());
    }
  }
  suffix_ = (clients_ > 0 ? " \u2014 REMOTE " : " \u2014 remote ") + server_.Address();
  caption += suffix_;
}

void Remote::OnMessage(const platform::Message& message) {
  if (message.message != WM_REMOTE) return;
  std::vector<Arrival> arrivals;
  server_.Take(arrivals);
  const int before = clients_;
  for (const Arrival& a : arrivals) {
    switch (a.kind) {
      case Arrival::Kind::kLine:
        meter_.Line(a.client, a.text);
        break;
      case Arrival::Kind::kConnected:
        ++clients_;
        break;
      case Arrival::Kind::kDropped:
        meter_.Error(a.error, a.text);
        [[fallthrough]];
      case Arrival::Kind::kGone:
        --clients_;
        meter_.Gone(a.client);
        break;
    }
  }
  // Only a crossing of zero changes the wording: going from 1 to 2 clients, or a connect and a
  // hang-up in one batch (0, 1, 0), leaves the caption alone.
  if ((before > 0) != (clients_ > 0)) ShowInCaption();
}

}  // namespace remote
