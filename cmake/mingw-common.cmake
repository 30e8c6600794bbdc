# What the two Windows toolchains share; each names its processor and its
# ZINTRA_MINGW_PREFIX (and finds ZINTRA_WINE) before including this file.
# The -posix compilers: their thread model has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ZINTRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZINTRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZINTRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZINTRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic for doubles: the x87 unit's 80-bit intermediates would make
# the 32-bit build's readings differ from the other builds' in the last bits.
# The 64-bit build computes with SSE2 anyway; the flags are the same for both.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -ffp-contract=off")
# No DLLs to ship beside the programs: the C++ runtime and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and the test discovery run the programs under wine.
if(ZINTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZINTRA_WINE})
endif()
