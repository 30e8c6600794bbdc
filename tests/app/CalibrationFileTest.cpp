/*
 * Exercises the calfile functions, which keep four numbers as lines of text, against real files in
 * a directory that each test has to itself. The tests set up a starting state with raw bytes,
 * links or permissions, call Read, Write, Find, Format or Parse, and then check the result, the
 * error text and what is left in the directory. The decimal separator follows the process-wide
 * locale, which is why tests that switch it depend on the fixture to put it back. The POSIX-only
 * tests provoke failures through permissions, resource limits, link owners and process numbers,
 * and several take another path for root.
 */
#include "app/CalibrationFile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <clocale>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ScopedTempDir.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards; the locale goes back to "C".
class CalibrationFile : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
  // directory.
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
  // Tries the names in turn. setlocale changes nothing when it returns null, so after false the
  // previous locale is still in force.
  bool UseCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) return true;
    }
    return false;
  }
  // Binary mode keeps "\r\n" and lone "\r" exactly as given on every platform. The temporary
  // stream closes at the end of the statement, so the content is in the file when Put returns.
  void Put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // A file that cannot be opened gives an empty string, not an error.
  std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts every entry directly in the directory, folders and links included, so a leftover
  // temporary file raises the number.
  int FilesIn() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }

  ScopedTempDir temp_{"zintra-calfile"};
  // Has to stay below temp_: members are initialised in the order of declaration, and this one is
  // taken from temp_.
  const fs::path& dir_ = temp_.path();
  const calfile::Values values_{987654.321, 0.0123, 1e-9, 3.25e-6};
};

TEST_F(CalibrationFile, RoundTripWithAPoint) {
  std::string error;
  ASSERT_TRUE(calfile::Write(dir_, values_, error)) << error;
  EXPECT_EQ(Get(dir_ / "Zintra.cal"), "987654.321\r\n0.0123\r\n1E-9\r\n3.25E-6\r\n");
  calfile::Values read{};
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  // Exact comparison is possible because none of these values has more than 15 significant digits,
  // which a double brings back unchanged from text.
  EXPECT_EQ(read, values_);
  EXPECT_EQ(FilesIn(), 1);  // no temporary file left beside it
}

TEST_F(CalibrationFile, RoundTripWithACommaAndNotAcrossSeparators) {
  if (!UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  std::string error;
  ASSERT_TRUE(calfile::Write(dir_, {1.5, 0, 2.2e-10, 7}, error)) << error;
  EXPECT_EQ(Get(dir_ / "Zintra.cal"), "1,5\r\n0\r\n2,2E-10\r\n7\r\n");
  calfile::Values read{};
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_EQ(read, (calfile::Values{1.5, 0, 2.2e-10, 7}));

  // Read back under a point: fractions fail and become 0, whole numbers convert.
  std::setlocale(LC_ALL, "C");
  read = {9, 9, 9, 9};
  EXPECT_FALSE(calfile::Read(dir_, read, error));
  EXPECT_NE(error.find("line 1 of"), std::string::npos) << error;
  EXPECT_NE(error.find("is not a number"), std::string::npos) << error;
  EXPECT_EQ(read, (calfile::Values{0, 0, 0, 7}));
}

TEST_F(CalibrationFile, TwoLineFileGivesTwoValuesAndDoesNotCount) {
  Put("Zintra.cal", "12.5\r\n0.25\r\n");
  calfile::Values read{9, 9, 9, 9};
  std::string error;
  EXPECT_FALSE(calfile::Read(dir_, read, error));
  EXPECT_NE(error.find("line 3 of"), std::string::npos) << error;
  EXPECT_NE(error.find("is missing"), std::string::npos) << error;
  EXPECT_EQ(read, (calfile::Values{12.5, 0.25, 0, 0}));
}

TEST_F(CalibrationFile, LineEndsOfAnyKindAndBlanksAroundNumbers) {
  // One file with a line feed, a lone carriage return, the pair of both, and a last line without
  // any end; the exponent letter is lower case here, while Write uses an upper-case one.
  Put("Zintra.cal", "1\n 2 \r3e-3\r\n4");
  calfile::Values read{};
  std::string error;
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_EQ(read, (calfile::Values{1, 2, 3e-3, 4}));
}

TEST_F(CalibrationFile, MissingFileLeavesTheValuesAlone) {
  // Starting from values other than 0 tells this case from an unreadable file, after which Read
  // leaves four zeros.
  calfile::Values read{1, 2, 3, 4};
  std::string error;
  EXPECT_FALSE(calfile::Read(dir_, read, error));
  EXPECT_NE(error.find("no calibration file"), std::string::npos) << error;
  EXPECT_EQ(read, (calfile::Values{1, 2, 3, 4}));
  fs::create_directory(dir_ / "ZINTRA.CAL");  // a folder of that name is no file
  error.clear();
  EXPECT_FALSE(calfile::Read(dir_, read, error));
  EXPECT_NE(error.find("no calibration file"), std::string::npos) << error;
  EXPECT_EQ(read, (calfile::Values{1, 2, 3, 4}));
}

#ifndef _WIN32  // permission bits, /proc and resource limits are POSIX
TEST_F(CalibrationFile, UnreadableFileGivesZeros) {
  if (::geteuid() == 0) {
    // Root reads every file whatever its permissions; this one is there, opens,
    // and fails on the first read (EIO at address 0).
    fs::create_symlink("/proc/self/mem", dir_ / "Zintra.cal");
  } else {
    Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");
    // The fixture can still delete the file, since removing it needs rights on the directory and
    // not on the file.
    fs::permissions(dir_ / "Zintra.cal", fs::perms::none);
  }
  calfile::Values read{1, 2, 3, 4};
  std::string error;
  EXPECT_FALSE(calfile::Read(dir_, read, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  EXPECT_EQ(read, (calfile::Values{0, 0, 0, 0}));
}

#endif

TEST_F(CalibrationFile, NameIsFoundWhateverItsCaseAndTheSameFileIsReplaced) {
  Put("ZINTRA.CAL", "1\r\n2\r\n3\r\n4\r\n");
  EXPECT_EQ(calfile::Find(dir_).filename(), "ZINTRA.CAL");
  calfile::Values read{};
  std::string error;
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_EQ(read, (calfile::Values{1, 2, 3, 4}));

  ASSERT_TRUE(calfile::Write(dir_, values_, error)) << error;
  EXPECT_EQ(FilesIn(), 1);  // the upper-case file was replaced, no second file
  EXPECT_EQ(Get(dir_ / "ZINTRA.CAL"), calfile::Format(values_));

#ifndef _WIN32  // Windows file names ignore case: the two names are one file there
  // With the exact name beside it, the exact name is the calibration file.
  Put("Zintra.cal", "5\r\n6\r\n7\r\n8\r\n");
  EXPECT_EQ(calfile::Find(dir_).filename(), "Zintra.cal");
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_EQ(read, (calfile::Values{5, 6, 7, 8}));
#endif
}

#ifndef _WIN32
TEST_F(CalibrationFile, ReplacingKeepsTheFilesPermissions) {
  Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
  // replacement with default permissions would show.
  fs::permissions(dir_ / "Zintra.cal",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(calfile::Write(dir_, values_, error)) << error;
  EXPECT_EQ(fs::status(dir_ / "Zintra.cal").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(CalibrationFile, UnwritableDirectoryFailsWithAReasonAndKeepsTheOldFile) {
  if (::geteuid() == 0) {
    // Permission bits do not stop root; /proc takes no new files from anyone.
    std::string error;
    EXPECT_FALSE(calfile::Write("/proc", values_, error));
    EXPECT_NE(error.find("/proc"), std::string::npos) << error;
    return;
  }
  Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");
  // Read and execute still allow listing and opening, but no entry can be created, renamed or
  // removed in the directory.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(calfile::Write(dir_, values_, error));
  EXPECT_NE(error.find("Zintra.cal"), std::string::npos) << error;
  // The rights must come back before the fixture removes the directory, which is why the checks
  // above are EXPECT and do not leave the test early.
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Get(dir_ / "Zintra.cal"), "1\r\n2\r\n3\r\n4\r\n");
  EXPECT_EQ(FilesIn(), 1);
}

TEST_F(CalibrationFile, WriteThatBreaksOffLeavesTheOldFileWhole) {
  // A file-size limit of a few bytes makes the write fail half-way, as a full disk does.
  Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
  // caller can handle.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  // Only the soft limit drops, so it can be raised again without privileges. Five bytes end inside
  // the first number, "987654.321".
  tiny.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  std::string error;
  // The result is kept and checked only after the limit is lifted, because the limit holds for
  // every file this process writes, a redirected test log included.
  const bool written = calfile::Write(dir_, values_, error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Get(dir_ / "Zintra.cal"), "1\r\n2\r\n3\r\n4\r\n");
  EXPECT_EQ(FilesIn(), 1);  // the broken temporary file is gone
}

#endif

TEST_F(CalibrationFile, WriteIntoAMissingDirectoryFailsWithAReason) {
  std::string error;
  EXPECT_FALSE(calfile::Write(dir_ / "gone", values_, error));
  EXPECT_NE(error.find("gone"), std::string::npos) << error;
}

TEST_F(CalibrationFile, WriteOverAFolderOfThatNameFails) {
  fs::create_directory(dir_ / "Zintra.cal");
  std::string error;
  EXPECT_FALSE(calfile::Write(dir_, values_, error));
  EXPECT_TRUE(fs::is_directory(dir_ / "Zintra.cal"));
  // The one entry is the folder itself, so no temporary file stayed behind.
  EXPECT_EQ(FilesIn(), 1);
}

}  // namespace

// Formats the samples in groups of four, parses the text and formats it again. The largest double
// is a hard case: rounded to 15 digits it would be 1.79769313486232E308, which no longer fits a
// double and would read back as infinity.
TEST_F(CalibrationFile, EveryFiniteValueWrittenReadsBackUnderBothSeparators) {
  // Random bit patterns cover every exponent; the edges are added by hand.
  std::vector<double> samples = {std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -std::numeric_limits<double>::denorm_min(),
                                 1.7976931348623e308,
                                 9.99999999999999e14,
                                 0.0001,
                                 9.99999999999999e-5,
                                 -0.0};
  // The fixed seed gives the same samples in every run, so a failure can be repeated.
  std::mt19937_64 random(20071101);
  while (samples.size() < 40000) {
    const uint64_t bits = random();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    // Patterns with all exponent bits set are infinities or NaN and are dropped. The loop goes on
    // to 40000 samples, a multiple of four, so none is left over below.
    if (std::isfinite(v)) samples.push_back(v);
  }
  // The point comes first, so a machine without a comma locale skips only the second pass.
  for (const bool comma : {false, true}) {
    if (comma && !UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
      const calfile::Values written{samples[i], samples[i + 1], samples[i + 2], samples[i + 3]};
      const std::string text = calfile::Format(written);
      calfile::Values read{};
      std::string error;
      ASSERT_TRUE(calfile::Parse(text, read, error)) << text << error;
      // The relative error is largest for a mantissa near 1: half a unit of the 15th digit is then
      // 5e-15, and 5.1e-15 leaves a little room for rounding. For 0 and the smallest denormals the
      // bound underflows to 0, so they must match exactly.
      for (std::size_t k = 0; k < 4; ++k) {
        // 15 significant digits: within half a unit of the 15th digit.
        EXPECT_LE(std::fabs(read[k] - written[k]),
                  5.1e-15 * std::fmax(std::fabs(written[k]), 5e-324))
            << text;
      }
      // The text must be stable, so that loading and saving again and again does not make the
      // values drift.
      ASSERT_EQ(calfile::Format(read), text);
    }
  }
}

#ifndef _WIN32  // link owners, fork and process numbers are POSIX
TEST_F(CalibrationFile, LinkIsFollowedOnlyWhenItIsTheUsersOwn) {
  Put("target", "1\r\n2\r\n3\r\n4\r\n");
  fs::create_symlink(dir_ / "target", dir_ / "Zintra.cal");
  std::string error;
  ASSERT_TRUE(calfile::Write(dir_, values_, error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / "Zintra.cal"));
  EXPECT_EQ(Get(dir_ / "target"), calfile::Format(values_));

  // Someone else's link, dangling or not, is not written through, and not replaced.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  // Restores known content after the write above, so a write through the foreign link would be
  // noticed.
  Put("target", "1\r\n2\r\n3\r\n4\r\n");
  for (const char* name : {"Zintra.cal", "ZINTRA.CAL"}) {
    fs::remove(dir_ / "Zintra.cal");
    fs::remove(dir_ / "ZINTRA.CAL");
    fs::create_symlink(dir_ / "target", dir_ / name);
    // lchown changes the owner of the link itself; chown would follow it to the target.
    ASSERT_EQ(::lchown((dir_ / name).c_str(), 4321, 4321), 0);
    error.clear();
    EXPECT_FALSE(calfile::Write(dir_, values_, error)) << name;
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_EQ(Get(dir_ / "target"), "1\r\n2\r\n3\r\n4\r\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / name));
  }
  // The loop leaves this link behind, and it has to go so that the dangling one is the only
  // candidate.
  fs::remove(dir_ / "ZINTRA.CAL");
  fs::create_symlink(dir_ / "nowhere", dir_ / "Zintra.cal");
  ASSERT_EQ(::lchown((dir_ / "Zintra.cal").c_str(), 4321, 4321), 0);
  EXPECT_FALSE(calfile::Write(dir_, values_, error));
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(CalibrationFile, TemporaryFilesOfDeadWritersAreRemoved) {
  // A pid that no process has any more: a child that has been waited for.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child remains as a zombie and its pid still counts as
  // existing.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // With child 5000 the name is "Zintra.cal.tmp5000-123456": the writer's pid follows "tmp", then
  // a dash and another number.
  const std::string dead = "Zintra.cal.tmp" + std::to_string(child) + "-123456";
  const std::string living = "Zintra.cal.tmp" + std::to_string(::getppid()) + "-42";
  Put(dead, "1\r\n");
  Put(living, "2\r\n");
  Put("Zintra.cal.tmpnotes", "mine");  // not a writer's name
  Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");

  calfile::Values read{};
  std::string error;
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_TRUE(fs::exists(dir_ / living)) << "its writer may still be at work";
  EXPECT_TRUE(fs::exists(dir_ / "Zintra.cal.tmpnotes"));

  // Read has already removed the first one; this second one checks that Write cleans up too.
  Put(dead, "1\r\n");
  ASSERT_TRUE(calfile::Write(dir_, values_, error)) << error;
  EXPECT_FALSE(fs::exists(dir_ / dead));
  // What remains is the calibration file, the living writer's file and the notes.
  EXPECT_EQ(FilesIn(), 3);
}
#endif
