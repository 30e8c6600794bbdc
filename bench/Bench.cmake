# The simulated sound card and the measuring circuit wired to it.
add_library(zintra_bench_card STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Circuit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeriodicCircuit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TonePlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToneDetect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VirtualBench.cpp)
# libsoxr where it is installed; the polyphase filter of our own on Windows.
if(WIN32)
  target_sources(zintra_bench_card PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PolyphaseResampler.cpp)
else()
  target_sources(zintra_bench_card PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SoxrResampler.cpp)
  target_link_libraries(zintra_bench_card PRIVATE PkgConfig::SOXR)
endif()
target_link_libraries(zintra_bench_card PUBLIC zintra_include)
target_link_libraries(zintra_bench_card PUBLIC zintra_platform PRIVATE zintra_warnings)
target_link_libraries(zintra_bench INTERFACE zintra_bench_card)
