#pragma once
// The About box's text, the same in the Linux and the Windows window: the
// version, the licence, the build and where the calibration is kept.

#include <string>

namespace abouttext {

// `build` names the compiler and the toolkit, `kept` says where the folder
// of the calibration is; the calibration file's full path is the one the run
// reads (the folder the run works in).
std::string Text(const std::string& build, const std::string& kept);

}  // namespace abouttext
