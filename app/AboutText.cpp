/*
 * Reads the working directory anew at each call, so the path shown follows a change of directory.
 */
#include "app/AboutText.h"

#include <filesystem>
#include <system_error>

#include "app/CalibrationFile.h"
#include "engine/Texts.h"
#include "platform/Files.h"

namespace abouttext {

std::string Text(const std::string& build, const std::string& kept) {
  std::error_code unknown;
  const std::filesystem::path dir = std::filesystem::current_path(unknown);
  std::filesystem::path cal = calfile::Find(dir);
  // Without a file this is the path calfile::Write would create; if the directory is unknown as
  // well, only the file name remains.
  if (cal.empty()) cal = dir / calfile::kFileName;
  return std::string("Zintra ") + texts::kVersion +
         "\n\n"
         "licence: proprietary, see the package's copyright file\n"
         "build: " +
         build + "\ncalibration: " + platform::files::Utf8Of(cal.make_preferred()) + "\n(" + kept +
         ")";
}

}  // namespace abouttext
