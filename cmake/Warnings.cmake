# Warnings for every target of the project. ZINTRA_WERROR turns them into errors:
# on in the development and sanitizer presets that CI builds, off by default and
# in the release preset, so that a packager's newer compiler and GCC's false
# alarms at -O3 (maybe-uninitialized, restrict, stringop-overflow) still build.
option(ZINTRA_WERROR "Treat warnings as errors" OFF)
add_library(zintra_warnings INTERFACE)
target_compile_options(zintra_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wcast-align
  -Wno-missing-field-initializers
  $<$<BOOL:${ZINTRA_WERROR}>:-Werror>)
