# The Windows build's own pieces: no pkg-config libraries (Debian ships none
# for mingw), GoogleTest built from its sources with the cross compiler, and
# one ctest entry per test program, run under wine by the toolchain's emulator.

# Test programs that need Linux itself (ALSA, Qt, fork) stay out of this build;
# the Windows zintra-cli is compared byte for byte with the Linux one by scripts/windows.sh.
set(ZINTRA_WINDOWS_SKIPPED_TESTS alsa benchdevice qt tools install)

# The program's icon is a resource.
enable_language(RC)

macro(zintra_windows_gtest)
  set(ZINTRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZINTRA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()

  # A whole program per test: wine starts once per program, not once per case.
  function(gtest_discover_tests target)
    cmake_parse_arguments(arg "" "" "PROPERTIES" ${ARGN})
    add_test(NAME ${target} COMMAND ${target})
    if(arg_PROPERTIES)
      set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
    endif()
  endfunction()
endmacro()

# M_PI and friends: glibc has them with g++'s default _GNU_SOURCE, mingw on request.
add_compile_definitions(_USE_MATH_DEFINES)

# GCC 12's flow-based warnings misfire inside libstdc++'s inlined string and
# vector code at -O3 (the Linux presets build without optimisation or with a
# newer inliner budget); they stay visible here but do not stop the build.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
add_compile_options(-Wno-error=maybe-uninitialized -Wno-error=stringop-overflow)

# The programs' version resources and manifests (zintra_windows_resources).
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/Resources.cmake)
