#include "app/CalibrationFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

#include "engine/NumberFormat.h"
#include "platform/Files.h"

namespace calfile {
namespace {

namespace fs = std::filesystem;

// A calibration file is tiny; anything past this is not one of its four lines.
constexpr std::size_t kMaxBytesRead = 64 * 1024;

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Splits on CR LF, LF or a lone CR, as a text-file reader of the platform does.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string ErrnoText(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// Opens a new file beside `target` that no one else has: O_EXCL with a random name.
int CreateTemporary(const fs::path& target, fs::path& temporary) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = target;
    temporary += ".tmp" + std::to_string(platform::files::ProcessId()) + "-" +
                 std::to_string(random() % 1000000);
    const int fd = platform::files::Create(temporary, /*exclusive=*/true);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The temporary files of writers that are gone: "<name>.tmp<pid>-<n>" beside
// `target`, regular files of this user whose process no longer runs (a writer
// killed between creating the file and renaming it).
void RemoveStaleTemporaries(const fs::path& target) {
  const std::string prefix = target.filename().string() + ".tmp";
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() ||
        !SameNameIgnoringCase(std::string_view(name).substr(0, prefix.size()), prefix)) {
      continue;
    }
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size()) continue;
    if (rest.find_first_not_of("0123456789-") != std::string::npos) continue;
    if (rest.find('-', dash + 1) != std::string::npos || dash > 9) continue;
    const long pid = std::stol(rest.substr(0, dash));
    if (pid <= 0 || pid == platform::files::ProcessId()) continue;
    if (platform::files::ProcessMayRun(pid)) continue;  // its writer may still be at work
    if (!platform::files::IsOwnRegularFile(it->path())) continue;
    platform::files::Remove(it->path());
  }
}

// The four values from a file's text; `where` (" of PATH", or nothing) goes
// into the error naming the first line that is missing or not a number.
bool ParseText(std::string_view text, Values& values, const std::string& where,
               std::string& error) {
  const std::vector<std::string> lines = SplitLines(text);
  std::size_t firstBad = values.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    double v = 0.0;
    if (i < lines.size() && numfmt::ParseLocaleDouble(lines[i], v)) {
      values[i] = v;
    } else {
      values[i] = 0.0;
      if (firstBad == values.size()) firstBad = i;
    }
  }
  if (firstBad < values.size()) {
    error = "line " + std::to_string(firstBad + 1) + where +
            (firstBad < lines.size() ? " is not a number" : " is missing");
    return false;
  }
  return true;
}

}  // namespace

fs::path Find(const fs::path& directory) {
  std::error_code ec;
  fs::path best;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!SameNameIgnoringCase(name, kFileName)) continue;
    std::error_code typeError;
    if (!fs::is_regular_file(it->path(), typeError)) continue;  // a folder is no file
    if (name == kFileName) return it->path();
    if (best.empty() || name < best.filename().string()) best = it->path();
  }
  return best;
}

std::string Format(const Values& values) {
  std::string text;
  for (double v : values) {
    text += numfmt::FormatGeneral15(v);
    text += "\r\n";
  }
  return text;
}

bool Read(const fs::path& directory, Values& values, std::string& error) {
  RemoveStaleTemporaries(directory / kFileName);
  const fs::path path = Find(directory);
  if (path.empty()) {
    error = "no calibration file " + std::string(kFileName) + " in " + directory.string();
    return false;
  }

  std::ifstream in(path, std::ios::binary);
  std::string text;
  bool ioError = !in.is_open();
  if (!ioError) {
    text.resize(kMaxBytesRead);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) ioError = true;
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (ioError) {
    error = ErrnoText("cannot read", path);
    values.fill(0.0);
    return false;
  }

  return ParseText(text, values, " of " + path.string(), error);
}

bool Parse(std::string_view text, Values& values, std::string& error) {
  return ParseText(text, values, "", error);
}

bool Write(const fs::path& directory, const Values& values, std::string& error) {
  fs::path target = Find(directory);
  if (target.empty()) target = directory / kFileName;

  // A link keeps pointing at the file it names: the new content goes there,
  // but only through a link of the user's own. A link that someone else put
  // into a shared folder would have us replace a file of their choosing.
  std::error_code ec;
  if (long owner = 0; platform::files::IsLink(target, owner)) {
    if (owner != platform::files::UserId()) {
      error = target.string() + " is a link that belongs to another user (uid " +
              std::to_string(owner) + "); not written through it";
      return false;
    }
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec) {
      error = target.string() + " is a link that cannot be followed: " + ec.message();
      return false;
    }
    target = resolved;
  }
  RemoveStaleTemporaries(target);

  const bool replacing = fs::exists(target, ec);

  fs::path temporary;
  const int fd = CreateTemporary(target, temporary);
  if (fd < 0) {
    error = ErrnoText("cannot create a file beside", target);
    return false;
  }
  const std::string text = Format(values);
  bool ok = platform::files::WriteAll(fd, text.data(), text.size());
  if (ok && replacing) ok = platform::files::CopyPermissions(fd, target);
  if (ok) ok = platform::files::Sync(fd);
  std::string reason = ok ? "" : std::strerror(errno);
  if (!platform::files::Close(fd) && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  // The library's rename replaces an existing file on every platform.
  if (ok) {
    fs::rename(temporary, target, ec);
    if (ec) {
      ok = false;
      reason = ec.message();
    }
  }
  if (!ok) {
    error = "cannot write " + target.string() + ": " + reason;
    platform::files::Remove(temporary);
    return false;
  }
  return true;
}

}  // namespace calfile
