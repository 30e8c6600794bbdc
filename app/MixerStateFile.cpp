/*
 * Stores a mixer's saved lines in a small text file and reads them back for a later run. PathFor
 * picks the file, Write stamps it with this process and replaces it, and Read hands out the
 * records only after the folder, the file and each line have passed their checks. RunsElsewhere
 * takes an owner such as Read found and tells whether that run is still alive. No state is kept
 * between calls; Write and Read report failure as false with the reason in error.
 */
#include "app/MixerStateFile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "platform/SafeFile.h"

namespace mixerstate {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFirstLine = "zintra mixer state 2";
constexpr const char* kFirstVersionLine = "zintra mixer state 1";

// Puts '_' for each character outside ASCII letters, digits, '-', '_' and '.', so a slash in a
// mixer name cannot add a folder to the path: "hw:0" gives "hw_0", and an empty name gives
// "default".
std::string Safe(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    out.push_back(plain ? c : '_');
  }
  return out.empty() ? std::string("default") : out;
}

}  // namespace

fs::path PathFor(const std::string& mixerName) {
  fs::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = fs::path(home) / ".local" / "state";
  } else {
    // Callers must expect an empty path: a relative or empty variable counts as unset, so without
    // an absolute XDG_STATE_HOME or HOME there is no place for the file.
    return {};
  }
  return base / "zintra" / ("mixer-" + Safe(mixerName) + ".state");
}

Owner ThisRun() {
  const long pid = platform::files::ProcessId();
  return Owner{pid, platform::files::ProcessStartTime(pid)};
}

bool RunsElsewhere(const Owner& owner) {
  // Where start times cannot be told, nobody is taken for a running owner.
  if (owner.pid <= 0 || owner.start == 0 || owner.pid == platform::files::ProcessId()) {
    return false;
  }
  // A reused process number fails here: owner 4711 with start 900 does not match a new process
  // 4711 with start 1200.
  return platform::files::ProcessStartTime(owner.pid) == owner.start;
}

bool Write(const fs::path& path, const Lines& destinations, const Lines& sources,
           std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  if (std::string why; !platform::safefile::IsOwnFolder(path.parent_path(), why)) {
    error = "cannot write " + path.string() + ": " + why;
    return false;
  }
  std::ostringstream text;
  const Owner self = ThisRun();
  text << kFirstLine << "\n"
       << "owner " << self.pid << ' ' << self.start << "\n";
  // Absent lines are written too, so the file holds 2 x 16 = 32 records, the number Read insists
  // on.
  for (const auto& [tag, lines] : {std::pair{'d', &destinations}, std::pair{'s', &sources}}) {
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const SavedLine& l = (*lines)[i];
      text << tag << ' ' << i << ' ' << (l.Present ? 1 : 0) << ' ' << (l.Muted ? 1 : 0) << ' '
           << l.VolumeLeft << ' ' << l.VolumeRight << "\n";
    }
  }
  platform::safefile::Options options;
  options.ownerOnly = true;
  options.cannotCreate = "cannot write";
  return platform::safefile::Replace(path, text.str(), options, error);
}

bool Read(const fs::path& path, Lines& destinations, Lines& sources, std::string& error,
          Owner* owner) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path.parent_path(), ec))) {
    error = "no mixer state " + path.string();
    return false;
  }
  // Only what the user's own folder and file hold is the user's mixer.
  fs::path target;
  std::string why;
  if (!platform::safefile::IsOwnFolder(path.parent_path(), why) ||
      !platform::safefile::ResolveTarget(path, target, why)) {
    error = "mixer state not used: " + why;
    return false;
  }
  // From here on the resolved target is used, so the checks and the open name the same file.
  // Leftover temporaries go even when there turns out to be no state file.
  platform::safefile::RemoveStaleTemporaries(target);
  if (!fs::exists(fs::symlink_status(target, ec))) {
    error = "no mixer state " + path.string();
    return false;
  }
  if (!platform::files::IsOwnRegularFile(target)) {
    error = "mixer state not used: " + target.string() + " is no file of this user's";
    return false;
  }
  std::ifstream in(target);
  if (!in.is_open()) {
    error = "no mixer state " + path.string();
    return false;
  }
  std::string first;
  if (!std::getline(in, first) || (first != kFirstLine && first != kFirstVersionLine)) {
    error = path.string() + " is not a mixer state written by this program";
    return false;
  }
  Owner writer;
  if (first == kFirstLine) {
    std::string line, word;
    std::istringstream fields;
    if (std::getline(in, line)) fields.str(line);
    if (!(fields >> word >> writer.pid >> writer.start) || word != "owner" || writer.pid <= 0) {
      error = path.string() + " has a bad owner line: " + line;
      return false;
    }
  }
  // Records collect in local arrays first, so a failed read leaves the caller's destinations,
  // sources and owner untouched.
  Lines d{}, s{};
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    char tag = 0;
    unsigned index = 0, present = 0, muted = 0, left = 0, right = 0;
    if (!(fields >> tag >> index >> present >> muted >> left >> right) ||
        (tag != 'd' && tag != 's') || index >= 16 || present > 1 || muted > 1 || left > 65535 ||
        right > 65535) {
      error = path.string() + " has a bad line: " + line;
      return false;
    }
    // The checks above keep index inside the 16 entries and the volumes inside uint16_t. The line
    // "d 3 1 0 65535 0" makes d[3] present and not muted, with left 65535 and right 0.
    SavedLine& l = (tag == 'd' ? d : s)[index];
    l.Present = present == 1;
    l.Muted = muted == 1;
    l.VolumeLeft = static_cast<uint16_t>(left);
    l.VolumeRight = static_cast<uint16_t>(right);
    ++seen;
  }
  if (seen != 32) {
    error = path.string() + " is incomplete";
    return false;
  }
  destinations = d;
  sources = s;
  if (owner != nullptr) *owner = writer;
  return true;
}

void Remove(const fs::path& path) {
  std::string ignored;  // a file that cannot go is given back again at the next start
  platform::safefile::RemoveFile(path, ignored);
}

}  // namespace mixerstate
