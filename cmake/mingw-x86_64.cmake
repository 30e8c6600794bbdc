# Cross-compiles the 64-bit Windows programs with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZINTRA_MINGW_PREFIX x86_64-w64-mingw32)
# wine's 64-bit loader runs the tests (Debian keeps it out of PATH; its "wine"
# starts the 32-bit one).
find_program(ZINTRA_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
