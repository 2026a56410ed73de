# `cmake --install` and the Debian package (`cpack -G DEB`): the program, the dictionary tool
# (users pack their own shorthands with it), its runtime folder share/quorbelin (pictures,
# dictionary, shipped configuration), the launcher with its icons, and the autostart entry.
install(TARGETS quorbelin quorbelin-map RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/images DESTINATION share/quorbelin)
install(FILES ${QUORBELIN_RUN_DIR}/map-data/dictionary.map DESTINATION share/quorbelin/map-data)
install(FILES ${PROJECT_SOURCE_DIR}/quorbelin.conf DESTINATION share/quorbelin)
foreach(size 16 22 24 32 48 64)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/quorbelin-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME quorbelin.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/images/logo.png
  DESTINATION share/icons/hicolor/128x128/apps RENAME quorbelin.png)
install(CODE "set(QUORBELIN_DESKTOP_SOURCE \"${PROJECT_SOURCE_DIR}/data/desktop\")
set(QUORBELIN_DESKTOP_STAGE \"${CMAKE_BINARY_DIR}/desktop-files\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_desktop_files.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorbelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorbelin developers <developers@quorbelin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shorthand typing assistant for the X11 desktop")
set(CPACK_PACKAGE_DESCRIPTION "Quorbelin watches what you type in the applications you select \
and replaces shorthand from its dictionary with the full text.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries it links come from dpkg-shlibdeps; the programs it starts are declared here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install step then runs with the prefix /usr (staged through DESTDIR), so the launcher and
# the autostart entry name /usr/bin/quorbelin and the entry lands in /etc/xdg/autostart.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# The system autostart entry is a configuration file of the package: dpkg keeps a user's change.
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/xdg/autostart/quorbelin.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
include(CPack)
