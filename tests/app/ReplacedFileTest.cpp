// The files the meter replaces ("Zintra.cal", "Zintra-precision.cal" and the
// mixer state) all follow one set of rules: links, permissions, temporaries of
// writers that died, and the old file whole after any failure. Every case runs
// against each of the three files.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CalibrationFile.h"
#include "app/MixerStateFile.h"
#include "engine/precision/PrecisionFile.h"
#include "tests/app/ScopedTempDir.h"

namespace {

namespace fs = std::filesystem;

const calfile::Values kCalibration{987654.321, 0.0123, 1e-9, 3.25e-6};

precision::Calibration PrecisionCalibration() {
  precision::Calibration c;
  c.referenceOhms = 9950.25;
  c.hasShortLow = true;
  c.shortRatioLow = {0.05, 0.0018479};
  return c;
}

mixerstate::Lines Destinations() {
  mixerstate::Lines lines{};
  lines[4] = {true, false, 40000, 39000};
  return lines;
}

// What mixerstate::Write gives for Destinations() and no sources, line by line.
std::string MixerStateText() {
  const mixerstate::Owner self = mixerstate::ThisRun();
  std::string text = "zintra mixer state 2\nowner " + std::to_string(self.pid) + " " +
                     std::to_string(self.start) + "\n";
  const mixerstate::Lines destinations = Destinations();
  for (const char tag : {'d', 's'}) {
    for (std::size_t i = 0; i < 16; ++i) {
      const SavedLine l = tag == 'd' ? destinations[i] : SavedLine{};
      text += std::string(1, tag) + " " + std::to_string(i) + " " + (l.Present ? "1" : "0") + " " +
              (l.Muted ? "1" : "0") + " " + std::to_string(l.VolumeLeft) + " " +
              std::to_string(l.VolumeRight) + "\n";
    }
  }
  return text;
}

constexpr const char* kMixerStateName = "mixer-test.state";

// One of the replaced files: how it is written into and read from a folder,
// and what the write puts there.
struct ReplacedFileKind {
  const char* name;
  const char* fileName;
  // Another name the writer takes for the same file (a Windows copy's case), or nullptr.
  const char* otherName;
  bool ownerOnly;
  // How a failure to make the temporary beside the file begins, up to the file's name.
  const char* cannotCreate;
  bool (*write)(const fs::path& folder, std::string& error);
  void (*read)(const fs::path& folder);
  std::string (*content)();
};

void PrintTo(const ReplacedFileKind& kind, std::ostream* os) {
  *os << kind.name;
}

const ReplacedFileKind kKinds[] = {
    {"Calibration", calfile::kFileName, "ZINTRA.CAL", false, "cannot create a file beside ",
     [](const fs::path& folder, std::string& error) {
       return calfile::Write(folder, kCalibration, error);
     },
     [](const fs::path& folder) {
       calfile::Values values{};
       std::string error;
       calfile::Read(folder, values, error);
     },
     [] { return calfile::Format(kCalibration); }},
    {"PrecisionCalibration", precision::kCalibrationFileName, nullptr, false,
     "cannot create a file beside ",
     [](const fs::path& folder, std::string& error) {
       return precision::WriteCalibration(folder, PrecisionCalibration(), error);
     },
     [](const fs::path& folder) {
       precision::Calibration c;
       std::string error;
       precision::ReadCalibration(folder, c, error);
     },
     [] { return precision::FormatCalibration(PrecisionCalibration()); }},
    {"MixerState", kMixerStateName, nullptr, true, "cannot write ",
     [](const fs::path& folder, std::string& error) {
       return mixerstate::Write(folder / kMixerStateName, Destinations(), mixerstate::Lines{},
                                error);
     },
     [](const fs::path& folder) {
       mixerstate::Lines d{}, s{};
       std::string error;
       mixerstate::Read(folder / kMixerStateName, d, s, error);
     },
     MixerStateText},
};

constexpr const char* kOld = "the old content\r\n";

class ReplacedFile : public ::testing::TestWithParam<ReplacedFileKind> {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.ok()); }
  void Put(const fs::path& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string Get(const fs::path& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int FilesIn() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }
  bool Write(std::string& error) { return kind_.write(dir_, error); }

  const ReplacedFileKind& kind_ = GetParam();
  const std::string file_ = kind_.fileName;
  ScopedTempDir temp_{"zintra-replaced"};
  const fs::path& dir_ = temp_.path();
};

TEST_P(ReplacedFile, WritesItsContentAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(Write(error)) << error;
  EXPECT_EQ(Get(file_), kind_.content());
  Put(file_, kOld);
  ASSERT_TRUE(Write(error)) << error;
  EXPECT_EQ(Get(file_), kind_.content());
  EXPECT_EQ(FilesIn(), 1);
}

TEST_P(ReplacedFile, FolderOfThatNameIsNotReplaced) {
  fs::create_directory(dir_ / file_);
  std::string error;
  EXPECT_FALSE(Write(error));
  EXPECT_NE(error.find(file_), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(dir_ / file_));
  EXPECT_EQ(FilesIn(), 1);
}

#ifndef _WIN32  // permission bits, link owners, resource limits and process numbers are POSIX
TEST_P(ReplacedFile, ReplacingKeepsTheFilesPermissions) {
  Put(file_, kOld);
  fs::permissions(dir_ / file_,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(Write(error)) << error;
  // An owner-only file keeps its owner's bits alone.
  EXPECT_EQ(fs::status(dir_ / file_).permissions(),
            kind_.ownerOnly
                ? fs::perms::owner_read | fs::perms::owner_write
                : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  if (kind_.ownerOnly) {
    fs::remove(dir_ / file_);
    ASSERT_TRUE(Write(error)) << error;
    EXPECT_EQ(fs::status(dir_ / file_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_P(ReplacedFile, UnwritableFolderFailsWithAReasonAndKeepsTheOldFile) {
  if (::geteuid() == 0) {
    // Permission bits do not stop root; /proc takes no new files from anyone.
    std::string error;
    EXPECT_FALSE(kind_.write("/proc", error));
    EXPECT_EQ(error.rfind(kind_.cannotCreate + ("/proc/" + file_) + ": ", 0), 0u) << error;
    return;
  }
  Put(file_, kOld);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string error;
  EXPECT_FALSE(Write(error));
  EXPECT_EQ(error, kind_.cannotCreate + (dir_ / file_).string() + ": " + std::strerror(EACCES));
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Get(file_), kOld);
  EXPECT_EQ(FilesIn(), 1);
}

TEST_P(ReplacedFile, WriteThatBreaksOffLeavesTheOldFileWhole) {
  // A file-size limit of a few bytes makes the write fail half-way, as a full disk does.
  Put(file_, kOld);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = old;
  tiny.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  std::string error;
  const bool written = Write(error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_NE(error.find("cannot write " + (dir_ / file_).string() + ": "), std::string::npos)
      << error;
  EXPECT_EQ(Get(file_), kOld);
  EXPECT_EQ(FilesIn(), 1);  // the broken temporary file is gone
}

TEST_P(ReplacedFile, LinkIsFollowedOnlyWhenItIsTheUsersOwn) {
  Put("target", kOld);
  fs::create_symlink(dir_ / "target", dir_ / file_);
  std::string error;
  ASSERT_TRUE(Write(error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / file_));
  EXPECT_EQ(Get("target"), kind_.content());

  // Someone else's link, dangling or not, is not written through, and not replaced.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  Put("target", kOld);
  std::vector<std::string> names = {file_};
  if (kind_.otherName != nullptr) names.push_back(kind_.otherName);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (const std::string& n : names) fs::remove(dir_ / n);
    fs::create_symlink(dir_ / "target", dir_ / name);
    ASSERT_EQ(::lchown((dir_ / name).c_str(), 4321, 4321), 0);
    error.clear();
    EXPECT_FALSE(Write(error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_EQ(Get("target"), kOld);
    EXPECT_TRUE(fs::is_symlink(dir_ / name));
  }
  for (const std::string& n : names) fs::remove(dir_ / n);
  fs::create_symlink(dir_ / "nowhere", dir_ / file_);
  ASSERT_EQ(::lchown((dir_ / file_).c_str(), 4321, 4321), 0);
  EXPECT_FALSE(Write(error));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_P(ReplacedFile, OwnLinksAreFollowedWhereverTheyLead) {
  // Relative, in a chain, and to a file that is not there yet: the file at the
  // end is written, every link stays a link.
  fs::create_directory(dir_ / "kept");
  Put("kept/target", kOld);
  fs::create_symlink("kept/middle", dir_ / file_);
  fs::create_symlink("target", dir_ / "kept" / "middle");
  std::string error;
  ASSERT_TRUE(Write(error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / file_));
  EXPECT_TRUE(fs::is_symlink(dir_ / "kept" / "middle"));
  EXPECT_EQ(Get("kept/target"), kind_.content());

  fs::remove(dir_ / "kept" / "target");
  ASSERT_TRUE(Write(error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_ / file_));
  EXPECT_EQ(Get("kept/target"), kind_.content());
  EXPECT_EQ(FilesIn(), 2);  // the link and the folder: no temporary beside either
}

TEST_P(ReplacedFile, OwnLinkToAnotherUsersFileOrThroughTheirLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  Put("target", kOld);
  ASSERT_EQ(::chown((dir_ / "target").c_str(), 4321, 4321), 0);
  fs::create_symlink("target", dir_ / file_);
  std::string error;
  EXPECT_FALSE(Write(error));
  EXPECT_NE(error.find((dir_ / "target").string() + ", which belongs to another user (uid 4321)"),
            std::string::npos)
      << error;
  EXPECT_EQ(Get("target"), kOld);

  // A link of the user's own that leads on through someone else's.
  ASSERT_EQ(::chown((dir_ / "target").c_str(), 0, 0), 0);
  fs::remove(dir_ / file_);
  fs::create_symlink("target", dir_ / "theirs");
  ASSERT_EQ(::lchown((dir_ / "theirs").c_str(), 4321, 4321), 0);
  fs::create_symlink("theirs", dir_ / file_);
  error.clear();
  EXPECT_FALSE(Write(error));
  EXPECT_NE(error.find((dir_ / "theirs").string() + " is a link that belongs to another user"),
            std::string::npos)
      << error;
  EXPECT_EQ(Get("target"), kOld);
  EXPECT_TRUE(fs::is_symlink(dir_ / file_));
}

TEST_P(ReplacedFile, TemporaryFilesOfDeadWritersAreRemoved) {
  // A pid that no process has any more: a child that has been waited for.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = file_ + ".tmp" + std::to_string(child) + "-123456";
  const std::string living = file_ + ".tmp" + std::to_string(::getppid()) + "-42";
  const std::string notes = file_ + ".tmpnotes";  // not a writer's name
  Put(dead, "1\r\n");
  Put(living, "2\r\n");
  Put(notes, "mine");
  Put(file_, kOld);

  kind_.read(dir_);
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_TRUE(fs::exists(dir_ / living)) << "its writer may still be at work";
  EXPECT_TRUE(fs::exists(dir_ / notes));

  Put(dead, "1\r\n");
  std::string error;
  ASSERT_TRUE(Write(error)) << error;
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_EQ(FilesIn(), 3);
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, ReplacedFile, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<ReplacedFileKind>& kind) {
                           return std::string(kind.param.name);
                         });

}  // namespace
