# The virtual bench's mixer: the lines of a typical card and their effect on the output signal.
add_library(zintra_bench_mixer STATIC ${CMAKE_CURRENT_LIST_DIR}/BenchMixer.cpp)
target_link_libraries(zintra_bench_mixer PUBLIC zintra_include)
target_link_libraries(zintra_bench_mixer PUBLIC zintra_platform PRIVATE zintra_warnings)
target_link_libraries(zintra_bench INTERFACE zintra_bench_mixer)
