// Replacing a file in pieces, the link rule's limits and which names count as
// a dead writer's temporary. (The rules every replaced file follows are run
// against each of the program's files in tests/app/ReplacedFileTest.cpp.)

#include "platform/SafeFile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace safefile = platform::safefile;

class SafeFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Put(const fs::path& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string Get(const fs::path& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    return names;
  }

  const fs::path dir_ = MakeTempDir("zintra-safefile-");
};

TEST_F(SafeFile, PiecesReachTheFileOnlyWhenCommitted) {
  Put("data", "old");
  safefile::Replacement replacement;
  std::string error;
  ASSERT_TRUE(replacement.Begin(dir_ / "data", {}, error)) << error;
  ASSERT_TRUE(replacement.Write("ab", 2, error)) << error;
  ASSERT_TRUE(replacement.Write("", 0, error)) << error;
  ASSERT_TRUE(replacement.Write("cd", 2, error)) << error;
  EXPECT_EQ(Get("data"), "old");
  EXPECT_EQ(Names().size(), 2u) << "the temporary, beside the file";
  ASSERT_TRUE(replacement.Commit(error)) << error;
  EXPECT_EQ(Get("data"), "abcd");
  EXPECT_EQ(Names(), std::vector<std::string>{"data"});

  // Committed once: nothing more to commit.
  error.clear();
  EXPECT_FALSE(replacement.Commit(error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Get("data"), "abcd");
}

TEST_F(SafeFile, DiscardedOrDestroyedReplacementLeavesTheOldFile) {
  Put("data", "old");
  std::string error;
  {
    safefile::Replacement dropped;
    ASSERT_TRUE(dropped.Begin(dir_ / "data", {}, error)) << error;
    ASSERT_TRUE(dropped.Write("new", 3, error)) << error;
  }
  EXPECT_EQ(Get("data"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"data"});

  safefile::Replacement replacement;
  ASSERT_TRUE(replacement.Begin(dir_ / "data", {}, error)) << error;
  ASSERT_TRUE(replacement.Write("new", 3, error)) << error;
  replacement.Discard();
  EXPECT_FALSE(replacement.Write("x", 1, error));
  EXPECT_EQ(Get("data"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"data"});

  // Begun again, it replaces the file.
  ASSERT_TRUE(replacement.Begin(dir_ / "data", {}, error)) << error;
  ASSERT_TRUE(replacement.Write("new", 3, error)) << error;
  ASSERT_TRUE(replacement.Commit(error)) << error;
  EXPECT_EQ(Get("data"), "new");
}

TEST_F(SafeFile, PathWithoutLinksIsItsOwnTarget) {
  fs::path target;
  std::string error;
  ASSERT_TRUE(safefile::ResolveTarget("plain/name", target, error)) << error;
  EXPECT_EQ(target, fs::path("plain/name"));
}

#ifndef _WIN32  // links and process numbers are POSIX
TEST_F(SafeFile, LinksInACircleAreNotFollowed) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  std::string error;
  EXPECT_FALSE(safefile::Replace(dir_ / "a", "new", {}, error));
  EXPECT_EQ(error, (dir_ / "a").string() + " is a link that cannot be followed: " +
                       std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
  EXPECT_TRUE(fs::is_symlink(dir_ / "a"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "b"));
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(SafeFile, OnlyTemporariesOfDeadWritersOfThatFileAreRemoved) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string own = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"data.tmp" + dead + "-1", true},
      {"DATA.TMP" + dead + "-77", true},  // a Windows copy's case
      {"data.tmp" + dead, false},
      {"data.tmp" + dead + "-", false},
      {"data.tmp-1", false},
      {"data.tmp" + dead + "-1-2", false},
      {"data.tmp" + dead + "-x", false},
      {"data.tmp" + dead + "-1.bak", false},
      {"data.tmp0-1", false},
      {"data.tmp1234567890-1", false},   // no process number has ten digits
      {"data.tmp" + own + "-1", false},  // this process's own, perhaps at work
      {"other.tmp" + dead + "-1", false},
      {"data" + dead + "-1", false},
  };
  for (const Case& c : cases) Put(c.name, "x");
  fs::create_directory(dir_ / ("data.tmp" + dead + "-2"));  // a folder is no temporary
  Put("data", "kept");

  safefile::RemoveStaleTemporaries(dir_ / "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / ("data.tmp" + dead + "-2")));
  EXPECT_EQ(Get("data"), "kept");

  // Someone else's file of that name is theirs to remove.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string theirs = "data.tmp" + dead + "-3";
  Put(theirs, "x");
  ASSERT_EQ(::chown((dir_ / theirs).c_str(), 4321, 4321), 0);
  safefile::RemoveStaleTemporaries(dir_ / "data");
  EXPECT_TRUE(fs::exists(dir_ / theirs));
}
#endif

#ifndef _WIN32
// /dev/stdout is a link of the system's that leads to this process's own
// descriptor: it is written through, whoever runs the program, and into the
// pipe or file the descriptor is (nothing replaces it). A user who is not the
// links' owner is played by a child that gives up root.
TEST_F(SafeFile, StandardOutputIsWrittenThroughTheSystemsLinkIntoItsDescriptor) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // The pipe is the user's own, as a shell's pipe is.
    if (::geteuid() == 0 &&
        (::fchown(1, 4321, 4321) != 0 || ::setgid(4321) != 0 || ::setuid(4321) != 0)) {
      ::_exit(3);
    }
    std::string error;
    const bool replaced = safefile::Replace("/dev/stdout", "replaced\n", {}, error);
    safefile::Appender log;
    const bool appended =
        log.Open("/dev/stdout", "header", false, error) == safefile::Appender::Opened::kOpened &&
        log.Append("row\n", error) && log.Close(error);
    ::_exit(replaced && appended ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  ::close(pipeEnds[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got, "replaced\nheader\nrow\n");
}
#endif

}  // namespace
