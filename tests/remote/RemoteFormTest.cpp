// Remote control inside the program, on the fast bench: the window's caption
// says that remote control is on and when a client is connected, and a client
// that goes away takes nothing of the meter with it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/SoundCard.h"
#include "app/SweepController.h"
#include "bench/VirtualBench.h"
#include "remote/LcrMeter.h"
#include "remote/Remote.h"
#include "tests/app/ScopedTempDir.h"

namespace {

class RemoteForm : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.Enter();
    bench::BenchConfig config;
    config.dut = bench::Dut::Capacitor(100e-9, 0.0);
    card_ = std::make_unique<soundcard::SoundCard>(config);
    form_ = std::make_unique<TMainForm>();
    sweeps_ = std::make_unique<sweepctl::Controller>(*form_);
    remote_ = std::make_unique<remote::Remote>(*form_, *sweeps_, "test");
  }
  void TearDown() override {
    remote_.reset();
    form_->FormClose();
    sweeps_.reset();
    form_.reset();
    card_.reset();
  }

  int Connect() {
    const std::string address = remote_->Address();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  // Runs the meter's loop until `done` holds (asked once after each message),
  // at most `messages` messages.
  bool RunUntil(const std::function<bool()>& done, int messages = 2000) {
    platform::Message m;
    for (int i = 0; i < messages; ++i) {
      if (done()) return true;
      if (form_->Queue().WaitGet(m, std::chrono::milliseconds(1000))) form_->Dispatch(m);
    }
    return false;
  }
  const std::string& Caption() const { return form_->Controls().Caption; }

  ScopedTempDir temp_{"zintra-remote-form"};
  std::unique_ptr<soundcard::SoundCard> card_;
  std::unique_ptr<TMainForm> form_;
  std::unique_ptr<sweepctl::Controller> sweeps_;
  std::unique_ptr<remote::Remote> remote_;
};

TEST_F(RemoteForm, TheCaptionSaysRemoteAndREMOTEWhileAClientIsConnected) {
  const std::string before = Caption();
  remote::ServerConfig config;
  config.port = 0;
  std::string error;
  ASSERT_TRUE(remote_->Start(config, error)) << error;
  form_->FormActivate();
  const std::string on = before + " \u2014 remote " + remote_->Address();
  EXPECT_EQ(Caption(), on);
  const int first = Connect();
  const int second = Connect();
  EXPECT_TRUE(RunUntil([&] { return remote_->Clients() == 2; }));
  EXPECT_EQ(Caption(), before + " \u2014 REMOTE " + remote_->Address());
  ::close(first);
  EXPECT_TRUE(RunUntil([&] { return remote_->Clients() == 1; }));
  EXPECT_EQ(Caption(), before + " \u2014 REMOTE " + remote_->Address());
  ::close(second);
  EXPECT_TRUE(RunUntil([&] { return remote_->Clients() == 0; }));
  EXPECT_EQ(Caption(), on);
  // What the caption had besides stays when remote control ends.
  form_->Controls().Caption += " \u2014 virtual bench";
  remote_.reset();
  EXPECT_EQ(Caption(), before + " \u2014 virtual bench");
}

TEST_F(RemoteForm, TheLevelSetStaysUntilTheLevelSearchIsAskedFor) {
  remote::ServerConfig config;
  config.port = 0;
  std::string error;
  ASSERT_TRUE(remote_->Start(config, error)) << error;
  form_->FormActivate();
  const int fd = Connect();
  auto ask = [&](const std::string& line) {
    const std::string sent = line + "\n";
    EXPECT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(sent.size()));
    std::string answer;
    char c = 0;
    EXPECT_TRUE(RunUntil([&] {
      while (::recv(fd, &c, 1, MSG_DONTWAIT) == 1) {
        if (c == '\n') return true;
        answer.push_back(c);
      }
      return false;
    }));
    return answer;
  };
  // 5 % drives far below the level search's band: held, it stays.
  const std::regex reading("[+-][0-9.E+-]{11},[+-][0-9.E+-]{11},\\+0");
  const std::string first = ask("VOLT 50MV;:TRIG:SOUR BUS;:TRIG;:FETC?;:VOLT?");
  EXPECT_TRUE(std::regex_match(first.substr(0, first.find(';')), reading)) << first;
  EXPECT_EQ(first.substr(first.find(';')), ";+5.00000E-02");
  EXPECT_EQ(form_->ToneGen().LeftVolume(), 5);
  EXPECT_TRUE(std::regex_match(ask("TRIG;:FETC?"), reading));
  EXPECT_EQ(form_->ToneGen().LeftVolume(), 5);
  // With ALC the meter's level search brings the drive into its band.
  EXPECT_EQ(ask("AMPL:ALC ON;*OPC?"), "1");
  EXPECT_TRUE(RunUntil([&] { return form_->ToneGen().LeftVolume() > 5; }));
  ::close(fd);
}

// FETC:UNC? answers the expanded uncertainty of FETC?'s A, in percent, beside
// the answers FETC? keeps as they were: a spot's of its function's A, a list's
// per point of |Z| (none for another function).
TEST_F(RemoteForm, TheUncertaintyQueryAnswersForEachPointOfTheResult) {
  remote::ServerConfig config;
  config.port = 0;
  std::string error;
  ASSERT_TRUE(remote_->Start(config, error)) << error;
  form_->FormActivate();
  const int fd = Connect();
  auto ask = [&](const std::string& line) {
    const std::string sent = line + "\n";
    EXPECT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(sent.size()));
    std::string answer;
    char c = 0;
    EXPECT_TRUE(RunUntil(
        [&] {
          while (::recv(fd, &c, 1, MSG_DONTWAIT) == 1) {
            if (c == '\n') return true;
            answer.push_back(c);
          }
          return false;
        },
        20000));
    return answer;
  };
  auto numbers = [](const std::string& text) {
    std::vector<double> out;
    size_t at = 0;
    while (at <= text.size()) {
      const size_t end = std::min(text.find(',', at), text.size());
      out.push_back(std::stod(text.substr(at, end - at)));
      at = end + 1;
    }
    return out;
  };
  const std::string spot = ask("FUNC:IMP CPD;:TRIG:SOUR BUS;:TRIG;:FETC?;:FETC:UNC?");
  const std::regex reading("[+-][0-9.E+-]{11},[+-][0-9.E+-]{11},\\+0;[+][0-9.E+-]{11}");
  ASSERT_TRUE(std::regex_match(spot, reading)) << spot;
  const std::vector<double> a = numbers(spot.substr(0, spot.find(';')));
  EXPECT_NEAR(a[0], 100e-9, 1e-10);
  const double percent = numbers(spot.substr(spot.find(';') + 1))[0];
  // The 0.1 % reference tolerance's share and the bench's small noise.
  EXPECT_GE(percent, 0.2 / std::sqrt(3.0)) << spot;
  EXPECT_LT(percent, 0.5) << spot;

  const std::string list = ask("DISP:PAGE LIST;:LIST:FREQ 500,2000;:FUNC:IMP ZTD;:TRIG;:FETC:UNC?");
  const std::vector<double> points = numbers(list);
  ASSERT_EQ(points.size(), 2u) << list;
  for (double p : points) {
    EXPECT_GE(p, 0.2 / std::sqrt(3.0)) << list;
    EXPECT_LT(p, 1.0) << list;
  }
  EXPECT_EQ(ask("FUNC:IMP CPD;:FETC:UNC?"), "+9.90000E+37,+9.90000E+37");
  ::close(fd);
}

// A client that sends without waiting for its answers: behind a command that
// waits for a measurement, its lines queue up to the cap and no further; the
// lines past it are not run and the error queue says so.
TEST_F(RemoteForm, LinesSentBehindAWaitingCommandQueueOnlyUpToTheCap) {
  remote::ServerConfig config;
  config.port = 0;
  std::string error;
  ASSERT_TRUE(remote_->Start(config, error)) << error;
  form_->FormActivate();
  const int fd = Connect();
  std::string filler;  // a line of about 1 KiB that changes nothing and answers nothing
  while (filler.size() < 1000) filler += "FORM ASC;";
  filler += "FORM ASC\n";
  std::string flood = "TRIG:SOUR BUS;:TRIG;:FETC?\n";
  const size_t fillers = 2 * remote::LcrMeter::kMaxWaitingBytes / filler.size();
  for (size_t i = 0; i < fillers; ++i) flood += filler;
  // All of it is read by the server before the meter's loop runs once, so
  // everything after the first line arrives while that line waits.
  for (size_t sent = 0; sent < flood.size();) {
    const ssize_t n = ::send(fd, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<size_t>(n);
  }
  std::string answers;
  auto readAnswers = [&](size_t lines) {
    return RunUntil([&] {
      char c = 0;
      while (::recv(fd, &c, 1, MSG_DONTWAIT) == 1) answers.push_back(c);
      return static_cast<size_t>(std::count(answers.begin(), answers.end(), '\n')) >= lines;
    });
  };
  ASSERT_TRUE(readAnswers(1)) << answers;  // the reading
  const std::string ask = "SYST:ERR?\n";
  ASSERT_EQ(::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
  ASSERT_TRUE(readAnswers(2)) << answers;
  const std::string second = answers.substr(answers.find('\n') + 1);
  EXPECT_EQ(second.rfind("-363,\"Input buffer overrun", 0), 0u) << second;
  ::close(fd);
}

}  // namespace
