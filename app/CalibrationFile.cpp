/*
 * Finds, reads and replaces a small text file of four numbers. Read and Parse both end in
 * ParseText, which splits the text into lines and converts one line per value; Write hands the
 * text from Format to the safe replacement. Read and Write each look the file up again through
 * Find, so no path is remembered between calls.
 */
#include "app/CalibrationFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "engine/NumberFormat.h"
#include "platform/Files.h"
#include "platform/SafeFile.h"
#include "platform/TextParts.h"

namespace calfile {
namespace {

namespace fs = std::filesystem;

// A calibration file is tiny; anything past this is not one of its four lines.
constexpr std::size_t kMaxBytesRead = 64 * 1024;

// Splits on CR LF, LF or a lone CR, as a text-file reader of the platform does.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  // An empty line keeps its place: "1\n\n2" gives "1", "" and "2", so a later value never moves up
  // to another's position. A line end closing the text adds no further line.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      // Takes CR LF as one end; otherwise each such pair would add an empty line and shift the
      // values after it.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string ErrnoText(const std::string& what, const fs::path& path) {
  return what + " " + platform::files::Utf8Of(path) + ": " + std::strerror(errno);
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
  // The error-code forms do not throw: a directory that cannot be listed ends the loop, and what
  // was found until then is returned.
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = platform::files::Utf8Of(it->path().filename());
    if (!text::EqualsNoCase(name, kFileName)) continue;
    // Kept apart from ec, since an entry whose type cannot be told should be skipped without
    // ending the search.
    std::error_code typeError;
    if (!fs::is_regular_file(it->path(), typeError)) continue;  // a folder is no file
    if (name == kFileName) return it->path();
    // Directory order is unspecified, so the smallest name is taken to get the same file each
    // time: "ZINTRA.CAL" comes before "zintra.cal".
    if (best.empty() || name < platform::files::Utf8Of(best.filename())) best = it->path();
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
  platform::safefile::RemoveStaleTemporaries(directory / kFileName);
  const fs::path path = Find(directory);
  if (path.empty()) {
    error = "no calibration file " + std::string(kFileName) + " in " +
            platform::files::Utf8Of(directory);
    return false;
  }

  std::ifstream in(path, std::ios::binary);
  std::string text;
  bool ioError = !in.is_open();
  if (!ioError) {
    text.resize(kMaxBytesRead);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the eof and fail bits but not bad, so it is no error
    // here; gcount then gives the length really read.
    if (in.bad()) ioError = true;
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (ioError) {
    error = ErrnoText("cannot read", path);
    values.fill(0.0);
    return false;
  }

  return ParseText(text, values, " of " + platform::files::Utf8Of(path), error);
}

bool Parse(std::string_view text, Values& values, std::string& error) {
  return ParseText(text, values, "", error);
}

bool Write(const fs::path& directory, const Values& values, std::string& error) {
  fs::path target = Find(directory);
  if (target.empty()) target = directory / kFileName;
  return platform::safefile::Replace(target, Format(values), {}, error);
}

}  // namespace calfile
