# The PCM side of the real sound card: capture (AlsaWaveIn), the sound player
# and its software output volume (AlsaSoundPlayer, AlsaWaveOut), and the
# backend object that owns them (AlsaBackend).
add_library(zintra_alsa_pcm STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AlsaBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlsaSoundPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlsaWaveIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlsaWaveOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PcmSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTexts.cpp)
target_link_libraries(zintra_alsa_pcm PUBLIC zintra_include)
target_link_libraries(zintra_alsa_pcm
  PUBLIC zintra_platform PkgConfig::ALSA
  PRIVATE PkgConfig::SOXR Threads::Threads zintra_warnings)
target_link_libraries(zintra_alsa INTERFACE zintra_alsa_pcm)
