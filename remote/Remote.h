#pragma once
// Remote control of the running meter: the SCPI socket server and the LCR
// meter's command set on the meter's thread, and the window's caption that
// says so (" — remote 127.0.0.1:5025", " — REMOTE ..." while a client is
// connected, as instruments show it).
//
// The server's thread posts WM_REMOTE to the form's queue; the form hands it
// on (TFormListener::OnMessage) and everything that arrived is run there.

#include <cstdint>
#include <string>

#include "app/FormEvents.h"
#include "remote/LcrMeter.h"
#include "remote/Server.h"

class TMainForm;

namespace sweepctl {
class Controller;
}

namespace remote {

// Tells the meter's thread that the remote interface has news.
inline constexpr uint32_t WM_REMOTE = 0x8010;

class Remote : private mainwindow::TFormListener {
 public:
  Remote(TMainForm& form, sweepctl::Controller& sweeps, const std::string& version);
  ~Remote() override;
  Remote(const Remote&) = delete;
  Remote& operator=(const Remote&) = delete;

  // Listens as `config` says; false with a reason. The address it listens on
  // goes to stderr ("zintra: remote control (SCPI) on 127.0.0.1:5025").
  bool Start(const ServerConfig& config, std::string& error);
  std::string Address() const { return server_.Address(); }
  int Clients() const { return clients_; }

 private:
  void OnMessage(const platform::Message& message) override;
  void ShowInCaption();

  TMainForm& form_;
  // The meter answers through the server: it goes first.
  Server server_;
  LcrMeter meter_;
  int clients_ = 0;
  std::string suffix_;  // what this added to the caption
  // Last, so it goes first.
  mainwindow::TFormSubscription listening_;
};

}  // namespace remote
