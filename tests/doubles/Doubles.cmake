# Devices for the tests and benchmarks, never part of the product: a sound
# player and a wave output device that record every call made to them, and a
# wave-input device driven step by step.
add_library(zintra_recording STATIC
  ${CMAKE_CURRENT_LIST_DIR}/RecordingPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingWaveOut.cpp)
target_link_libraries(zintra_recording PUBLIC zintra_include)
target_link_libraries(zintra_recording PUBLIC zintra_platform PRIVATE zintra_warnings)

add_library(zintra_scripted STATIC ${CMAKE_CURRENT_LIST_DIR}/ScriptedWaveIn.cpp)
target_link_libraries(zintra_scripted PUBLIC zintra_include)
target_link_libraries(zintra_scripted PUBLIC zintra_platform PRIVATE zintra_warnings)
