# Cross-compiles the 32-bit Windows programs with Debian's mingw-w64.
# The -posix compilers: their thread model has std::thread and std::mutex.
# SSE2 arithmetic for doubles: the x87 unit's 80-bit intermediates would make
# readings differ from the other builds' in the last bits.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZINTRA_MINGW_PREFIX i686-w64-mingw32)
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

# ctest and the test discovery run the programs under wine.
find_program(ZINTRA_WINE wine)
if(ZINTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZINTRA_WINE})
endif()
