#pragma once
// What the programs need large libraries for (the sweep chart: Qt Charts,
// Svg, OpenGL) lives in modules of their own, loaded the first time it is
// used: a run that never needs it maps neither the module nor its
// libraries. A module lies beside its program in the build tree and in the
// program's module folder (lib/zintra) where it is installed. POSIX only: the
// Windows build has no such modules.

#include <string>

namespace platform {

// The address of the function `entry` in the module file `fileName` (say
// "zintra-sweep.so"), looked for beside the running program, then in the
// installed module folder. Null with the reason when the module is in neither
// place, cannot be loaded or lacks the entry. A module stays loaded until the
// process ends.
void* ModuleEntry(const std::string& fileName, const char* entry, std::string& error);

}  // namespace platform
