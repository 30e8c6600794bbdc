// The meter's remote control through plain sockets: a headless zintra on the
// fast bench with --scpi on a free port, and clients that send raw lines.
// Exchanges in a table (forms, cases, ';', numbers, errors and the queue),
// then what a server must survive: lines that are too long, clients that
// leave mid-command or never finish a line, ten clients at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ScopedTempDir.h"

namespace {

// A headless zintra on the fast bench with remote control on a free port.
class Meter {
 public:
  explicit Meter(std::vector<std::string> extra = {}) {
    int err[2];
    if (::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], 2);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::close(err[0]);
      ::close(err[1]);
      if (::chdir(dir_.path().c_str()) != 0) ::_exit(127);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      std::vector<std::string> args = {ZINTRA_EXE, "--headless", "--fast", "--scpi", "127.0.0.1:0"};
      // 100 nF unless the test names the part (one --bench a run).
      if (std::find(extra.begin(), extra.end(), "--bench") == extra.end()) {
        args.insert(args.end(), {"--bench", "C=100n"});
      }
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(ZINTRA_EXE, argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    err_ = err[0];
    // The port it bound is its first line on stderr.
    const std::regex bound("remote control \\(SCPI\\) on 127\\.0\\.0\\.1:([0-9]+)\n");
    std::smatch m;
    while (!std::regex_search(stderr_, m, bound) && ReadStderr(60000)) {
    }
    if (!m.empty()) port_ = std::stoi(m[1]);
  }
  ~Meter() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }

  int Port() const { return port_; }

  // Ends it as a signal would and returns its exit status (143 for SIGTERM,
  // unless a sanitizer found something).
  int Stop() {
    ::kill(pid_, SIGTERM);
    while (ReadStderr(-1)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  const std::string& Stderr() const { return stderr_; }

 private:
  bool ReadStderr(int timeoutMs) {
    pollfd p{err_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(err_, buf, sizeof buf);
    if (n <= 0) return false;
    stderr_.append(buf, static_cast<size_t>(n));
    return true;
  }

  ScopedTempDir dir_{"zintra-remote"};
  pid_t pid_ = -1;
  int err_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::string stderr_;
};

// One client connection. Reads wait as long as a line takes: the test's own
// timeout ends a test whose answer never comes.
class Client {
 public:
  explicit Client(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { Close(); }
  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // The next line without its LF; false when the server closed the connection.
  bool ReadLine(std::string& line) {
    while (true) {
      if (const size_t lf = buffer_.find('\n'); lf != std::string::npos) {
        line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  std::string Ask(const std::string& line) {
    std::string answer;
    if (!Send(line + "\n") || !ReadLine(answer)) return "(connection closed)";
    return answer;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

struct Exchange {
  const char* name;
  std::vector<std::string> sent;     // lines, each sent with LF (or as written with \r\n)
  std::vector<std::string> answers;  // regular expressions, one per answer line
};

std::ostream& operator<<(std::ostream& out, const Exchange& e) {
  return out << e.name;
}

const char* kNumber = "[+-][0-9]\\.[0-9]{5}E[+-][0-9]{2}";

class RemoteExchange : public ::testing::TestWithParam<Exchange> {
 protected:
  static void SetUpTestSuite() { meter_ = new Meter(); }
  static void TearDownTestSuite() {
    EXPECT_EQ(meter_->Stop(), 128 + SIGTERM) << meter_->Stderr();
    delete meter_;
    meter_ = nullptr;
  }
  static Meter* meter_;
};
Meter* RemoteExchange::meter_ = nullptr;

TEST_P(RemoteExchange, AnswersAsTheInstrumentDoes) {
  ASSERT_GT(meter_->Port(), 0) << meter_->Stderr();
  Client client(meter_->Port());
  ASSERT_TRUE(client.Connected());
  // Each case starts from the instrument's reset state with an empty queue.
  ASSERT_TRUE(client.Send("*RST;*CLS\n"));
  for (const std::string& line : GetParam().sent) {
    ASSERT_TRUE(client.Send(line.find('\n') == std::string::npos ? line + "\n" : line));
  }
  // The queries that must not answer are followed by one that must.
  ASSERT_TRUE(client.Send("*OPC?\n"));
  for (const std::string& expected : GetParam().answers) {
    std::string answer;
    ASSERT_TRUE(client.ReadLine(answer));
    EXPECT_TRUE(std::regex_match(answer, std::regex(expected)))
        << "answer \"" << answer << "\", expected " << expected;
  }
  std::string last;
  ASSERT_TRUE(client.ReadLine(last));
  EXPECT_EQ(last, "1");
}

const std::string N = kNumber;

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteExchange,
    ::testing::Values(
        Exchange{"Identity", {"*IDN?"}, {"Zintra,Sound card LCR meter,0,1\\.10"}},
        Exchange{"LongShortAndAnyCase",
                 {"FUNCtion:IMPedance:TYPE CSQ", "func:imp?", "SENSE:FUNCTION:IMPEDANCE:TYPE?",
                  ":Func:Imp:Type lprp", ":FUNC:IMP?"},
                 {"CSQ", "CSQ", "LPRP"}},
        Exchange{"SeveralCommandsALineAndThePathAfterThem",
                 {"FUNC:IMP RX;:FREQ 2000;:FREQ?;:FUNC:IMP?",
                  "LIST:FREQ 100,1KHZ,1.5e3;MODE STEP;MODE?;FREQ?", "TRIG:SOUR BUS;SOUR?"},
                 {"\\+2\\.00000E\\+03;RX",
                  "STEP;\\+1\\.00000E\\+02,\\+1\\.00000E\\+03,"
                  "\\+1\\.50000E\\+03",
                  "BUS"}},
        Exchange{"CarriageReturnLineFeedAndBlanks",
                 {"  FREQ   1500 \r\n", "FREQ?\r\n", ";;FREQ?;;\r\n"},
                 {"\\+1\\.50000E\\+03", "\\+1\\.50000E\\+03"}},
        Exchange{
            "NumbersWithSuffixes",
            {"FREQ 1.2KHZ;FREQ?", "FREQ 20 hz;FREQ?", "FREQ 0.02MAHZ;FREQ?", "FREQ 2E4;FREQ?",
             "VOLT 500MV;VOLT?", "VOLT 0.25V;VOLT?", "VOLT 1;VOLT?"},
            {"\\+1\\.20000E\\+03", "\\+2\\.00000E\\+01", "\\+2\\.00000E\\+04", "\\+2\\.00000E\\+04",
             "\\+5\\.00000E-01", "\\+2\\.50000E-01", "\\+1\\.00000E\\+00"}},
        Exchange{"SettingsReadBack",
                 {"APER LONG,4;APER?", "APER SHORT;APER?", "INIT:CONT OFF;INIT:CONT?",
                  "FORM ASC;FORM:DATA?", "DISP:PAGE LIST;DISP:PAGE?",
                  "CORR:OPEN:STAT OFF;CORR:OPEN:STAT?;:CORR:SHOR:STAT?", "AMPL:ALC ON;ALC?",
                  "FUNC:IMP:RANG:AUTO ON;AUTO?", "DISP:ENAB OFF;ENAB?", "BIAS:STAT OFF;STAT?",
                  "BIAS:STAT ON", "SYST:ERR?"},
                 {"LONG,4", "SHOR,4", "0", "ASC", "LIST", "0;1", "1", "1", "0", "0",
                  "-221,\"Settings conflict;no DC bias on a sound card\""}},
        Exchange{"ErrorsGoToTheQueueInOrder",
                 {"FOO:BAR 1", "FREQ 25KHZ", "FREQ 1000.5", "FREQ 1KV", "FUNC:IMP XYZ", "FREQ",
                  "*IDN? 1", "SYST:ERR:COUN?", "SYST:ERR?", "SYST:ERR?", "SYST:ERR?", "SYST:ERR?",
                  "SYST:ERR?", "SYST:ERR?", "SYST:ERR?", "SYST:ERR?"},
                 {"7", "-113,\"Undefined header;FOO:BAR\"", "-222,\"Data out of range.*\"",
                  "-222,\"Data out of range.*\"", "-131,\"Invalid suffix\"",
                  "-141,\"Invalid character data;XYZ\"", "-109,\"Missing parameter\"",
                  "-108,\"Parameter not allowed.*\"", "0,\"No error\""}},
        Exchange{"AnErrorStopsTheRestOfItsLine",
                 {"FREQ 2000;FROB;FREQ 3000", "FREQ?;BAD?;FREQ?", "SYST:ERR?;ERR?;ERR?"},
                 {"\\+2\\.00000E\\+03",
                  "-113,\"Undefined header;FROB\";-113,\"Undefined header;BAD\";0,\"No error\""}},
        Exchange{"TheQueueHoldsTenAndSaysItOverflowed",
                 {"A1;", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11", "A12",
                  "SYST:ERR:COUN?", "*ESR?", "*ESR?", "*STB?", "*CLS;SYST:ERR:COUN?;*STB?"},
                 {"10", "32", "0", "4", "0;0"}},
        Exchange{"TheLastEntryOfAFullQueueIsTheOverflow",
                 {"A1;", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11",
                  "SYST:ERR?;ERR?;ERR?;ERR?;ERR?;ERR?;ERR?;ERR?;ERR?", "SYST:ERR?", "SYST:ERR?"},
                 {"(-113,\"Undefined header;A[0-9]\";){8}-113,\"Undefined header;A9\"",
                  "-350,\"Queue overflow\"", "0,\"No error\""}},
        Exchange{"AMeasurementAnswersThreeValues",
                 {"FETC?", "FETCH:IMP:FORM?", "TRIG:SOUR BUS;:TRIG;:FETC?", "*TRG"},
                 {N + "," + N + ",\\+0", N + "," + N + ",\\+0", N + "," + N + ",\\+0",
                  N + "," + N + ",\\+0"}},
        Exchange{"AListSweepWaitsForItsList",
                 {"DISP:PAGE LIST;:SYST:ERR?", "FETC?", "TRIG:SOUR BUS;:TRIG;:SYST:ERR?;ERR?",
                  "LIST:FREQ 500;:TRIG;:FETC?"},
                 {"0,\"No error\"", "\\+9\\.90000E\\+37,\\+9\\.90000E\\+37,-1",
                  "-230,\"Data corrupt or stale;no measurement\";-221,\"Settings conflict;no "
                  "list of frequencies\"",
                  N + "," + N + ",\\+0,\\+0"}},
        Exchange{
            "TheListSweepAnswersFourValuesAPoint",
            {"TRIG:SOUR BUS;:DISP:PAGE LIST;:LIST:FREQ 200,2000;:INIT:CONT ON;:TRIG:IMM", "FETC?"},
            {"(" + N + "," + N + ",\\+0,\\+0,){1}" + N + "," + N + ",\\+0,\\+0"}},
        // 45 and 50 Hz are both measured at 39 Hz, clear of the mains: one
        // sweep point, two answers.
        Exchange{
            "TwoListFrequenciesBesideOneHarmonicAnswerEach",
            {"TRIG:SOUR BUS;:DISP:PAGE LIST;:LIST:FREQ 45,50;:INIT:CONT ON;:TRIG:IMM", "FETC?"},
            {"(" + N + "," + N + ",\\+0,\\+0,){1}" + N + "," + N + ",\\+0,\\+0"}},
        Exchange{"UnknownCommandsNeverAnswer",
                 {"MEAS:VOLT?", "*XYZ?", "SYST:ERR?"},
                 {"-113,\"Undefined header;MEAS:VOLT\""}}),
    [](const ::testing::TestParamInfo<Exchange>& param) { return std::string(param.param.name); });

// A capacitor's parallel capacitance read through the plain socket, as a
// script without a driver would.
TEST(RemoteMeasurement, ReadsTheBenchCapacitorAtEveryFrequencyAsked) {
  Meter meter;
  ASSERT_GT(meter.Port(), 0) << meter.Stderr();
  Client client(meter.Port());
  for (int hz : {50, 980, 5000}) {
    SCOPED_TRACE(hz);
    const std::string answer =
        client.Ask("FUNC:IMP CPD;:FREQ " + std::to_string(hz) + ";:TRIG:SOUR BUS;:TRIG;:FETC?");
    const double c = std::stod(answer.substr(0, answer.find(',')));
    EXPECT_NEAR(c, 100e-9, 2e-9) << answer;
  }
  EXPECT_EQ(client.Ask("SYST:ERR?"), "0,\"No error\"");
  EXPECT_EQ(meter.Stop(), 128 + SIGTERM) << meter.Stderr();
}

// The precision reading's open and short corrections, run by the remote
// interface on open and on shorted leads, and switched off again.
TEST(RemoteMeasurement, OpenAndShortCorrectionsTakeTheLeadsOut) {
  struct CorrectionCase {
    const char* dut;
    const char* correction;
    const char* state;
    const char* function;
    double before, near;  // the leads' value (A) before, within `near`; |A| after is below
    double after;
  };
  // The bench's leads: 20 pF across their ends, 0.05 ohm in series.
  for (const CorrectionCase& c :
       {CorrectionCase{"open", "CORR:OPEN", "CORR:OPEN:STAT", "CPD", 20e-12, 2e-12, 0.5e-12},
        CorrectionCase{"short", "CORR:SHOR", "CORR:SHOR:STAT", "RX", 0.05, 0.025, 0.01}}) {
    SCOPED_TRACE(c.dut);
    Meter meter({"--bench", c.dut});
    ASSERT_GT(meter.Port(), 0) << meter.Stderr();
    Client client(meter.Port());
    auto a = [&client] {
      const std::string answer = client.Ask("TRIG;:FETC?");
      return std::stod(answer.substr(0, answer.find(',')));
    };
    ASSERT_EQ(client.Ask(std::string("FUNC:IMP ") + c.function + ";:TRIG:SOUR BUS;:" + c.state +
                         " OFF;*OPC?"),
              "1");
    EXPECT_NEAR(a(), c.before, c.near);
    EXPECT_EQ(client.Ask(std::string(c.correction) + ";*OPC?"), "1");
    EXPECT_NEAR(a(), c.before, c.near);  // measured, not yet used
    EXPECT_EQ(client.Ask(std::string(c.state) + " ON;" + c.state + "?"), "1");
    EXPECT_NEAR(a(), 0.0, c.after);
    EXPECT_EQ(client.Ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(meter.Stop(), 128 + SIGTERM) << meter.Stderr();
  }
}

// What the server must survive, each seen by a second client that keeps working.
TEST(RemoteServer, DropsALineLongerThan64KiBAndServesTheOthers) {
  Meter meter;
  Client other(meter.Port());
  ASSERT_EQ(other.Ask("FREQ 1500;FREQ?"), "+1.50000E+03");
  Client flooding(meter.Port());
  ASSERT_TRUE(flooding.Connected());
  flooding.Send("FREQ 2000" + std::string(70 * 1024, ' '));  // no LF yet: already too long
  std::string line;
  EXPECT_FALSE(flooding.ReadLine(line));  // the server closed it
  EXPECT_EQ(other.Ask("SYST:ERR?"), "-363,\"Input buffer overrun;a line longer than 64 KiB\"");
  EXPECT_EQ(other.Ask("FREQ?"), "+1.50000E+03");
  // 64 KiB exactly is still a line.
  Client longest(meter.Port());
  EXPECT_EQ(longest.Ask("FREQ?" + std::string(64 * 1024 - 5, ' ')), "+1.50000E+03");
  EXPECT_EQ(meter.Stop(), 128 + SIGTERM) << meter.Stderr();
  EXPECT_NE(meter.Stderr().find("dropped: a line longer than 64 KiB"), std::string::npos);
}

TEST(RemoteServer, AClientThatLeavesMidCommandChangesNothing) {
  Meter meter;
  Client other(meter.Port());
  ASSERT_EQ(other.Ask("FREQ 1500;FREQ?"), "+1.50000E+03");
  {
    Client leaving(meter.Port());
    leaving.Send("FREQ 3000");  // half a line, then gone
  }
  {
    Client leaving(meter.Port());
    leaving.Send("TRIG:SOUR BUS;:TRIG;:FETC?\n");  // gone before its answer
  }
  // The whole line of the second ran (in its time); the half line never does.
  std::string source;
  for (int i = 0; i < 10000 && source != "BUS"; ++i) source = other.Ask("TRIG:SOUR?");
  EXPECT_EQ(source, "BUS");
  EXPECT_EQ(other.Ask("FREQ?;:SYST:ERR?"), "+1.50000E+03;0,\"No error\"");
  EXPECT_EQ(meter.Stop(), 128 + SIGTERM) << meter.Stderr();
}

TEST(RemoteServer, DropsAClientThatLeavesALineUnfinished) {
  Meter meter({"--scpi-timeout", "0.2"});
  Client other(meter.Port());
  ASSERT_EQ(other.Ask("*IDN?").rfind("Zintra,", 0), 0u);
  Client silent(meter.Port());
  silent.Send("FREQ 30");
  std::string line;
  EXPECT_FALSE(silent.ReadLine(line));  // dropped once its time is up
  EXPECT_EQ(other.Ask("SYST:ERR?").rfind("-365,\"Time out error;", 0), 0u);
  EXPECT_EQ(other.Ask("FREQ?"), "+9.80000E+02");  // the half line never ran
  EXPECT_EQ(meter.Stop(), 128 + SIGTERM) << meter.Stderr();
}

TEST(RemoteServer, AClientThatDoesNotReadItsAnswersDoesNotStopTheMeter) {
  Meter meter;
  // A small receive window, so that the answers pile up at the server.
  Client slow(meter.Port(), 16 * 1024);
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "*IDN?;";
  many += "*IDN?\n";
  // Far more answers than the server keeps for a client, never read: the
  // writer stops when the server has dropped the connection.
  std::thread writer([&] {
    for (int i = 0; i < 2000 && slow.Send(many); ++i) {
    }
  });
  Client other(meter.Port());
  for (int i = 0; i < 20; ++i) ASSERT_EQ(other.Ask("FREQ?"), "+9.80000E+02");
  writer.join();
  std::string line;
  while (slow.ReadLine(line)) {
  }
  EXPECT_EQ(other.Ask("SYST:ERR?").rfind("-223,\"Too much data;", 0), 0u);
  // The meter measures on.
  EXPECT_TRUE(std::regex_match(other.Ask("TRIG:SOUR BUS;:TRIG;:FETC?"),
                               std::regex(std::string(kNumber) + "," + kNumber + ",\\+0")));
  EXPECT_EQ(meter.Stop(), 128 + SIGTERM) << meter.Stderr();
}

TEST(RemoteServer, TenClientsAtOnceEachGetTheirOwnAnswersInOrder) {
  Meter meter;
  ASSERT_GT(meter.Port(), 0) << meter.Stderr();
  constexpr int kClients = 10;
  constexpr int kRounds = 30;
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      Client client(meter.Port());
      for (int round = 0; round < kRounds && failures[c].empty(); ++round) {
        // Each asks for a list of its own and reads it back: a command of
        // another client between the two halves would show.
        const std::string mine = std::to_string(100 + c) + "," + std::to_string(1000 + round);
        const std::string answer = client.Ask("LIST:FREQ " + mine + ";FREQ?");
        const std::string expected = "+" + std::to_string(100 + c).substr(0, 1) + "." +
                                     std::to_string(100 + c).substr(1) + "000E+02,+1." +
                                     std::to_string(1000 + round).substr(1) + "00E+03";
        if (answer != expected) failures[c] = answer + " instead of " + expected;
        if (round % 10 == 0 && client.Ask("FETC?").find(",+0") == std::string::npos) {
          failures[c] = "no measurement";
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[c], "") << "client " << c;
  EXPECT_EQ(meter.Stop(), 128 + SIGTERM) << meter.Stderr();
}

}  // namespace
