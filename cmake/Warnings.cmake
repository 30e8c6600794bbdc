# Warnings as errors for every target of the project.
add_library(zintra_warnings INTERFACE)
target_compile_options(zintra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
  -Wno-missing-field-initializers
  -Werror)
