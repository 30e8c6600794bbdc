// Every file the programs write, attacked from outside: links another user
// plants in a folder both may write, a mixer state folder of theirs, a
// sweep-save killed at each call that touches the table, and a full disk.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDeviceSupport.h"

namespace {

namespace fs = std::filesystem;
using benchtest::Home;
using benchtest::Result;

constexpr const char* kPlanter = "zintra-planter";

// The other user: made with useradd the first time (only root may).
bool MakePlanter(const Home& home, uid_t& uid, std::string& why) {
  if (::geteuid() != 0) {
    why = "only root can make a second user to plant links";
    return false;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (const passwd* p = ::getpwnam(kPlanter)) {
      uid = p->pw_uid;
      return true;
    }
    // Another test may be making it at the same time; a failure is looked at again.
    home.Run({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kPlanter});
  }
  why = std::string("useradd did not make ") + kPlanter;
  return false;
}

// Runs `argv` as the other user.
Result AsPlanter(const Home& home, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"runuser", "-u", kPlanter, "--"});
  return home.Run(argv, "", 30);
}

class WrittenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The other user reaches the shared folder; no sticky bit, so the
    // kernel's own link protection does not step in.
    ::chmod(home.Dir().c_str(), 0711);
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
  }
  std::string Abs(const std::string& name) const { return (home.Dir() / name).string(); }

  Home home{benchtest::BenchDevice("zb", "typical", "C=100n")};
  const fs::path shared = home.Dir() / "shared";
};

TEST_F(WrittenFiles, NoProgramWritesThroughAnotherUsersLink) {
  uid_t planter = 0;
  if (std::string why; !MakePlanter(home, planter, why)) GTEST_SKIP() << why;
  const std::string zintra = ZINTRA_EXE, cli = ZINTRA_CLI;
  const std::vector<std::string> bench = {zintra, "--headless", "--bench", "C=100n", "--fast"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const std::string link = (shared / "out").string();
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string script;
  } writers[] = {
      {"log", with(bench, {"--log", link, "--script", "-"}), "wait-for nF max 60\nquit\n"},
      {"log-replace", with(bench, {"--log", link, "--log-replace", "--script", "-"}), "quit\n"},
      {"sweep-save", with(bench, {"--script", "-"}),
       "wait-for nF max 60\nsweep 100 1000 3\nsweep-save " + link + "\nquit\n"},
      {"dump-mixer", with(bench, {"--dump-mixer", link, "--script", "-"}), "quit\n"},
      {"record", {cli, "record", "--device", "zb", "--seconds", "1", "-o", link}, ""},
      {"tone", {cli, "tone", "-o", link}, ""},
  };
  // The victim's own log, which an append through the link would continue.
  ASSERT_EQ(home.Run(with(bench, {"--log", Abs("victim"), "--script", "-"}),
                     "wait-for nF max 60\nquit\n", 120)
                .status,
            0);
  const std::string victim = home.Read("victim");
  ASSERT_EQ(victim.rfind("time,seconds,", 0), 0u) << victim;
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    fs::remove(link);
    const Result planted = AsPlanter(home, {"ln", "-s", Abs("victim"), link});
    ASSERT_EQ(planted.status, 0) << planted.err;
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, planter);

    const Result r = home.Run(w.argv, w.script, 120);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("belongs to another user (uid " + std::to_string(planter) + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(home.Read("victim"), victim);
    EXPECT_TRUE(fs::is_symlink(link)) << "the planted link stays as it was";
    for (const auto& e : fs::directory_iterator(shared)) {
      EXPECT_EQ(e.path(), fs::path(link)) << "nothing else is left in the shared folder";
    }
  }
}

TEST_F(WrittenFiles, AMixerStateFolderOfAnotherUserIsNeitherReadNorWritten) {
  uid_t planter = 0;
  if (std::string why; !MakePlanter(home, planter, why)) GTEST_SKIP() << why;
  // Their folder, holding a state in the right form that would unmute
  // everything at full volume, and the user's state folder a link to it.
  const fs::path theirs = shared / "theirs";
  ASSERT_EQ(AsPlanter(home, {"mkdir", theirs.string()}).status, 0);
  std::string crafted = "zintra mixer state 1\n";
  for (const char tag : {'d', 's'}) {
    for (int i = 0; i < 16; ++i) {
      crafted += std::string(1, tag) + " " + std::to_string(i) + " 1 0 65535 65535\n";
    }
  }
  home.Write("crafted", crafted);
  ASSERT_EQ(AsPlanter(home, {"cp", Abs("crafted"), (theirs / "mixer-zb.state").string()}).status,
            0);
  // The user's state folder in a place both may write, where they put a link.
  const fs::path state = shared / "state";
  fs::create_directory(state);
  ::chmod(state.c_str(), 0777);
  const fs::path folder = state / "zintra";
  ASSERT_EQ(AsPlanter(home, {"ln", "-s", theirs.string(), folder.string()}).status, 0);

  const std::string mixerBefore = home.Run({"amixer", "-D", "zb", "contents"}, "", 20).out;
  const Result r = home.Run({"env", "XDG_STATE_HOME=" + state.string(), ZINTRA_EXE, "--headless",
                             "--device", "zb", "--script", "-"},
                            "click R\nwait-for \"-----\" max 100\nquit\n", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("have been given back"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("mixer not prepared"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("belongs to another user"), std::string::npos) << r.err;
  EXPECT_EQ(home.Run({"amixer", "-D", "zb", "contents"}, "", 20).out, mixerBefore)
      << "the mixer as it was: nothing of theirs given back";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(theirs)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"mixer-zb.state"});
  EXPECT_EQ(home.Read("shared/theirs/mixer-zb.state"), crafted);
  EXPECT_TRUE(fs::is_symlink(folder));
}

// The table as sweep-save writes it: its header and one line per point.
bool IsWholeTable(const std::string& text, int points) {
  int lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return text.rfind("f_hz,", 0) == 0 && !text.empty() && text.back() == '\n' && lines == points + 1;
}

TEST_F(WrittenFiles, SweepSaveKilledAtAnyCallOnTheTableLeavesTheOldOneOrTheNew) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string table = Abs("table.csv");
  const std::string script =
      "wait-for nF max 60\nsweep 100 1000 3\nsweep-save " + table + "\nquit\n";
  const std::vector<std::string> meter = {ZINTRA_EXE, "--headless", "--bench", "C=100n",
                                          "--fast",   "--script",   "-"};
  // strace kills the program as it enters the first such call on the table
  // (or on the descriptor it opened on it): the creation, a write, the rename.
  for (const char* calls : {"openat,creat", "write,writev,pwrite64", "rename,renameat,renameat2"}) {
    SCOPED_TRACE(calls);
    home.Write("table.csv", "the old table\n");
    std::vector<std::string> argv = {
        "strace", "-f",        "-qq",
        "-o",     "/dev/null", "-P",
        table,    "-e",        std::string("inject=") + calls + ":signal=KILL:when=1"};
    argv.insert(argv.end(), meter.begin(), meter.end());
    home.Run(argv, script, 120);
    const std::string after = home.Read("table.csv");
    EXPECT_TRUE(after == "the old table\n" || IsWholeTable(after, 3)) << "[" << after << "]";
  }
  // The next save finds the temporaries of the killed ones and removes them.
  const Result r = home.Run(meter, script, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsWholeTable(home.Read("table.csv"), 3)) << home.Read("table.csv");
  for (const auto& e : fs::directory_iterator(home.Dir())) {
    // The parameters beside the table are no temporary: its points 100 and
    // 1000 Hz were measured clear of the mains, and they say so.
    if (e.path().filename() == "table.csv.params") continue;
    EXPECT_EQ(e.path().filename().string().find("table.csv."), std::string::npos) << e.path();
  }
  EXPECT_NE(home.Read("table.csv.params").find("\nmoved_hz = 100 to 89, 1000 to 989"),
            std::string::npos);
}

TEST_F(WrittenFiles, SweepSaveOnAFullDiskKeepsTheOldTableAndSaysWhy) {
  // A file-size limit makes the disk refuse the table half-way.
  home.Write("table.csv", "the old table\n");
  const Result r = home.Run(
      {"bash", "-c", "trap '' XFSZ; exec prlimit --fsize=300 -- \"$@\" >/dev/null", "limited",
       ZINTRA_EXE, "--headless", "--bench", "C=100n", "--fast", "--script", "-"},
      "wait-for nF max 60\nsweep 100 1000 3\nsweep-save table.csv\nquit\n", 120);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(std::string("sweep-save: cannot write table.csv: ") + std::strerror(EFBIG)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(home.Read("table.csv"), "the old table\n");
}

}  // namespace
