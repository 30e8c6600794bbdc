# The sound card's mixer through alsa-lib's simple-mixer interface.
add_library(zintra_alsa_mixer STATIC ${CMAKE_CURRENT_LIST_DIR}/AlsaMixer.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/CardMixer.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/PcmProbe.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/BenchControl.cpp)
target_link_libraries(zintra_alsa_mixer PUBLIC zintra_include)
target_link_libraries(zintra_alsa_mixer PUBLIC zintra_platform PkgConfig::ALSA
                                        PRIVATE zintra_warnings)
target_link_libraries(zintra_alsa INTERFACE zintra_alsa_mixer)
