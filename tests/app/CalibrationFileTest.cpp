/*
 * Checks how the four calibration values are written to a text file and read back, under a decimal
 * point and a decimal comma. The fixture gives each test its own directory, and the tests place
 * raw file contents there or let the code under test write them, then compare bytes, values and
 * error texts. The decimal separator follows the process-wide locale, so a test that switches it
 * affects each call after the switch. Failed reads differ: a missing file leaves the caller's
 * values alone, while an unreadable file or line gives zeros.
 */
#include "app/CalibrationFile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <clocale>
#include <cmath>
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
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }
  // The locale belongs to the whole process, so without this reset a comma would reach the next
  // test. It also runs when an assertion or a skip has ended the test early.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
  // Takes the first of these locales that is installed and leaves it set. A failed setlocale
  // changes nothing, so after false the old separator still holds and the callers skip.
  bool UseCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) return true;
    }
    return false;
  }
  // Binary mode keeps the line ends as given; text mode on Windows would turn "\n" into "\r\n".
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

  // Must stay declared before dir_, which is bound to its path when the members are initialised in
  // order.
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
  // One file mixes LF, a lone CR and CRLF, and its last number has no line end at all.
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
  // Cleared so that the message checked next cannot be left over from the first call.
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
    fs::permissions(dir_ / "Zintra.cal", fs::perms::none);
  }
  // Starts from non-zero values, because zeros afterwards are what sets this case apart from a
  // missing file.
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
  // Both names exist now with different contents, so reading 5 to 8 proves which file was opened;
  // the upper-case one holds values_.
  EXPECT_EQ(calfile::Find(dir_).filename(), "Zintra.cal");
  EXPECT_TRUE(calfile::Read(dir_, read, error)) << error;
  EXPECT_EQ(read, (calfile::Values{5, 6, 7, 8}));
#endif
}

TEST_F(CalibrationFile, WriteIntoAMissingDirectoryFailsWithAReason) {
  std::string error;
  EXPECT_FALSE(calfile::Write(dir_ / "gone", values_, error));
  EXPECT_NE(error.find("gone"), std::string::npos) << error;
}

}  // namespace

// Rounded to 15 digits, the largest double would be 1.79769313486232E308, which is beyond the
// range. The check below still needs a finite value back for it, since an infinite one would miss
// the tolerance.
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
  // The fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937_64 random(20071101);
  // Keep this a multiple of 4: the loop below takes samples in fours and would drop a remainder.
  while (samples.size() < 40000) {
    const uint64_t bits = random();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    // Random bits can also form infinities and NaNs, which are left out here.
    if (std::isfinite(v)) samples.push_back(v);
  }
  for (const bool comma : {false, true}) {
    // Skips only after the pass with the point has run.
    if (comma && !UseCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) {
      const calfile::Values written{samples[i], samples[i + 1], samples[i + 2], samples[i + 3]};
      const std::string text = calfile::Format(written);
      calfile::Values read{};
      std::string error;
      ASSERT_TRUE(calfile::Parse(text, read, error)) << text << error;
      for (std::size_t k = 0; k < 4; ++k) {
        // 15 significant digits: within half a unit of the 15th digit.
        EXPECT_LE(std::fabs(read[k] - written[k]),
                  5.1e-15 * std::fmax(std::fabs(written[k]), 5e-324))
            << text;
      }
      // Reading and formatting again must give the same text, so repeated loads and saves do not
      // let the values drift.
      ASSERT_EQ(calfile::Format(read), text);
    }
  }
}
