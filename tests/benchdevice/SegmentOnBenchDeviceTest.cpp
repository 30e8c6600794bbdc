// The bench device's shared segment as somebody else may have left it: made
// by another user before the victim starts, or the user's own but damaged.
// The plugins refuse it with the reason and leave it as it is; a segment of
// the user's whose programs all died is set up anew.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BenchDeviceSupport.h"
#include "bench/alsa-plugin/SharedBench.h"

namespace {

using benchalsa::SharedState;
using benchtest::Home;
using benchtest::Result;

// The segment that the plugins of `home` use for its card `name`.
std::string SegmentName(const Home& home, const std::string& name) {
  std::string key = "t" + std::to_string(::getpid()) + home.Dir().filename().string() + "-" + name;
  for (char& c : key) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return "/zintrabench-" + std::to_string(::getuid()) + "-" + key;
}

// A bench as the plugins set one up, in use by this test's process.
std::vector<unsigned char> GoodImage() {
  std::vector<unsigned char> bytes(sizeof(SharedState), 0);
  auto& s = *reinterpret_cast<SharedState*>(bytes.data());
  s.magic = benchalsa::kMagic;
  s.version = benchalsa::kVersion;
  s.users = 1;
  s.pids[0] = ::getpid();
  s.rate = 44100;
  s.latencySeconds = 0.02;
  s.drivePeak = 0.9;
  s.speed = 1.0;
  s.elementCount = 2;
  benchalsa::CopyField(s.elements[0].name, sizeof s.elements[0].name, "Master Playback Volume");
  s.elements[0].count = 2;
  s.elements[0].max = 87;
  benchalsa::CopyField(s.elements[1].name, sizeof s.elements[1].name, "Capture Volume");
  s.elements[1].count = 2;
  s.elements[1].max = 63;
  benchalsa::CopyField(s.component, sizeof s.component, "C=20p");
  return bytes;
}

SharedState& As(std::vector<unsigned char>& bytes) {
  return *reinterpret_cast<SharedState*>(bytes.data());
}

// Writes a segment with `mode`, as the user `uid` (another user: in a child
// that becomes that user). Removed again when this goes.
class Segment {
 public:
  Segment(std::string name, const std::vector<unsigned char>& bytes, mode_t mode,
          uid_t uid = ::getuid())
      : name_(std::move(name)) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (uid != ::getuid() &&
          (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
        ::_exit(2);
      }
      const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) ::_exit(3);
      bool ok = fd >= 0 && ::fchmod(fd, mode) == 0;
      for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
      }
      ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    made_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    existed_ = WIFEXITED(status) && WEXITSTATUS(status) == 3;
  }
  // A segment that was there before (somebody's bench in use) is left alone.
  ~Segment() {
    if (!existed_) ::shm_unlink(name_.c_str());
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  bool Made() const { return made_; }
  std::string Path() const { return "/dev/shm" + name_; }
  std::vector<unsigned char> Bytes() const {
    std::vector<unsigned char> bytes;
    const int fd = ::shm_open(name_.c_str(), O_RDONLY, 0);
    if (fd < 0) return bytes;
    unsigned char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
  }

 private:
  std::string name_;
  bool made_ = false;
  bool existed_ = false;
};

// What the bench's own control says on the card, and what the meter does.
Result ReadComponent(const Home& home) {
  return home.Run({"amixer", "-D", "zb", "cget", "name=Bench Component Text"}, "", 30);
}
Result Meter(const Home& home) {
  home.Write("quit.zs", "click R\nquit\n");
  return home.Run({ZINTRA_EXE, "--headless", "--device", "zb", "--script", "quit.zs"}, "", 60);
}

Home BenchHome() {
  return Home(benchtest::BenchDevice("zb", "typical", "R=4.7k"));
}

struct Damage {
  const char* name;
  void (*apply)(std::vector<unsigned char>& bytes);
  mode_t mode;
  const char* reason;
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

const Damage kDamages[] = {
    {"ElementCount", [](std::vector<unsigned char>& b) { As(b).elementCount = 1000; }, 0600,
     "elementCount 1000 is above 16"},
    {"GarbageWithTheMagic",
     [](std::vector<unsigned char>& b) {
       std::mt19937 random(28);
       for (auto& byte : b) byte = static_cast<unsigned char>(random());
       As(b).magic = benchalsa::kMagic;
       As(b).version = benchalsa::kVersion;
     },
     0600, "is not a bench that can be used: users "},
    {"AnotherVersion", [](std::vector<unsigned char>& b) { As(b).version = 1; }, 0600,
     "it is a bench of version 1"},
    {"NotABench", [](std::vector<unsigned char>& b) { b.resize(100); }, 0600, "it has 100 bytes"},
    {"OpenToOthers", [](std::vector<unsigned char>&) {}, 0644,
     "has mode 0644, not 0600: others could change the bench"},
};

class DamagedSegment : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSegment, IsRefusedWithItsReasonAndLeftAsItIs) {
  const Home home = BenchHome();
  std::vector<unsigned char> bytes = GoodImage();
  GetParam().apply(bytes);
  const Segment segment(SegmentName(home, "zb"), bytes, GetParam().mode);
  ASSERT_TRUE(segment.Made());

  const Result amixer = ReadComponent(home);
  EXPECT_GT(amixer.status, 0);
  EXPECT_LT(amixer.status, 128) << "no crash";
  EXPECT_NE(amixer.err.find(segment.Path()), std::string::npos) << amixer.err;
  EXPECT_NE(amixer.err.find(GetParam().reason), std::string::npos) << amixer.err;
  const Result meter = Meter(home);
  EXPECT_GT(meter.status, 0) << meter.out;
  EXPECT_LT(meter.status, 128) << "no crash\n" << meter.err;
  EXPECT_TRUE(segment.Bytes() == bytes) << "a refused segment is not written";
}

INSTANTIATE_TEST_SUITE_P(Segments, DamagedSegment, ::testing::ValuesIn(kDamages),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(UsersSegment, WhoseProgramsAllDiedIsSetUpAnew) {
  const Home home = BenchHome();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  std::vector<unsigned char> bytes = GoodImage();
  As(bytes).pids[0] = gone;
  const Segment segment(SegmentName(home, "zb"), bytes, 0600);
  ASSERT_TRUE(segment.Made());

  const Result amixer = ReadComponent(home);
  EXPECT_EQ(amixer.status, 0) << amixer.err;
  // "R=4.7k", the configured part.
  EXPECT_NE(amixer.out.find("values=0x52,0x3d,0x34,0x2e,0x37,0x6b,0x00"), std::string::npos)
      << amixer.out;
}

// A device without a card field is the user's default bench: its segment is
// named after the user alone, and checked as every other.
TEST(UsersSegment, OfTheDefaultBenchIsNamedAfterTheUserAndChecked) {
  const Home home("");  // its asoundrc defines zintrabench, which has no card field
  const Segment segment("/zintrabench-" + std::to_string(::getuid()), GoodImage(), 0644);
  if (!segment.Made()) GTEST_SKIP() << "the user's default bench is in use";
  const Result amixer =
      home.Run({"amixer", "-D", "zintrabench", "cget", "name=Bench Component Text"}, "", 30);
  EXPECT_GT(amixer.status, 0);
  EXPECT_NE(amixer.err.find(segment.Path() + " has mode 0644, not 0600"), std::string::npos)
      << amixer.err;
}

// A user that is not this one, made for the test (root only, as in CI).
uid_t OtherUser() {
  const char* name = "zintra-bench-other";
  if (::getuid() != 0) return 0;
  if (::getpwnam(name) == nullptr) {
    const std::string add =
        std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + name;
    if (std::system(add.c_str()) != 0) return 0;
  }
  const passwd* entry = ::getpwnam(name);
  return entry != nullptr ? entry->pw_uid : 0;
}

TEST(AnotherUsersSegment, IsRefusedNamingItsOwnerAndNothingInItChanges) {
  const uid_t other = OtherUser();
  if (other == 0) GTEST_SKIP() << "a second user is needed: run as root to have one made";
  const Home home = BenchHome();
  // Set up as a stale bench would be, in reach of everybody.
  std::vector<unsigned char> bytes = GoodImage();
  As(bytes).users = 0;
  const Segment segment(SegmentName(home, "zb"), bytes, 0666, other);
  ASSERT_TRUE(segment.Made());

  const Result amixer = ReadComponent(home);
  EXPECT_GT(amixer.status, 0);
  EXPECT_LT(amixer.status, 128) << "no crash";
  const std::string owner = "belongs to user zintra-bench-other (uid " + std::to_string(other) +
                            "), not to you: the bench is not used";
  EXPECT_NE(amixer.err.find(segment.Path() + " " + owner), std::string::npos) << amixer.err;
  const Result meter = Meter(home);
  EXPECT_GT(meter.status, 0) << meter.out;
  EXPECT_LT(meter.status, 128) << "no crash\n" << meter.err;
  EXPECT_TRUE(segment.Bytes() == bytes) << "the other user's segment is not written";
}

}  // namespace
