# Warnings for every target of the project. ZINTRA_WERROR turns them into errors:
# on in the development and CI presets, off by default so that a packager's newer
# compiler with new warnings still builds the release.
option(ZINTRA_WERROR "Treat warnings as errors" OFF)
add_library(zintra_warnings INTERFACE)
target_compile_options(zintra_warnings INTERFACE
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wcast-align
  -Wno-missing-field-initializers
  $<$<BOOL:${ZINTRA_WERROR}>:-Werror>)
