# Installing like a desktop application. The program and its resource folder stay together in
# ${QUILLORA_INSTALL_DIR} (src/ and tools/ install them there), because the program finds its pictures and converter
# programs beside itself. Here: the commands in bin/, the menu launcher, the desktop entry, the icons, the AppStream
# data, the Debian package (cpack -G DEB) and the tests of all of them.
include(GNUInstallDirs)

set(QUILLORA_APP_ID io.github.quillora.Quillora)
set(QUILLORA_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(QUILLORA_DIST_BUILD_DIR ${CMAKE_BINARY_DIR}/dist)
file(RELATIVE_PATH quillora_install_from_bin "/${CMAKE_INSTALL_BINDIR}" "/${QUILLORA_INSTALL_DIR}")

# bin/quillora and bin/quillora-cli are links into the install folder; through the link the program still sees
# its own folder as the resource folder.
set(quillora_commands quillora)
if(TARGET quillora-cli)
  list(APPEND quillora_commands quillora-cli)
endif()
file(MAKE_DIRECTORY ${QUILLORA_DIST_BUILD_DIR}/bin)
foreach(command ${quillora_commands})
  file(CREATE_LINK ${quillora_install_from_bin}/${command} ${QUILLORA_DIST_BUILD_DIR}/bin/${command} SYMBOLIC)
  install(FILES ${QUILLORA_DIST_BUILD_DIR}/bin/${command} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The menu starts the program through this launcher, in the user's data folder.
set(QUILLORA_PROGRAM_FROM_BIN ${quillora_install_from_bin}/quillora)
configure_file(${QUILLORA_DIST_DIR}/quillora-desktop.in ${QUILLORA_DIST_BUILD_DIR}/quillora-desktop @ONLY)
install(PROGRAMS ${QUILLORA_DIST_BUILD_DIR}/quillora-desktop DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${QUILLORA_DIST_DIR}/${QUILLORA_APP_ID}.metainfo.xml.in
  ${QUILLORA_DIST_BUILD_DIR}/${QUILLORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${QUILLORA_DIST_DIR}/${QUILLORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLORA_DIST_BUILD_DIR}/${QUILLORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${QUILLORA_DIST_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# ---- Debian package -------------------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillora)
set(CPACK_PACKAGE_VENDOR "The Quillora developers")
set(CPACK_PACKAGE_CONTACT "The Quillora developers <quillora@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search, download and read Chinese web novels")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillora asks thirty novel web sites at once for a book or author name, merges their answers into one paged
table, downloads whole books or their newest chapters as text or e-books (epub, azw3, mobi), and reads books
chapter by chapter with auto-scroll and read-aloud.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
# Run time: the speech engine's voices, Chinese fonts of the reading window's three kinds (Hei, Kai, Song/Ming) and
# Qt's Chinese translations are data, not linked libraries.
set(quillora_data_depends "espeak-ng-data, fonts-wqy-microhei | fonts-noto-cjk, fonts-arphic-ukai, \
fonts-arphic-uming | fonts-noto-cjk, qttranslations5-l10n")
find_program(QUILLORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUILLORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${quillora_data_depends}")
else()
  # The libraries the program links, by their Debian 12 package names.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5core5a (>= 5.15), libqt5gui5 (>= 5.15), libqt5widgets5 (>= 5.15), \
libxml2, libcurl4, libuchardet0, libzip4, libdeflate0, libsodium23, libespeak-ng1, libsqlite3-0, ${quillora_data_depends}")
endif()
# Opening a downloaded file or its folder goes through the desktop's default handler.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)

# ---- Tests ----------------------------------------------------------------------------------------------------
if(QUILLORA_BUILD_TESTS)
  set(install_tests ${CMAKE_SOURCE_DIR}/tests/install)
  # The installed tree in a temporary prefix: the program starts from a fresh folder and finds every shipped file,
  # also as a copy in bin/ and with a file taken away; the launcher puts the settings file in the data folder; the
  # installed client searches, downloads and converts against the sample sites.
  add_test(NAME InstalledProgramStarts COMMAND ${install_tests}/installed_program.sh start ${CMAKE_BINARY_DIR})
  add_test(NAME InstalledLauncherUsesDataFolder
    COMMAND ${install_tests}/installed_program.sh launcher ${CMAKE_BINARY_DIR})
  set_tests_properties(InstalledProgramStarts InstalledLauncherUsesDataFolder PROPERTIES TIMEOUT 180 LABELS install)
  if(TARGET quillora-cli AND TARGET sample_sites)
    add_test(NAME InstalledClientConvertsInTheDemo COMMAND ${install_tests}/installed_program.sh demo ${CMAKE_BINARY_DIR})
    set_tests_properties(InstalledClientConvertsInTheDemo PROPERTIES TIMEOUT 300 LABELS install)
  endif()
  add_test(NAME DesktopFilesValidate
    COMMAND ${install_tests}/validate_desktop_files.sh ${QUILLORA_DIST_DIR}/${QUILLORA_APP_ID}.desktop
      ${QUILLORA_DIST_BUILD_DIR}/${QUILLORA_APP_ID}.metainfo.xml)
  set_tests_properties(DesktopFilesValidate PROPERTIES TIMEOUT 60 LABELS install)
  # The package is made from a plain build only: a sanitizer build links its runtime libraries.
  if(QUILLORA_SANITIZE STREQUAL "" AND NOT QUILLORA_FUZZ)
    add_test(NAME DebianPackageBuild COMMAND ${install_tests}/debian_package.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(DebianPackageBuild PROPERTIES TIMEOUT 900 LABELS "install;package")
  endif()
  # The start-up check of shipped files runs in the tests of the resource folder and of start-up.
  foreach(resource_test Util_tests app_tests)
    if(TARGET ${resource_test})
      add_dependencies(${resource_test} kaf_cli kindlegen)
    endif()
  endforeach()
endif()
