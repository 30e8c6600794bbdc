# Writes the bench's ALSA configuration at install time with the installed
# plugins' paths (run by cmake --install; the variables come from
# CMakeLists.txt): CMAKE_INSTALL_PREFIX is the prefix the files are used
# under, DESTDIR (or cpack's staging folder) where they are put now.
if(IS_ABSOLUTE "${zintra_conf_libdir}")
  set(plugin_dir "${zintra_conf_libdir}/alsa-lib")
else()
  set(plugin_dir "${CMAKE_INSTALL_PREFIX}/${zintra_conf_libdir}/alsa-lib")
endif()
if(IS_ABSOLUTE "${zintra_conf_datadir}")
  set(conf_dir "${zintra_conf_datadir}/alsa/alsa.conf.d")
else()
  set(conf_dir "${CMAKE_INSTALL_PREFIX}/${zintra_conf_datadir}/alsa/alsa.conf.d")
endif()
set(ZINTRA_PCM_PLUGIN "${plugin_dir}/libasound_module_pcm_zintrabench.so")
set(ZINTRA_CTL_PLUGIN "${plugin_dir}/libasound_module_ctl_zintrabench.so")
set(conf "${conf_dir}/50-zintrabench.conf")
message(STATUS "Installing: $ENV{DESTDIR}${conf}")
configure_file("${zintra_conf_template}" "$ENV{DESTDIR}${conf}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${conf}")

if(NOT zintra_conf_link STREQUAL "")
  # A relative link, so that it leads to the file in a chroot or an unpacked tree too.
  set(link "${zintra_conf_link}/50-zintrabench.conf")
  file(RELATIVE_PATH target "${zintra_conf_link}" "${conf}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${zintra_conf_link}")
  message(STATUS "Installing: $ENV{DESTDIR}${link} -> ${target}")
  file(CREATE_LINK "${target}" "$ENV{DESTDIR}${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${link}")
endif()
