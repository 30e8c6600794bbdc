#include "app/CalibrationFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/app/ScopedTempDir.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards; the locale goes back to "C".
class CalibrationFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
  bool UseCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) return true;
    }
    return false;
  }
  void Put(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int FilesIn() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }

  ScopedTempDir temp_{"zintra-calfile"};
  const fs::path& dir_ = temp_.path();
  const calfile::Values values_{987654.321, 0.0123, 1e-9, 3.25e-6};
};

TEST_F(CalibrationFile, RoundTripWithAPoint) {
  std::string error;
  ASSERT_TRUE(calfile::Write(dir_, values_, error)) << error;
  EXPECT_EQ(Get(dir_ / "Zintra.cal"), "987654.321\r\n0.0123\r\n1E-9\r\n3.25E-6\r\n");
  calfile::Values read{};
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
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
  Put("Zintra.cal", "1\n 2 \r3e-3\r\n4");
  calfile::Values read{};
  std::string error;
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_EQ(read, (calfile::Values{1, 2, 3e-3, 4}));
}

TEST_F(CalibrationFile, MissingFileLeavesTheValuesAlone) {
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

TEST_F(CalibrationFile, UnreadableFileGivesZeros) {
  if (::geteuid() == 0) {
    // Root reads every file whatever its permissions; this one is there, opens,
    // and fails on the first read (EIO at address 0).
    fs::create_symlink("/proc/self/mem", dir_ / "Zintra.cal");
  } else {
    Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");
    fs::permissions(dir_ / "Zintra.cal", fs::perms::none);
  }
  calfile::Values read{1, 2, 3, 4};
  std::string error;
  EXPECT_FALSE(calfile::Read(dir_, read, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  EXPECT_EQ(read, (calfile::Values{0, 0, 0, 0}));
}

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

  // With the exact name beside it, the exact name is the calibration file.
  Put("Zintra.cal", "5\r\n6\r\n7\r\n8\r\n");
  EXPECT_EQ(calfile::Find(dir_).filename(), "Zintra.cal");
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_EQ(read, (calfile::Values{5, 6, 7, 8}));
}

TEST_F(CalibrationFile, ReplacingKeepsTheFilesPermissions) {
  Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");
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
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(calfile::Write(dir_, values_, error));
  EXPECT_NE(error.find("Zintra.cal"), std::string::npos) << error;
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Get(dir_ / "Zintra.cal"), "1\r\n2\r\n3\r\n4\r\n");
  EXPECT_EQ(FilesIn(), 1);
}

TEST_F(CalibrationFile, WriteThatBreaksOffLeavesTheOldFileWhole) {
  // A file-size limit of a few bytes makes the write fail half-way, as a full disk does.
  Put("Zintra.cal", "1\r\n2\r\n3\r\n4\r\n");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  tiny.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  std::string error;
  const bool written = calfile::Write(dir_, values_, error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Get(dir_ / "Zintra.cal"), "1\r\n2\r\n3\r\n4\r\n");
  EXPECT_EQ(FilesIn(), 1);  // the broken temporary file is gone
}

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
  EXPECT_EQ(FilesIn(), 1);
}

}  // namespace
