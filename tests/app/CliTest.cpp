// The zintra program run as a child process: its command-line errors, a
// headless bench run driven by a script, and the end by SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "engine/sweep/Driver.h"
#include "engine/sweep/Sweep.h"
#include "platform/CurveFile.h"
#include "tests/app/ScopedTempDir.h"
#include "tests/engine/RealDriver.h"

namespace {

namespace fs = std::filesystem;

// A running zintra with its standard streams on pipes, in a directory of its own.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& input, const fs::path& dir,
        bool keepDisplay = false,
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      if (!keepDisplay) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
      }
      std::vector<char*> argv;
      std::string exe = ZINTRA_EXE;
      argv.push_back(exe.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // The script (if any) goes in whole; then standard input ends.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    }
    ::close(in[1]);
  }
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  // Reads standard output until a line contains `text`; false after `seconds`.
  bool WaitForOutput(const std::string& text, double seconds) {
    // The deadline is fixed once, so a child that keeps printing cannot extend it. The search
    // covers all output so far, so text split over two reads is still found.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // Waits for the end and returns the exit status (128 + N for a signal N that killed it).
  int Wait() {
    // Both streams are drained before waitpid. A child blocked on a full pipe would never end, and
    // waitpid would not return.
    while (Pump(-1)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // A child killed by SIGTERM (15) gives 143, and so does one that catches the signal and itself
    // exits with 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  void Signal(int signo) { ::kill(pid_, signo); }

  std::string out, err;

 private:
  // Reads what is there; false when both streams have ended.
  bool Pump(int timeoutMs) {
    // poll ignores negative descriptors, so a stream that has already ended needs no special case
    // here.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0) return false;
    // A timeout is not an end: the caller gets true and checks its own deadline.
    if (n == 0) return true;
    bool open = false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0) continue;
      if (fds[i].revents == 0) {
        open = true;
        continue;
      }
      // After the child has closed its end, read still hands out what is left in the pipe and
      // returns 0 only then, so no last output is lost.
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(got));
        open = true;
      } else {
        ::close(fds[i].fd);
        (i == 0 ? out_ : err_) = -1;
      }
    }
    return open || out_ >= 0 || err_ >= 0;
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  // Stays -1 until Wait has run; exit statuses are not negative, so the destructor can tell
  // whether the child still has to be reaped.
  int status_ = -1;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }
  // A missing file reads as an empty string.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ScopedTempDir temp_{"zintra-cli"};
  const fs::path& dir_ = temp_.path();
};

struct ErrorCase {
  std::vector<std::string> args;
  std::string input;
  const char* named;  // the one line on standard error names this
};

// A case prints as its command line.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << "zintra";
  for (const std::string& a : c.args) *os << ' ' << a;
}

// Cli gives each case its own directory, WithParamInterface one row of the table below.
class CliErrors : public Cli, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CliErrors, OneLineAndStatus2BeforeAnythingStarts) {
  ::testing::Message args;
  for (const std::string& a : GetParam().args) args << a << ' ';
  SCOPED_TRACE(args << "with input \"" << GetParam().input << '"');
  Child child(GetParam().args, GetParam().input, dir_);
  EXPECT_EQ(child.Wait(), 2) << child.err;
  EXPECT_NE(child.err.find(GetParam().named), std::string::npos) << child.err;
  // The first line feed must be the last character. With empty output both sides would be the same
  // huge number and the check would pass, which the check for the named text above rules out.
  EXPECT_EQ(child.err.find('\n'), child.err.size() - 1) << child.err;  // exactly one line
  EXPECT_EQ(child.out, "");
  EXPECT_FALSE(fs::exists(dir_ / "Zintra.cal"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliErrors,
    ::testing::Values(
        ErrorCase{{"--frobnicate"}, "", "--frobnicate"},
        ErrorCase{{"--headless", "--bench"}, "", "--bench needs a value"},
        ErrorCase{{"--headless", "--bench", "Q=5"}, "", "--bench"},
        ErrorCase{{"--headless", "--bench", "open", "--bench-noise", "loud"}, "", "--bench-noise"},
        ErrorCase{{"--headless", "--bench", "open", "--bench-leads", "x=1"}, "", "--bench-leads"},
        ErrorCase{{"--headless", "--fast"}, "", "--fast needs --bench"},
        ErrorCase{{"--bench", "open"}, "", "no display"},
        ErrorCase{{"--headless", "--bench", "open", "--script", "missing.txt"}, "", "missing.txt"},
        ErrorCase{{"--headless", "--bench", "open", "--fast", "--script", "-"},
                  "click R\nwait x\n",
                  "line 2"},
        ErrorCase{{"--headless", "--script", "-"},
                  "dut short\n",
                  "line 1: dut works only on the virtual bench"},
        ErrorCase{
            {"--headless", "--bench", "open", "--mode", "X"}, "", "--mode takes R, C, L or auto"},
        ErrorCase{
            {"--headless", "--bench", "open", "--log-replace"}, "", "--log-replace needs --log"},
        ErrorCase{{"--headless", "--bench", "R=4k7q"}, "", "\"k7q\""},
        ErrorCase{{"--headless", "--bench", "open", "--scpi", "70000"}, "", "--scpi: \"70000\""},
        ErrorCase{{"--headless", "--bench", "open", "--scpi", ":5025"}, "", "--scpi: no address"},
        ErrorCase{{"--headless", "--bench", "open", "--scpi", "0", "--scpi-timeout", "soon"},
                  "",
                  "--scpi-timeout: \"soon\""},
        ErrorCase{{"--headless", "--bench", "open", "--log", "/nonexistent/dir/x.csv"},
                  "",
                  "/nonexistent/dir/x.csv"},
        ErrorCase{{"--headless", "--bench", "open", "--bench", "C=1n"}, "", "--bench given twice"},
        // A folder or a device where a file belongs.
        ErrorCase{
            {"--headless", "--bench", "open", "--script", "/"}, "", "script /: it is a folder"},
        ErrorCase{{"--headless", "--bench", "open", "--log", "/"}, "", "log /"},
        ErrorCase{{"--headless", "--bench", "open", "--log", "/dev/null/x.csv"}, "", "x.csv"},
        ErrorCase{{"--headless", "--bench", "open", "--dump-mixer", "/"}, "", "/"}));

// A display that names no server: one line and status 2, before Qt, which
// would end the process with an abort.
TEST_F(Cli, ADisplayWithoutAServerIsOneLineAndStatus2) {
  const std::string display = ":" + std::to_string(900 + ::getpid() % 99);
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X" + display.substr(1)));
  Child child({"--bench", "open"}, "", dir_, true,
              {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(child.Wait(), 2) << child.err;
  EXPECT_NE(child.err.find("cannot open the display DISPLAY=" + display), std::string::npos)
      << child.err;
  EXPECT_EQ(child.err.find('\n'), child.err.size() - 1) << child.err;
}

TEST_F(Cli, HelpAndVersion) {
  Child help({"--help"}, "", dir_);
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.out.find("buffer=N seconds=S info=\"TEXT\""), std::string::npos);
  EXPECT_NE(help.out.find("wait-for TEXT [max N]"), std::string::npos);
  // Every script command and every exit status is there.
  for (const char* word : {"sweep FROM TO POINTS", "sweep-calibrate open|short|channels",
                           "sweep-save FILE", "sweep-speaker [lossy]", "sweep-fast FROM TO POINTS",
                           "sweep-calibrate-fast open|short|channels", "5 the calibration"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  Child version({"--version"}, "", dir_);
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.out.rfind("zintra 1.10", 0), 0u) << version.out;
}

TEST_F(Cli, ScriptOnStandardInputCalibratesAndTheNextRunReadsTheFile) {
  const std::string calibrate =
      "click calibrate\n"
      "click calibrate\n"
      "wait-for shortcircuit max 100\n"
      "dut short\n"
      "click calibrate\n"
      "wait-for \"calibration done\" max 100\n"
      "dut R=2.2k\n"
      "click R\n"
      "wait-for kOhm max 40\n"
      "quit\n";
  Child first({"--headless", "--bench", "open", "--fast", "--bench-noise", "-96", "--script", "-"},
              calibrate, dir_);
  EXPECT_EQ(first.Wait(), 0) << first.err;
  EXPECT_NE(first.out.find("result=\"2.20 kOhm\""), std::string::npos) << first.out;
  const std::string file = Read("Zintra.cal");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4) << file;

  // The letter C: the specified caption, made with the file's values.
  Child second({"--headless", "--bench", "C=1u", "--mode", "C", "--fast", "--script", "-"},
               "wait 40\nquit\n", dir_);
  EXPECT_EQ(second.Wait(), 0) << second.err;
  EXPECT_EQ(second.out.find("not calibrated !"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("result=\"1.00 \xC2\xB5"
                            "F\""),
            std::string::npos)
      << second.out;
  EXPECT_EQ(Read("Zintra.cal"), file);  // rewritten with the same values
}

// A calibration run to its end on the bench, then the program quits.
constexpr const char* kCalibrateAndQuit =
    "click calibrate\n"
    "click calibrate\n"
    "wait-for shortcircuit max 100\n"
    "dut short\n"
    "click calibrate\n"
    "wait-for \"calibration done\" max 100\n"
    "quit\n";

TEST_F(Cli, CalibrationThatCannotBeSavedThroughSomeoneElsesLinkEndsWithStatus5) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  std::ofstream(dir_ / "victim", std::ios::binary) << "theirs\n";
  fs::create_symlink(dir_ / "victim", dir_ / "Zintra.cal");
  ASSERT_EQ(::lchown((dir_ / "Zintra.cal").c_str(), 4321, 4321), 0);
  Child child({"--headless", "--bench", "open", "--fast", "--script", "-"}, kCalibrateAndQuit,
              dir_);
  EXPECT_EQ(child.Wait(), 5) << child.err;
  EXPECT_NE(child.err.find("calibration not saved"), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("another user"), std::string::npos) << child.err;
  EXPECT_EQ(Read("victim"), "theirs\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "Zintra.cal"));
}

TEST_F(Cli, CalibrationOnAFullDiskEndsWithStatus5AndKeepsTheOldFile) {
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  if (::mount("zintra-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string old = "1234567\r\n0.5\r\n3.3E-11\r\n2E-6\r\n";
  std::ofstream(disk / "Zintra.cal", std::ios::binary) << old;
  {
    // Fill every block that is left.
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
  }
  Child child({"--headless", "--bench", "open", "--fast", "--script", "-"}, kCalibrateAndQuit,
              disk);
  EXPECT_EQ(child.Wait(), 5) << child.err;
  EXPECT_NE(child.err.find("calibration not saved"), std::string::npos) << child.err;
  std::ifstream in(disk / "Zintra.cal", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), old);
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk)) ++files;
  EXPECT_EQ(files, 2) << "no temporary file is left on the full disk";
}

TEST_F(Cli, WaitThatIsNotMetEndsWithStatus3) {
  Child child({"--headless", "--bench", "open", "--fast", "--script", "-"},
              "wait-for \"never\" max 10\n", dir_);
  EXPECT_EQ(child.Wait(), 3);
  EXPECT_NE(child.err.find("line 1"), std::string::npos) << child.err;
}

// A measured loudspeaker curve as the bench's component, on the typical card
// with a 100 ohm reference: calibrated, swept, fitted and saved as ZMA and as
// the table, both holding what the card measured of the curve.
TEST_F(Cli, SweepOfAMeasuredCurveOnTheTypicalCard) {
  const testdriver::RealDriver woofer = testdriver::Drivers()[0];
  const auto curve = testdriver::Curve(woofer, {});
  std::ofstream(dir_ / "woofer.zma") << curvefile::FormatZma(curve, {"woofer"});
  Child child({"--headless", "--fast", "--bench", "open", "--bench-card", "typical,ref=100",
               "--reference", "100", "--script", "-"},
              "wait 12\n"
              "dut ref-short\n"
              "sweep-calibrate channels 20 20000 61\n"
              "dut ref-open\n"
              "sweep-calibrate open\n"
              "dut short\n"
              "sweep-calibrate short\n"
              "dut curve(woofer.zma)\n"
              "sweep 20 20000 61\n"
              "sweep-speaker\n"
              "sweep-speaker lossy\n"
              "sweep-save out.zma\n"
              "sweep-save out.csv\n"
              "quit\n",
              dir_);
  ASSERT_EQ(child.Wait(), 0) << child.err;
  EXPECT_NE(child.out.find("speaker fs_hz = "), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("speaker model = lossy\n"), std::string::npos) << child.out;

  std::istringstream zma(Read("out.zma"));
  std::string line;
  std::getline(zma, line);
  EXPECT_EQ(line, "* Zintra 1.10 impedance sweep");
  std::getline(zma, line);
  EXPECT_EQ(line.rfind("* date 20", 0), 0u) << line;
  EXPECT_EQ(line.size(), std::string("* date 2027-01-02 00:55:01 UTC").size()) << line;
  std::getline(zma, line);
  EXPECT_EQ(line, "* reference 100 ohm");
  std::getline(zma, line);
  EXPECT_EQ(line, "* calibration open, short, channels");
  std::vector<curvefile::CurvePoint> swept, table;
  std::string error;
  ASSERT_TRUE(curvefile::ReadCurve(Read("out.zma"), swept, error)) << error;
  ASSERT_TRUE(curvefile::ReadCurve(Read("out.csv"), table, error)) << error;
  // The table is data alone; the fit's parameters are beside it.
  EXPECT_EQ(Read("out.csv").find('#'), std::string::npos);
  const std::string params = Read("out.csv.params");
  EXPECT_EQ(params.rfind("# the parameters of the sweep in out.csv\nmodel = lossy\n", 0), 0u)
      << params;
  EXPECT_NE(params.find("\nfs_hz = "), std::string::npos) << params;
  ASSERT_EQ(swept.size(), 61u);
  ASSERT_EQ(table.size(), swept.size());
  for (size_t i = 0; i < swept.size(); ++i) {
    SCOPED_TRACE(swept[i].hz);
    EXPECT_EQ(table[i].hz, swept[i].hz);
    EXPECT_LT(std::abs(table[i].z - swept[i].z), 1e-12 * std::abs(swept[i].z));
    std::complex<double> truth;
    ASSERT_TRUE(curvefile::InterpolateCurve(curve, swept[i].hz, truth, error)) << error;
    EXPECT_NEAR(std::abs(swept[i].z) / std::abs(truth), 1.0, 0.01);
    EXPECT_NEAR(std::arg(swept[i].z / truth) * 180 / M_PI, 0.0, 0.5);
  }
  // The curve measured through the card fits to the driver's parameters
  // (the calibration took the leads out).
  sweep::DriverFit fit;
  ASSERT_TRUE(sweep::FitDriver(swept, {}, fit, error)) << error;
  EXPECT_NEAR(fit.re / woofer.re, 1.0, 0.01);
  EXPECT_NEAR(fit.fs / woofer.Fs(), 1.0, 0.01);
  EXPECT_NEAR(fit.qms / woofer.Qms(), 1.0, 0.03);
  EXPECT_NEAR(fit.qes / woofer.Qes(), 1.0, 0.03);
  EXPECT_LE(fit.rms, 0.02);
}

// The multitone on the typical card beside the stepped sweep, the same part
// in the same run: each calibrated with its own sweeps, both within 0.2 % and
// 0.1 degree of the part (the fast one's points near the mains hum flagged
// noisy instead), the fast table's parameters naming its method. The calibration is kept
// beside the stepped one, and the next run measures with it.
TEST_F(Cli, FastSweepOnTheTypicalCardBesideTheSteppedOne) {
  Child child({"--headless", "--fast", "--bench", "open", "--bench-card", "typical,ref=100",
               "--reference", "100", "--script", "-"},
              "wait 12\n"
              "dut ref-short\n"
              "sweep-calibrate-fast channels 20 20000 61\n"
              "wait 3\n"
              "sweep-calibrate channels 20 20000 11\n"
              "dut ref-open\n"
              "sweep-calibrate-fast open\n"
              "wait 3\n"
              "sweep-calibrate open\n"
              "dut short\n"
              "sweep-calibrate-fast short\n"
              "wait 3\n"
              "sweep-calibrate short\n"
              "dut R=8+L=1m\n"
              "sweep-fast 20 20000 61\n"
              "sweep-save fast.csv\n"
              "sweep-save fast.zma\n"
              "wait 3\n"
              "sweep 20 20000 11\n"
              "sweep-save step.csv\n"
              "quit\n",
              dir_);
  ASSERT_EQ(child.Wait(), 0) << child.err;
  const auto truth = [](double hz) { return std::complex<double>(8.0, 2.0 * M_PI * hz * 1e-3); };
  const std::string fast = Read("fast.csv.params");
  EXPECT_NE(fast.find("\nmethod = multitone, 61 tones on lines of 16384 frames at 44100 Hz\n"),
            std::string::npos)
      << fast;
  EXPECT_NE(fast.find("\nperiods = 4 (1.49 s averaged)\n"), std::string::npos) << fast;
  EXPECT_FALSE(fs::exists(dir_ / "step.csv.params"));
  EXPECT_NE(Read("fast.zma").find("\n* method multitone, 61 tones"), std::string::npos);
  for (const char* name : {"fast.csv", "step.csv"}) {
    SCOPED_TRACE(name);
    std::vector<sweep::Point> points;
    std::string error;
    ASSERT_TRUE(sweep::ParseTable(Read(name), points, error)) << error;
    ASSERT_EQ(points.size(), name[0] == 'f' ? 61u : 11u);
    int noisy = 0;
    for (const sweep::Point& p : points) {
      SCOPED_TRACE(p.hz);
      EXPECT_EQ(p.flags & ~sweep::kFlagNoisy, 0u);
      if (p.flags != 0) {
        ++noisy;
        continue;
      }
      EXPECT_NEAR(std::abs(p.z) / std::abs(truth(p.hz)), 1.0, 0.002);
      EXPECT_NEAR(std::arg(p.z / truth(p.hz)) * 180 / M_PI, 0.0, 0.1);
    }
    EXPECT_LE(noisy, 5);
  }
  const std::string calibration = Read("Zintra-precision.cal");
  EXPECT_NE(calibration.find("\nsweep_calibration 11 1 1 1\n"), std::string::npos) << calibration;
  EXPECT_NE(calibration.find("\nsweep_fast_calibration 16384 44100 61 1 1 1\n"), std::string::npos)
      << calibration;

  Child again({"--headless", "--fast", "--bench", "R=8+L=1m", "--bench-card", "typical,ref=100",
               "--reference", "100", "--script", "-"},
              "wait 12\nsweep-fast 20 20000 61 0.5\nquit\n", dir_);
  ASSERT_EQ(again.Wait(), 0) << again.err;
  EXPECT_NE(again.out.find("sweep sweep point=61/61 f=19993.5791015625 "), std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("uncalibrated"), std::string::npos) << again.out;
}

// The loudspeaker fit on a fast sweep, exactly as on a stepped one: the
// measured curve of a woofer on the typical card, calibrated with the fast
// sweep's own calibration.
TEST_F(Cli, SpeakerFitOnAFastSweep) {
  const testdriver::RealDriver woofer = testdriver::Drivers()[0];
  const auto curve = testdriver::Curve(woofer, {});
  std::ofstream(dir_ / "woofer.zma") << curvefile::FormatZma(curve, {"woofer"});
  Child child({"--headless", "--fast", "--bench", "open", "--bench-card", "typical,ref=100",
               "--reference", "100", "--script", "-"},
              "wait 12\n"
              "dut ref-short\n"
              "sweep-calibrate-fast channels 20 20000 61\n"
              "dut ref-open\n"
              "sweep-calibrate-fast open\n"
              "dut short\n"
              "sweep-calibrate-fast short\n"
              "dut curve(woofer.zma)\n"
              "sweep-fast 20 20000 61\n"
              "sweep-speaker lossy\n"
              "sweep-save out.zma\n"
              "quit\n",
              dir_);
  ASSERT_EQ(child.Wait(), 0) << child.err;
  EXPECT_NE(child.out.find("speaker model = lossy\n"), std::string::npos) << child.out;
  std::vector<curvefile::CurvePoint> swept;
  std::string error;
  ASSERT_TRUE(curvefile::ReadCurve(Read("out.zma"), swept, error)) << error;
  ASSERT_EQ(swept.size(), 61u);
  sweep::DriverFit fit;
  ASSERT_TRUE(sweep::FitDriver(swept, {}, fit, error)) << error;
  EXPECT_NEAR(fit.fs / woofer.Fs(), 1.0, 0.01);
  EXPECT_NEAR(fit.qms / woofer.Qms(), 1.0, 0.03);
  EXPECT_NEAR(fit.qes / woofer.Qes(), 1.0, 0.03);
  // The fit the meter printed from its own points agrees.
  const size_t at = child.out.find("speaker fs_hz = ");
  ASSERT_NE(at, std::string::npos) << child.out;
  EXPECT_NEAR(std::stod(child.out.substr(at + 16)) / woofer.Fs(), 1.0, 0.01);
}

TEST_F(Cli, HelpHeadlessSaysWhereTheManualIs) {
  Child child({"--headless", "--bench", "open", "--fast", "--script", "-"},
              "wait 6\nclick help\nquit\n", dir_);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(child.out.find("help: "), std::string::npos) << child.out;
}

// What a script's end tells the shell: 0 only when something was measured; 4
// when the sound card could not be used, after the panel with the reason.
TEST_F(Cli, ExitStatusSaysWhetherAnythingWasMeasured) {
  Child early({"--headless", "--bench", "open", "--fast", "--script", "-"}, "quit\n", dir_);
  EXPECT_EQ(early.Wait(), 1);
  EXPECT_NE(early.err.find("before any reading"), std::string::npos) << early.err;

  Child measured({"--headless", "--bench", "C=2n2", "--fast", "--script", "-"},
                 "wait-for nF max 40\nquit\n", dir_);
  EXPECT_EQ(measured.Wait(), 0) << measured.err;

  Child broken({"--headless", "--device", "zintra-no-such-device", "--script", "-"},
               "wait 10\nquit\n", dir_);
  EXPECT_EQ(broken.Wait(), 4) << broken.err;
  EXPECT_NE(broken.out.find("info=\"soundcard error :\""), std::string::npos) << broken.out;
}

// Standard input is a script only with --script -: a pipe left open, or text
// in it, is not read otherwise.
TEST_F(Cli, StandardInputIsReadOnlyWhenAskedFor) {
  Child child({"--headless", "--bench", "C=2n2", "--fast"}, "quit\n", dir_);
  ASSERT_TRUE(child.WaitForOutput(" nF\"", 60)) << child.out << child.err;
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
}

TEST_F(Cli, ModeIsClickedAfterStartUp) {
  Child child({"--headless", "--bench", "L=10m", "--fast", "--mode", "L", "--script", "-"},
              "wait-for mH max 60\nquit\n", dir_);
  EXPECT_EQ(child.Wait(), 0) << child.err;
  EXPECT_NE(child.out.find("info=\"adjusting frequency\""), std::string::npos) << child.out;
  EXPECT_NE(child.out.find(" mH\""), std::string::npos) << child.out;
}

// On the bench the meter starts in the automatic mode: the first examples of
// the README and the man page show the part they name, without a calibration.
TEST_F(Cli, AutomaticModeOnTheBenchShowsThePartItIsGiven) {
  struct Case {
    std::vector<std::string> args;
    const char* waitFor;
    const char* shown;  // a result caption that starts so
  };
  const Case cases[] = {
      {{"--bench", "R=4k7"}, "k\u03a9", "result=\"4.700"},
      {{"--bench", "C=100n"}, "nF", "result=\"100.0"},
      {{"--bench", "L=10m"}, "mH", "result=\"10.01"},
      {{"--bench", "short"}, "m\u03a9", "result=\"4"},
      {{"--bench", "R=4k7", "--mode", "auto"}, "k\u03a9", "result=\"4.700"},
      // A letter given is the specified mode, with its own captions.
      {{"--bench", "R=4k7", "--mode", "C"}, "pF", "result=\"20 pF"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--fast", "--script", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : std::string()));
    Child child(args, std::string("wait-for ") + c.waitFor + " max 40\nwait 20\nquit\n", dir_);
    EXPECT_EQ(child.Wait(), 0) << child.err;
    EXPECT_NE(child.out.find(c.shown), std::string::npos) << child.out;
  }
}

TEST_F(Cli, ALetterClickedEndsTheAutomaticModeAndTheKeyAStartsItAgain) {
  Child child({"--headless", "--fast", "--bench", "R=4k7", "--script", "-"},
              "wait-for k\u03a9 max 40\nclick C\nwait-for pF max 40\nwait 40\n"
              "click auto\nwait-for k\u03a9 max 40\nquit\n",
              dir_);
  EXPECT_EQ(child.Wait(), 0) << child.err;
  // Between the click on C and the click on auto only the capacitance shows.
  const size_t c = child.out.find(" pF\"");
  ASSERT_NE(c, std::string::npos) << child.out;
  const size_t back = child.out.find("result=\"4.7", c);
  ASSERT_NE(back, std::string::npos) << child.out;
  const std::string between = child.out.substr(c, back - c);
  EXPECT_GT(std::count(between.begin(), between.end(), '\n'), 3) << between;
}

// The desktop entry's start: the calibration file in the data folder, the
// files named on the command line where the user stands. The log is appended
// to from one run to the next, unless replaced.
TEST_F(Cli, DataFolderKeepsTheCalibrationAndTheLogAppends) {
  {
    std::ofstream script(dir_ / "cal.zs");
    script << "click calibrate\nclick calibrate\nwait-for shortcircuit max 100\ndut short\n"
              "click calibrate\nwait-for \"calibration done\" max 100\ndut R=4k7\nclick R\n"
              "wait-for kOhm max 40\nquit\n";
  }
  const fs::path data = dir_ / "xdg";
  const std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", data.string()}};
  const std::vector<std::string> args = {"--headless", "--bench",       "open",
                                         "--fast",     "--data-folder", "--script",
                                         "cal.zs",     "--log",         "run.csv"};
  Child first(args, "", dir_, false, env);
  ASSERT_EQ(first.Wait(), 0) << first.err;
  EXPECT_NE(first.out.find("result=\"4.70 kOhm\""), std::string::npos) << first.out;
  EXPECT_TRUE(fs::exists(data / "zintra" / "Zintra.cal"));
  EXPECT_FALSE(fs::exists(dir_ / "Zintra.cal"));
  const std::string log = Read("run.csv");
  ASSERT_EQ(log.rfind("time,seconds,mode,caption,rs_ohm,", 0), 0u) << log;
  const auto rows = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };

  Child second(args, "", dir_, false, env);
  ASSERT_EQ(second.Wait(), 0) << second.err;
  const std::string appended = Read("run.csv");
  EXPECT_EQ(appended.rfind(log, 0), 0u);  // the first run's rows are kept
  EXPECT_GT(rows(appended), rows(log));
  EXPECT_EQ(appended.find("\ntime,"), std::string::npos);  // one header

  std::vector<std::string> replace = args;
  replace.push_back("--log-replace");
  Child third(replace, "", dir_, false, env);
  ASSERT_EQ(third.Wait(), 0) << third.err;
  EXPECT_LT(rows(Read("run.csv")), rows(appended));
}

// Ended by a signal while measuring: the mixer is as it was before the start.
class CliSignals : public Cli, public ::testing::WithParamInterface<int> {};

// The program writes the mixer's state to mixer.txt under the headings "start", "running" and
// "end". The test cuts the dump at these headings and compares the parts.
TEST_P(CliSignals, CloseSequenceRunsAndTheMixerIsGivenBack) {
  for (const char* clock : {"--fast", ""}) {
    SCOPED_TRACE(*clock != '\0' ? "fast clock" : "real-time clock");
    std::vector<std::string> args = {"--headless", "--bench", "R=1k", "--dump-mixer", "mixer.txt"};
    if (*clock != '\0') args.push_back(clock);
    // /dev/null-like input: an empty script.
    Child child(args, "", dir_);
    // Waiting for a reading makes sure the signal arrives in the middle of the run. The empty
    // script does not end the program, so the signal has to.
    ASSERT_TRUE(child.WaitForOutput(" pF\"", 30)) << child.out << child.err;
    child.Signal(GetParam());
    EXPECT_EQ(child.Wait(), 128 + GetParam()) << child.err;

    const std::string dump = Read("mixer.txt");
    const std::size_t running = dump.find("running\n");
    const std::size_t end = dump.find("end\n");
    ASSERT_EQ(dump.rfind("start\n", 0), 0u) << dump;
    ASSERT_NE(running, std::string::npos) << dump;
    ASSERT_NE(end, std::string::npos) << dump;
    // The numbers are the lengths of the headings with their line feeds: 6, 8 and 4. For
    // "start\nA\nrunning\nB\nend\nA\n", running is 8 and end is 18, which gives "A\n", "B\n" and
    // "A\n".
    const std::string before = dump.substr(6, running - 6);
    const std::string during = dump.substr(running + 8, end - running - 8);
    const std::string after = dump.substr(end + 4);
    // Two empty dumps would be equal as well, so the comparison below means something only if
    // there is content.
    EXPECT_FALSE(before.empty());
    EXPECT_NE(during, before);  // the run had prepared the mixer
    EXPECT_EQ(after, before);
  }
}

// The expected statuses are 143, 130 and 129, each checked with the fast and the real-time clock.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
