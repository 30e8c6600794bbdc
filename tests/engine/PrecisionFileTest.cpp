// The precision calibration file: exact round trip, bad input, atomic write.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/precision/PrecisionFile.h"

namespace {

namespace fs = std::filesystem;
using precision::Calibration;

// Gives a value to every optional part, scatter and count, so a field lost on the way to disk
// shows up as a difference. It serves twice: as the data to write, and as the prefilled target for
// reads that must either replace everything or touch nothing. lowHz and highHz keep their
// defaults.
Calibration Full() {
  Calibration c;
  c.referenceOhms = 9950.25;
  c.hasOpen = true;
  // The first part has 17 significant digits, as many as a double may need to come back bit for
  // bit; written with fewer, it could read back as a neighbouring value.
  c.openRatio = {1.2345678901234567e-10, 1.2315e-7};
  c.hasOpenHigh = true;
  c.openRatioHigh = {3.1e-9, 1.3871e-6};
  c.openRatioSem = 1.2345678901234567e-12;
  c.openRatioHighSem = 2.5e-11;
  c.shortRatioLowSem = 3.75e-9;
  c.shortRatioHighSem = 4.0000000000000001e-9;
  c.channelLowSem = 5e-7;
  c.channelHighSem = 6.25e-7;
  c.openCount = 40;
  c.openHighCount = 41;
  c.shortLowCount = 10;
  c.shortHighCount = 400;
  c.channelLowCount = 43;
  c.channelHighCount = 44;
  c.hasShortLow = true;
  // 0.05000000000000001 is a different double from 0.05, but 15 significant digits would print
  // both as 0.05 and lose the difference.
  c.shortRatioLow = {0.05000000000000001, 0.0018479};
  c.hasShortHigh = true;
  c.shortRatioHigh = {0.050001, 0.020781};
  c.hasChannels = true;
  c.channelLow = {0.97163, -0.012};
  c.channelHigh = {0.96, -0.1350000000000001};
  // Held as one string and compared as one, so line order, spacing and the final newline must all
  // survive.
  c.sweepTable =
      "sweep_calibration 2 1 0 0\nsweep_point 20 1e-09 2e-07 0 0 1 0\n"
      "sweep_point 1000 3e-09 1e-05 0 0 1 0\n";
  return c;
}

// Compares with exact equality, since the format promises the same doubles and not near ones. A
// field added to Calibration needs a line here and a value in Full(), or its loss goes unnoticed.
void ExpectSame(const Calibration& a, const Calibration& b) {
  EXPECT_EQ(a.referenceOhms, b.referenceOhms);
  EXPECT_EQ(a.lowHz, b.lowHz);
  EXPECT_EQ(a.highHz, b.highHz);
  EXPECT_EQ(a.hasOpen, b.hasOpen);
  EXPECT_EQ(a.openRatio, b.openRatio);
  EXPECT_EQ(a.hasOpenHigh, b.hasOpenHigh);
  EXPECT_EQ(a.openRatioHigh, b.openRatioHigh);
  EXPECT_EQ(a.hasShortLow, b.hasShortLow);
  EXPECT_EQ(a.shortRatioLow, b.shortRatioLow);
  EXPECT_EQ(a.hasShortHigh, b.hasShortHigh);
  EXPECT_EQ(a.shortRatioHigh, b.shortRatioHigh);
  EXPECT_EQ(a.hasChannels, b.hasChannels);
  EXPECT_EQ(a.channelLow, b.channelLow);
  EXPECT_EQ(a.channelHigh, b.channelHigh);
  EXPECT_EQ(a.openRatioSem, b.openRatioSem);
  EXPECT_EQ(a.openRatioHighSem, b.openRatioHighSem);
  EXPECT_EQ(a.shortRatioLowSem, b.shortRatioLowSem);
  EXPECT_EQ(a.shortRatioHighSem, b.shortRatioHighSem);
  EXPECT_EQ(a.channelLowSem, b.channelLowSem);
  EXPECT_EQ(a.channelHighSem, b.channelHighSem);
  EXPECT_EQ(a.openCount, b.openCount);
  EXPECT_EQ(a.openHighCount, b.openHighCount);
  EXPECT_EQ(a.shortLowCount, b.shortLowCount);
  EXPECT_EQ(a.shortHighCount, b.shortHighCount);
  EXPECT_EQ(a.channelLowCount, b.channelLowCount);
  EXPECT_EQ(a.channelHighCount, b.channelHighCount);
  // The impedance sweep's lines ride along as they stand.
  EXPECT_EQ(a.sweepTable, b.sweepTable);
}

// Gives each test an empty folder of its own. The process id and test name in the path keep test
// processes running side by side apart, which matters because some tests count the folder's
// entries.
class PrecisionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zintra-precision-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left; a path that does not
    // exist is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(PrecisionFileTest, RoundTripIsExactInAnyLocaleAndLeavesTheMainFileAlone) {
  { std::ofstream(dir / "Zintra.cal") << "1\r\n2\r\n3\r\n4\r\n"; }
  // German uses a decimal comma, so number conversion that follows the locale would write 9950,25
  // or stop reading at the point. setlocale returns null when the locale is not installed, and the
  // test then goes on in the current one.
  const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  std::string error;
  ASSERT_TRUE(precision::WriteCalibration(dir, Full(), error)) << error;
  Calibration back;
  EXPECT_EQ(precision::ReadCalibration(dir, back, error), precision::FileOutcome::kRead) << error;
  if (comma) std::setlocale(LC_ALL, "C");
  ExpectSame(back, Full());
  std::ifstream main(dir / "Zintra.cal");
  std::stringstream text;
  text << main.rdbuf();
  EXPECT_EQ(text.str(), "1\r\n2\r\n3\r\n4\r\n");
  // Only the two files: no temporary left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 2);

  // A partial calibration keeps its absent parts absent.
  Calibration partial;
  partial.hasShortLow = true;
  partial.shortRatioLow = {0.1, 0.2};
  // Starts full so that parsing has to reset what the text does not mention: if it merged instead,
  // hasOpen would still be true after reading the partial text.
  Calibration parsed = Full();
  ASSERT_TRUE(precision::ParseCalibration(precision::FormatCalibration(partial), parsed, error));
  ExpectSame(parsed, partial);

  // A file written before the scatter was kept reads with it unknown.
  ASSERT_TRUE(precision::ParseCalibration(
      "reference_ohm 9950\nlow_hz 980\nhigh_hz 11025\nopen_ratio_low 1e-10 1e-7\n"
      "short_ratio_low 0.05 0.0018\nshort_ratio_high 0.05 0.02\n",
      parsed, error))
      << error;
  EXPECT_TRUE(parsed.hasOpen && parsed.hasShortLow && parsed.hasShortHigh);
  EXPECT_FALSE(parsed.hasOpenHigh);
  // An unknown scatter is 0 together with a count of 0, so a standard error of 0 alone does not
  // mean an exact value.
  EXPECT_EQ(parsed.openRatioSem, 0.0);
  EXPECT_EQ(parsed.shortRatioHighSem, 0.0);
  EXPECT_EQ(parsed.openCount, 0);
  EXPECT_EQ(parsed.shortHighCount, 0);
}

// SetUp has made the folder but no calibration file, so this is the plain first-start case,
// reported apart from a file that is present but invalid.
TEST_F(PrecisionFileTest, MissingFileChangesNothing) {
  Calibration c = Full();
  std::string error;
  EXPECT_EQ(precision::ReadCalibration(dir, c, error), precision::FileOutcome::kMissing);
  ExpectSame(c, Full());
}

TEST_F(PrecisionFileTest, BadInputIsRejectedWholeWithItsLine) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Faults of a single line carry its number, counting blank lines too; faults between lines, such
  // as a missing partner, equal frequencies or a repeated reference, carry none. A key may appear
  // once per reference, and a new reference_ohm line begins the next one. 1e999 overflows a double
  // and is refused like text.
  const Case cases[] = {
      {"reference_ohm 10000\nwhatever 1\n", "line 2: unknown key 'whatever'"},
      {"reference_ohm 10000,5\n", "line 1: 'reference_ohm' is not a number"},
      {"reference_ohm\n", "line 1: 'reference_ohm' takes one number"},
      {"short_ratio_low 0.1\n", "line 1: 'short_ratio_low' takes two numbers"},
      {"short_ratio_low 0.1 x\n", "line 1: 'short_ratio_low' is not a number"},
      {"short_ratio_low 0.1 nan\n", "line 1: 'short_ratio_low' is not a number"},
      {"open_ratio_low 1e999 0\n", "line 1: 'open_ratio_low' is not a number"},
      {"reference_ohm -5\n", "line 1: reference_ohm must be above 0"},
      {"reference_ohm 1\nlow_hz 980\nlow_hz 990\n", "line 3: 'low_hz' given twice"},
      {"reference_ohm 1\nreference_ohm 2\nreference_ohm 1\n", "reference 1 ohm given twice"},
      // The line numbers of a later reference's lines are the file's own.
      {"reference_ohm 1\n\nreference_ohm 2\nshort_ratio_low 0.1\n",
       "line 4: 'short_ratio_low' takes two numbers"},
      {"channel_ratio_low 1 0\n", "channel_ratio_low and channel_ratio_high go together"},
      {"channel_ratio_low 0 0\nchannel_ratio_high 1 0\n",
       "line 1: channel_ratio_low must not be 0"},
      {"low_hz 980\nhigh_hz 980\n", "low_hz and high_hz must differ"},
      {"open_ratio_high 1e-9\n", "line 1: 'open_ratio_high' takes two numbers"},
      {"short_ratio_low_sem -1e-9\n", "line 1: short_ratio_low_sem must not be below 0"},
      {"channel_ratio_high_sem 1e-9 0\n", "line 1: 'channel_ratio_high_sem' takes one number"},
      {"open_ratio_low_buffers 40.5\n",
       "line 1: open_ratio_low_buffers must be a whole number of buffers"},
      {"open_ratio_high_buffers -1\n",
       "line 1: open_ratio_high_buffers must be a whole number of buffers"},
      {"open_ratio_low_sem 1e-9\nopen_ratio_low_sem 1e-9\n",
       "line 2: 'open_ratio_low_sem' given twice"},
  };
  for (const Case& c : cases) {
    // Target and message are new for each case, so nothing left by the one before can satisfy the
    // checks.
    Calibration cal = Full();
    std::string error;
    EXPECT_FALSE(precision::ParseCalibration(c.text, cal, error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
    ExpectSame(cal, Full());
  }
  // Comments, blank lines and CR LF line ends are fine.
  Calibration cal;
  std::string error;
  EXPECT_TRUE(precision::ParseCalibration("# note\r\n\r\n  reference_ohm   9950 \r\n", cal, error))
      << error;
  EXPECT_EQ(cal.referenceOhms, 9950.0);

  // A bad file on disk names the file and changes nothing.
  std::ofstream(dir / precision::kCalibrationFileName) << "reference_ohm ten\n";
  // The last parse set the reference to 9950, so the target is refilled before the unchanged
  // check. The unnamed stream above closed at the end of its statement, so its text is already in
  // the file.
  cal = Full();
  EXPECT_EQ(precision::ReadCalibration(dir, cal, error), precision::FileOutcome::kInvalid);
  EXPECT_NE(error.find(precision::kCalibrationFileName), std::string::npos) << error;
  ExpectSame(cal, Full());
}

// Each reference keeps its own values, the one in use first; a reference
// with nothing measured is not kept unless it is in use.
TEST_F(PrecisionFileTest, SeveralReferencesRoundTripEachWithItsOwnValues) {
  Calibration low;
  low.referenceOhms = 10.0;
  low.hasShortLow = true;
  low.shortRatioLow = {0.0123, 0.00045};
  Calibration bare;  // nothing measured: dropped
  bare.referenceOhms = 100.0;
  const Calibration full = Full();
  std::string error;
  // The reference in use is also in the list. Of {full, bare, low}, bare is dropped as unmeasured
  // and low is already written as the one in use, so only full comes back in others.
  ASSERT_TRUE(precision::WriteCalibrations(dir, low, {full, bare, low}, error)) << error;
  Calibration inUse;
  std::vector<Calibration> others;
  ASSERT_EQ(precision::ReadCalibrations(dir, inUse, others, error), precision::FileOutcome::kRead)
      << error;
  ExpectSame(inUse, low);
  ASSERT_EQ(others.size(), 1u);
  ExpectSame(others[0], full);
  // The one-reference reader takes the reference in use.
  Calibration single = full;
  ASSERT_EQ(precision::ReadCalibration(dir, single, error), precision::FileOutcome::kRead);
  ExpectSame(single, low);

  // A file of one reference, as older versions wrote it (reference_ohm
  // anywhere in it), is that reference's calibration and no other's.
  others.assign(2, Full());
  ASSERT_TRUE(precision::ParseCalibrations(
      "short_ratio_low 0.5 0.25\nreference_ohm 47\nlow_hz 1000\n", inUse, others, error))
      << error;
  EXPECT_EQ(inUse.referenceOhms, 47.0);
  EXPECT_EQ(inUse.lowHz, 1000.0);
  EXPECT_TRUE(inUse.hasShortLow);
  // 0.5 and 0.25 are exact in binary. The ratio stands before reference_ohm in the text and still
  // belongs to the 47 ohm reference.
  EXPECT_EQ(inUse.shortRatioLow, precision::Complex(0.5, 0.25));
  EXPECT_TRUE(others.empty());
}

TEST_F(PrecisionFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(precision::WriteCalibration(dir, Full(), error)) << error;
  // Writing into a folder that does not exist fails with a reason.
  EXPECT_FALSE(precision::WriteCalibration(dir / "missing", Full(), error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // The target replaced by a non-empty folder: the rename fails, nothing is lost.
  fs::remove(dir / precision::kCalibrationFileName);
  fs::create_directories(dir / precision::kCalibrationFileName / "keep");
  // The failure above left its message here; without clearing it, the check for a new message
  // would pass on the old one.
  error.clear();
  EXPECT_FALSE(precision::WriteCalibration(dir, Calibration{}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::exists(dir / precision::kCalibrationFileName / "keep"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  // The one entry is the folder standing in the file's place. The iterator does not descend, so
  // "keep" is not counted, and a second entry would be a temporary left after the failed rename.
  EXPECT_EQ(entries, 1);
}

}  // namespace
