# Cross-compiles the 64-bit Windows programs with Debian's mingw-w64.
# The -posix compilers: their thread model has std::thread and std::mutex.
# Doubles are computed with SSE2 in every x86_64 build; the flags are the
# 32-bit build's, so both say the same.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZINTRA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZINTRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZINTRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZINTRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZINTRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
# No DLLs to ship beside the programs: the C++ runtime and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and the test discovery run the programs under wine's 64-bit loader
# (Debian keeps it out of PATH; its "wine" starts the 32-bit one).
find_program(ZINTRA_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(ZINTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZINTRA_WINE})
endif()
