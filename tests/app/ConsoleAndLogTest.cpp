/*
 * Checks the text view of the main window's controls and the CSV log of readings, from the fields
 * of one row to the file on disk. A row starts as the string made by resultlog::Row;
 * AppendPrecise, AppendUnixTime and AppendUncertainty then add their columns in that order to
 * reach the width of the header. The file tests share a fixture that gives them one path per
 * process and a helper that opens the log, appends a row and closes it. Tests that need POSIX time
 * zones, pipes, file-size limits or fork are left out on Windows.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "app/ConsoleView.h"
#include "app/ResultLog.h"
#include "engine/Controls.h"

namespace {

// A hidden label keeps its place in the line as an empty pair of quotes, whatever its caption
// holds. The seconds follow from the buffer count: 10.031 for 27 buffers is about 0.3715 s for
// each.
TEST(ConsoleView, LineShowsOnlyVisibleTextsAndTheBarWhileShown) {
  TMainControls c;
  c.InfoLabel.Caption = "calibration step 1 ...";
  c.ExtraLabel.Caption = "connections open, click continue";
  c.ExtraLabel.Visible = false;
  c.ResultLabel.Caption = "12.34 nF";
  c.ResultLabel.Visible = false;
  c.ProgressBar.Visible = true;
  c.ProgressBar.Position = 121;  // a larger position shows a full bar
  EXPECT_EQ(console::PanelLine(27, c),
            "buffer=27 seconds=10.031 info=\"calibration step 1 ...\" extra=\"\" result=\"\" "
            "progress=100");

  // Unlike a hidden label, a hidden bar drops its field from the text altogether. PanelContent is
  // the line without buffer and seconds, and a quote or backslash in a caption gets a backslash
  // before it.
  c.ProgressBar.Visible = false;
  c.InfoLabel.Caption = "say \"hi\" \\";
  EXPECT_EQ(console::PanelContent(c), "info=\"say \\\"hi\\\" \\\\\" extra=\"\" result=\"\"");
}

// Changed compares with the panel of the call before and remembers the new one, so asking twice
// without a change gives true, then false. The first call has nothing to compare with and reports
// a change.
TEST(ConsoleView, ChangedOnlyWhenTheVisiblePanelDiffers) {
  TMainControls c;
  c.InfoLabel.Caption = "initialisation";
  c.ExtraLabel.Caption = "shown";
  console::View view;
  EXPECT_TRUE(view.Changed(c));
  EXPECT_FALSE(view.Changed(c));
  c.ExtraLabel.Visible = false;
  c.ExtraLabel.Caption = "hidden text changes are not seen";
  EXPECT_TRUE(view.Changed(c));  // the label went away
  EXPECT_FALSE(view.Changed(c));
  c.ExtraLabel.Caption = "still hidden";
  EXPECT_FALSE(view.Changed(c));
  c.ResultLabel.Visible = true;
  c.ResultLabel.Caption = "1.00 kOhm";
  EXPECT_TRUE(view.Changed(c));
}

// Returns the column with the given index, counted from 0, with its quotes kept: index 1 of
// a,"b,c",d is "b,c" including the quotes. The last column has no comma after it and is returned
// after the loop. An index past the end gives "<missing>", which differs from a column that is
// there but empty.
std::string Field(const std::string& row, int index) {
  // Splits on commas outside double quotes.
  int field = 0;
  bool quoted = false;
  std::string out;
  for (char ch : row) {
    // A doubled quote inside a quoted field flips this twice, so the commas after it still count
    // as quoted.
    if (ch == '"') quoted = !quoted;
    if (ch == ',' && !quoted) {
      if (field == index) return out;
      ++field;
      out.clear();
      continue;
    }
    out += ch;
  }
  return field == index ? out : std::string("<missing>");
}

TEST(ResultLog, SecondaryParametersOfACapacitorWithEsr) {
  // 100 nF with 0.5 ohm ESR at 980 Hz: Xs = -1/(wC).
  const double w = 2 * M_PI * 980;
  resultlog::Reading r;
  r.seriesResistance = 0.5;
  // With w about 6158 rad/s this is about -1624 ohm.
  r.seriesReactance = -1 / (w * 100e-9);
  r.parallelResistance = 1e6;
  r.parallelReactance = r.seriesReactance;
  r.capacitance = 100.01e-9;
  // Not zero, so that the empty inductance column below comes from the mode and not from a missing
  // value.
  r.inductance = -1.2e-3;
  // The first value is taken off the series resistance, 0.5 - 0.1 = 0.4, and the second off the
  // capacitance, 100.01 nF - 0.01 nF = 100 nF.
  resultlog::Corrections k{0.1, 0.01e-9, 0};
  const std::string row =
      resultlog::Row("2026-01-02T03:04:05.678", 3.7151, 'C', "100,0 nF", r, k, 9000, 19661);

  EXPECT_EQ(Field(row, 0), "2026-01-02T03:04:05.678");
  EXPECT_EQ(Field(row, 1), "3.715");
  EXPECT_EQ(Field(row, 2), "C");
  EXPECT_EQ(Field(row, 3), "\"100,0 nF\"");  // the user's separator stays inside the quotes
  EXPECT_EQ(Field(row, 4), "0.5");
  EXPECT_EQ(Field(row, 5), "-1624.03003");                         // 9 significant digits
  EXPECT_EQ(Field(row, 8), "1e-07");                               // c, corrected
  EXPECT_EQ(Field(row, 9), "");                                    // no inductance in mode C
  EXPECT_NEAR(std::stod(Field(row, 10)), 0.4, 1e-12);              // esr = rs - short resistance
  // The uncorrected 0.5 ohm goes into this one, not the 0.4 of the esr column: 0.5 / 1624 is about
  // 0.000308. The next column is its reciprocal, about 3248, hence the wider tolerance.
  EXPECT_NEAR(std::stod(Field(row, 11)), 0.5 * w * 100e-9, 1e-9);  // d = rs/|xs|
  EXPECT_NEAR(std::stod(Field(row, 12)), 1 / (0.5 * w * 100e-9), 1e-3);
  // The phase of a capacitor, a little short of -90 degrees by its ESR.
  EXPECT_NEAR(std::stod(Field(row, 13)), -90.0 + std::atan(0.5 * w * 100e-9) * 180 / M_PI, 1e-6);
  EXPECT_EQ(Field(row, 14), "9000");
  EXPECT_EQ(Field(row, 15), "19661");
  // Row itself ends at column 15; the remaining columns of the header come from the Append
  // functions.
  EXPECT_EQ(Field(row, 16), "<missing>");
  // With the precision reading's fields and the moment the row has the header's columns.
  std::string full = row;
  // Even with default arguments each of these has to write its separators, or the columns after it
  // would slide to the left under the wrong headings.
  resultlog::AppendPrecise(full, {});
  resultlog::AppendUnixTime(full, {});
  resultlog::AppendUncertainty(full, {});
  EXPECT_EQ(
      std::count(full.begin(), full.end(), ',') - 1,  // the caption holds a comma
      std::count(resultlog::kHeader, resultlog::kHeader + std::strlen(resultlog::kHeader), ','));
}

TEST(ResultLog, OnlyTheModesOwnValueIsFilledIn) {
  resultlog::Reading r;
  r.seriesResistance = 4700;
  r.parallelResistance = 4700;
  r.parallelReactance = 3e38;
  r.capacitance = -3e-12;  // what a resistor's analysis gives beside its resistance
  r.inductance = 2e-9;
  // The same reading is logged in each mode, so only the mode can decide which column is filled. A
  // negative capacitance is written as it is.
  for (const auto& [mode, c, l] :
       {std::tuple{'R', "", ""}, std::tuple{'C', "-3e-12", ""}, std::tuple{'L', "", "2e-09"}}) {
    SCOPED_TRACE(mode);
    const std::string row = resultlog::Row("t", 1, mode, "x", r, {}, 1, 2);
    EXPECT_EQ(Field(row, 8), c);
    EXPECT_EQ(Field(row, 9), l);
  }
}

// A zero series reactance makes rs/|xs| a division by zero, which has to come out as "inf", with 0
// for its reciprocal and for the phase.
TEST(ResultLog, PureResistanceHasInfiniteDissipationAndNoPhase) {
  resultlog::Reading r;
  r.seriesResistance = 4700;
  r.seriesReactance = 0;
  r.parallelResistance = 4700;
  r.parallelReactance = 3e38;
  const std::string row = resultlog::Row("t", 1, 'R', "4.70 kOhm", r, {}, 1, 2);
  EXPECT_EQ(Field(row, 7), "3e+38");
  EXPECT_EQ(Field(row, 11), "inf");
  EXPECT_EQ(Field(row, 12), "0");
  EXPECT_EQ(Field(row, 13), "0");
}

#ifndef _WIN32  // POSIX time zone texts
// Local time with milliseconds, east and west of UTC, in the form spreadsheets
// read as a date (no offset); unix_time the same moment in any zone.
TEST(ResultLog, TimeIsLocalWithMillisecondsAndUnixTimeTheSameMoment) {
  const char* before = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned.
  const std::string saved = before != nullptr ? before : "";
  const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234));
  // POSIX zone texts count the offset west of UTC as positive: XST-5:30 is five and a half hours
  // ahead, and YST3 is three hours behind, which puts the moment on the last day of 1969.
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "1970-01-01T00:00:01.234"},
      {"XST-5:30", "1970-01-01T05:30:01.234"},
      {"YST3", "1969-12-31T21:00:01.234"},
  };
  for (const auto& [zone, expected] : cases) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(resultlog::LocalTimestamp(t), expected) << zone;
    std::string row = "x";
    resultlog::AppendUnixTime(row, t);
    EXPECT_EQ(row, "x,1.234") << zone;
  }
  // The zone belongs to the whole process, so later tests would inherit it. An unset TZ is kept
  // apart from an empty one, as the two may mean different things.
  if (before != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
#endif

// The sign has to survive a whole part of zero: -766 / 1000 is 0 in integers, which alone would
// lose the minus. The last case needs 13 digits, more than the 9 given to the measured values.
TEST(ResultLog, UnixTimeKeepsEveryMillisecondOnBothSidesOf1970) {
  using std::chrono::milliseconds;
  const std::pair<long long, const char*> cases[] = {
      {0, ",0.000"},
      {-766, ",-0.766"},
      {-1234, ",-1.234"},
      {1772370309371, ",1772370309.371"},  // 2026-03-01 13:05:09.371 UTC
  };
  for (const auto& [ms, expected] : cases) {
    std::string row;
    resultlog::AppendUnixTime(row, std::chrono::system_clock::time_point(milliseconds(ms)));
    EXPECT_EQ(row, expected) << ms;
  }
}

class ResultLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run side by side off each other's file. Children
    // forked by a test inherit this string and so share the one log.
    path_ = ::testing::TempDir() + "zintra-log-" + std::to_string(::getpid()) + ".csv";
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the next call. Binary mode here and in Read keeps line ends byte for byte.
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  // One whole run of the meter's log: open, one row, close. It stops at the first step that fails,
  // and error then holds that step's message.
  bool Log(const std::string& row, bool replace, std::string& error) const {
    resultlog::Log log;
    if (!log.Open(path_, replace, error)) return false;
    return log.Append(row, error) && log.Close(error);
  }
  std::string path_;
};

TEST_F(ResultLogFile, AnExistingLogIsAppendedToUnlessReplaced) {
  const std::string header = std::string(resultlog::kHeader) + "\n";
  std::string error;
  ASSERT_TRUE(Log("one", false, error)) << error;
  ASSERT_TRUE(Log("two", false, error)) << error;
  EXPECT_EQ(Read(), header + "one\ntwo\n");  // one header
  ASSERT_TRUE(Log("three", true, error)) << error;
  EXPECT_EQ(Read(), header + "three\n");

  Write("");  // an empty file gets the header
  ASSERT_TRUE(Log("four", false, error)) << error;
  EXPECT_EQ(Read(), header + "four\n");
}

#ifndef _WIN32  // named pipes
// A named pipe is written to as it is, header first: looking into it for a
// header would wait for a writer that never comes.
TEST_F(ResultLogFile, APipeTakesTheHeaderAndTheRows) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  std::string got;
  // Opening a pipe for writing normally waits for a reader, so the reader needs a thread of its
  // own, started before Log. It ends when the log is closed, and got may be read only after the
  // join.
  std::thread reader([&] {
    std::ifstream in(path_, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  std::string error;
  EXPECT_TRUE(Log("row", false, error)) << error;
  reader.join();
  EXPECT_EQ(got, std::string(resultlog::kHeader) + "\nrow\n");
}
#endif

TEST_F(ResultLogFile, ALogThatEndsInsideALineIsContinuedOnANewOne) {
  const std::string header = std::string(resultlog::kHeader) + "\n";
  std::string error;
  // The three cases are a row cut short, a header without its line end, and a complete file with
  // CRLF line ends. Only the first two need a newline before the new row.
  for (const std::string& before : {header + "one,cut of", std::string(resultlog::kHeader),
                                    std::string(resultlog::kHeader) + "\r\nold\r\n"}) {
    SCOPED_TRACE(before);
    Write(before);
    ASSERT_TRUE(Log("two", false, error)) << error;
    const bool endsInLine = before.back() != '\n';
    EXPECT_EQ(Read(), before + (endsInLine ? "\n" : "") + "two\n");
  }
  // Only a whole header line counts: a longer first line is some other file.
  Write(std::string(resultlog::kHeader) + ",more\n");
  EXPECT_FALSE(Log("row", false, error));
  EXPECT_NE(error.find("--log-replace"), std::string::npos) << error;
}

#ifndef _WIN32  // file-size limits and processes
TEST_F(ResultLogFile, ARowTheDiskRefusesIsCutBackAndTheNextRunStartsOnItsOwnLine) {
  // A file-size limit refuses the write part of the way, as a full disk does.
  const std::string header = std::string(resultlog::kHeader) + "\n";
  const std::string row(40, 'r');
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the error
  // expected in the message below.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old;
  // Room for the header, two rows of 41 bytes and 20 bytes of the third, so the third write can
  // start but not finish. Only the soft limit is lowered, which lets the process raise it again
  // afterwards.
  limit.rlim_cur = header.size() + 2 * (row.size() + 1) + row.size() / 2;
  std::string error;
  int written = 0;
  bool failed = false;
  {
    resultlog::Log log;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    if (log.Open(path_, false, error)) {
      for (int i = 0; i < 5 && !failed; ++i) {
        if (log.Append(row, error)) {
          ++written;
        } else {
          failed = true;
        }
      }
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler are put back before the checks, since a failing ASSERT returns at
    // once and would leave them in force for the tests that follow.
    std::signal(SIGXFSZ, previousHandler);
  }
  ASSERT_TRUE(failed);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(error, "cannot write the log " + path_ + ": " + std::strerror(EFBIG));
  // None of the 20 bytes that had room may remain, or the next run would find the log ending
  // inside a line.
  EXPECT_EQ(Read(), header + row + "\n" + row + "\n");  // the third row not begun

  ASSERT_TRUE(Log("next", false, error)) << error;
  EXPECT_EQ(Read(), header + row + "\n" + row + "\n" + "next\n");
}

TEST_F(ResultLogFile, MetersStartingTogetherOnANewLogWriteOneHeader) {
  // The children wait at a pipe until all of them are there, then each opens
  // the log and adds its row.
  constexpr int kMeters = 12;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kMeters; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(gate[1]);
      char c;
      // read returns 0 only once every write end of the pipe is closed. Each child therefore
      // closes its own copy first, and the parent closes the last one after all the forks; a copy
      // left open would keep the children waiting for ever.
      const bool opened = ::read(gate[0], &c, 1) == 0;  // the gate opens as it closes
      // The child leaves through _exit, which skips the exit handlers and buffered output copied
      // from the test program. Its status is 0 only if open, append and close all succeeded.
      resultlog::Log log;
      std::string error;
      ::_exit(opened && log.Open(path_, false, error) &&
                      log.Append("row" + std::to_string(i), error) && log.Close(error)
                  ? 0
                  : 1);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = Read();
  std::size_t headers = 0;
  // Counts the header anywhere in the text, so one written into the middle of a line would be
  // found too.
  for (std::size_t at = text.find(resultlog::kHeader); at != std::string::npos;
       at = text.find(resultlog::kHeader, at + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 1u) << text;
  EXPECT_EQ(text.rfind(resultlog::kHeader, 0), 0u) << text;
  // Twelve rows and the header make 13 line ends; fewer would mean that a row was lost or
  // overwritten.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kMeters + 1) << text;
}
#endif

// The refusal has to come before anything is written, so the file is compared byte for byte. The
// cases are a similar table with fewer columns, plain text, and a single character without a line
// end. Only replace may overwrite such a file.
TEST_F(ResultLogFile, AFileWithOtherColumnsIsLeftAlone) {
  for (const char* other : {"seconds,mode,caption,rs\n1,R,\"x\",2\n", "my notes\n", "x"}) {
    Write(other);
    std::string error;
    EXPECT_FALSE(Log("row", false, error));
    EXPECT_NE(error.find("--log-replace"), std::string::npos) << error;
    EXPECT_EQ(Read(), other);
  }
  std::string error;
  ASSERT_TRUE(Log("row", true, error)) << error;
  EXPECT_EQ(Read(), std::string(resultlog::kHeader) + "\nrow\n");
}

}  // namespace
