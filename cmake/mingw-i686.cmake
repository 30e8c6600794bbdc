# Cross-compiles the 32-bit Windows programs with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZINTRA_MINGW_PREFIX i686-w64-mingw32)
find_program(ZINTRA_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
