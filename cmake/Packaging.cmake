# Install rules and the Debian package: `cpack -G DEB` in a build folder (or
# scripts/package) makes oravine_<version>_<arch>.deb with the program, its
# skins, icon, desktop entry, AppStream metainfo and systemd user unit.
include(GNUInstallDirs)

set(ORAVINE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
# Debian keeps a package's documents under its package name.
set(ORAVINE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/oravine)

# AppStream's release list is kept by hand; it must name the version we build.
file(READ ${ORAVINE_PACKAGING_DIR}/org.oravine.Oravine.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" _ "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/org.oravine.Oravine.metainfo.xml: the first <release> is "
    "\"${CMAKE_MATCH_1}\", the project is ${PROJECT_VERSION}; add a <release> for it.")
endif()

install(TARGETS oravine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for these at ../share/oravine/skins from its own folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/skins/ DESTINATION ${CMAKE_INSTALL_DATADIR}/oravine/skins)
install(FILES ${ORAVINE_PACKAGING_DIR}/oravine.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ORAVINE_PACKAGING_DIR}/org.oravine.Oravine.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORAVINE_PACKAGING_DIR}/org.oravine.Oravine.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# lib/systemd/user below the prefix, not the multiarch libdir: systemd reads
# /usr/lib/systemd/user.
install(FILES ${ORAVINE_PACKAGING_DIR}/oravine.service DESTINATION lib/systemd/user)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ORAVINE_INSTALL_DOCDIR})
# Debian keeps manual pages compressed.
set(ORAVINE_MAN_PAGE ${CMAKE_BINARY_DIR}/packaging/oravine.1.gz)
add_custom_command(OUTPUT ${ORAVINE_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${ORAVINE_PACKAGING_DIR}/oravine.1 > ${ORAVINE_MAN_PAGE}
  DEPENDS ${ORAVINE_PACKAGING_DIR}/oravine.1
  VERBATIM)
add_custom_target(oravine_man_page ALL DEPENDS ${ORAVINE_MAN_PAGE})
install(FILES ${ORAVINE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME oravine)
set(CPACK_PACKAGE_VENDOR Oravine)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publishes what a radio station is playing")
# dpkg shows the description's lines as they are: keep them short.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Oravine watches the playout log of a radio station and, at each change,"
  "renders a playlist (text lines or an HTML page) and publishes it: by FTP,"
  "as a Shoutcast title update and as one row per song in MySQL/MariaDB."
  "It runs with a window or, as a systemd user service, without one.")
set(CPACK_PACKAGE_CONTACT "Oravine developers <dev@oravine.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries the binary links come from dpkg-shlibdeps; the Qt
# plug-ins it loads at run time (the database drivers, the SVG icon engine)
# are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-mysql, libqt6sql6-sqlite, libqt6svg6")
include(CPack)
