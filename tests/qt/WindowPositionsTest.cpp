// The windows' places kept between runs: the file read back as written
// (what is not ours passed over), other screens' and windows' places kept
// when one screen's are stored, the file its owner's alone, and a place
// remembered off the screen brought back wholly onto it.
#include "app/qt/WindowPositions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/ScopedTempDir.h"

namespace {

namespace fs = std::filesystem;
using qtwindow::positions::TPlaces;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WindowPositions, TheFileReadsBackAsWrittenAndWhatIsNotOursIsPassedOver) {
  const TPlaces places{
      {"1920x1080", {{"main", QRect(771, 486, 379, 108)}, {"sweep", QRect(-8, 0, 680, 556)}}},
      {"1366x768", {{"readout", QRect(20, 30, 476, 268)}}},
  };
  EXPECT_EQ(qtwindow::positions::Parse(qtwindow::positions::Format(places)), places);

  const std::string text =
      "main=1,2,3,4\n"                // before any section
      "[1366x768]\r\n"                // a line end of another system
      " readout = 20,30,476,268 \n"   // blanks around
      "bench=1,2,3\n"                 // a number short
      "sweep=1,2,3,4,5\n"             // one too many
      "help=1,2,0,4\n"                // no size
      "Main=1,2,3,4\n"                // no name of ours
      "about=1x,2,3,4\n"              // no number
      "far=9999999,2,3,4\n"           // too large to be a place
      "[big screen]\nmain=5,6,7,8\n"  // no size in the section's name
      "[0x768]\nmain=5,6,7,8\n"       // no screen
      "# a comment\n; another\n\n";
  const TPlaces read = qtwindow::positions::Parse(text);
  const TPlaces expected{{"1366x768", {{"readout", QRect(20, 30, 476, 268)}}}};
  EXPECT_EQ(read, expected);
}

TEST(WindowPositions, StoringOneScreenKeepsTheOthersAndTheFileIsItsOwnersAlone) {
  ScopedTempDir temp("zintra-positions");
  const fs::path file = temp.path() / "config" / "zintra" / "windows.conf";
  std::string error;
  // The folder made when missing.
  ASSERT_TRUE(qtwindow::positions::Store(
      file, "1920x1080", {{"main", QRect(1, 2, 3, 4)}, {"bench", QRect(5, 6, 7, 8)}}, error))
      << error;
  ASSERT_TRUE(qtwindow::positions::Store(file, "1366x768", {{"main", QRect(9, 9, 9, 9)}}, error))
      << error;
  ASSERT_TRUE(qtwindow::positions::Store(file, "1920x1080", {{"main", QRect(10, 20, 3, 4)}}, error))
      << error;
  TPlaces read;
  ASSERT_TRUE(qtwindow::positions::Load(file, read, error)) << error;
  const TPlaces expected{
      {"1920x1080", {{"main", QRect(10, 20, 3, 4)}, {"bench", QRect(5, 6, 7, 8)}}},
      {"1366x768", {{"main", QRect(9, 9, 9, 9)}}},
  };
  EXPECT_EQ(read, expected);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A file too large to be ours is reported, and read as none.
  std::ofstream(file) << std::string(100 * 1024, '#');
  EXPECT_FALSE(qtwindow::positions::Load(file, read, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  EXPECT_TRUE(read.empty());
  // Nothing there: no places, and no failure.
  EXPECT_TRUE(qtwindow::positions::Load(temp.path() / "none" / "windows.conf", read, error));
  EXPECT_TRUE(read.empty());
  // A folder where the file should be: reported, not followed into.
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(qtwindow::positions::Load(file, read, error));
  EXPECT_FALSE(qtwindow::positions::Store(file, "1x1", {{"main", QRect(1, 1, 1, 1)}}, error));
}

TEST(WindowPositions, AFolderOfAnotherUserIsNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  ScopedTempDir temp("zintra-positions");
  const fs::path folder = temp.path() / "zintra";
  fs::create_directory(folder);
  std::ofstream(folder / "windows.conf") << "[1366x768]\nmain=1,2,3,4\n";
  ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
  TPlaces read;
  std::string error;
  EXPECT_TRUE(qtwindow::positions::Load(folder / "windows.conf", read, error));
  EXPECT_TRUE(read.empty());
  EXPECT_FALSE(qtwindow::positions::Store(folder / "windows.conf", "1366x768",
                                          {{"main", QRect(5, 6, 7, 8)}}, error));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(folder / "windows.conf"), "[1366x768]\nmain=1,2,3,4\n");
}

TEST(WindowPositions, APlaceOffTheScreenComesBackWhollyOnIt) {
  struct Case {
    const char* name;
    QRect remembered;  // relative to the screen
    QRect screen;
    QRect area;
    QRect expected;  // on the desktop
  };
  const Case cases[] = {
      {"on the screen: unchanged", QRect(100, 50, 300, 200), QRect(0, 0, 1366, 768),
       QRect(0, 0, 1366, 768), QRect(100, 50, 300, 200)},
      {"from a larger screen", QRect(1700, 900, 300, 200), QRect(0, 0, 1366, 768),
       QRect(0, 0, 1366, 768), QRect(1066, 568, 300, 200)},
      {"above and left of it", QRect(-500, -40, 300, 200), QRect(0, 0, 1366, 768),
       QRect(0, 0, 1366, 768), QRect(0, 0, 300, 200)},
      {"under a panel", QRect(10, 0, 300, 200), QRect(0, 0, 1366, 768), QRect(0, 27, 1366, 741),
       QRect(10, 27, 300, 200)},
      {"the second screen", QRect(1300, 700, 300, 200), QRect(1920, 0, 1366, 768),
       QRect(1920, 0, 1366, 768), QRect(2986, 568, 300, 200)},
      {"larger than the screen: its top left on it", QRect(200, 100, 1500, 900),
       QRect(0, 0, 1366, 768), QRect(0, 0, 1366, 768), QRect(0, 0, 1500, 900)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qtwindow::positions::OnScreen(c.remembered, c.screen, c.area), c.expected);
  }
}

}  // namespace
