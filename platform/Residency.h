#pragma once
// Giving back memory that only start-up needed. Starting a Qt program touches
// a great deal of library code and read-only data once (loading plugins and
// fonts, building the first windows), and the kernel maps pages around each
// touched one too; all of it stays resident although the measuring loop never
// comes back to most of it. Once the program has settled, those pages can be
// given back: they are read-only copies of files, so whatever is needed again
// is read back from the file when it is touched. POSIX builds only.

#include <cstdint>

namespace platform::residency {

// Asks the kernel to reclaim the resident pages of this process's private,
// read-only file mappings (code and constant data of the program and its
// libraries); pages other processes map too are left alone by the kernel.
// Nothing written by the program is touched. Works once per process: later
// calls do nothing and return 0. Returns the bytes of the mappings offered,
// or -1 when this system cannot do it (then nothing has changed).
int64_t ReleaseStartupPages();

}  // namespace platform::residency
