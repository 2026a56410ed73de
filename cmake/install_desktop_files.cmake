# Runs at install time, when the installed program's full path is known (`cmake --install
# --prefix` may name another prefix than the configured one): writes the launcher and the
# autostart entry with that path. A system-wide install (prefix /usr, as the Debian package)
# puts the autostart entry into /etc/xdg/autostart; any other prefix ships it in the runtime
# folder, and the program copies it into the user's autostart folder on its first start.
# Expects QUORBELIN_DESKTOP_SOURCE (the templates) and QUORBELIN_DESKTOP_STAGE (a scratch folder).
set(program "${CMAKE_INSTALL_PREFIX}/bin/quorbelin")
# TryExec: a desktop skips the entries once the program is gone (the package's autostart entry
# is a configuration file, which `apt remove` leaves in place).
set(QUORBELIN_PROGRAM "${program}")
if(program MATCHES "[\"`$\\\\%]")
  message(FATAL_ERROR "A desktop entry cannot name the program at ${program}; choose another prefix")
endif()
if(program MATCHES "[ \t]")
  set(QUORBELIN_EXEC "\"${program}\"")
else()
  set(QUORBELIN_EXEC "${program}")
endif()
configure_file(${QUORBELIN_DESKTOP_SOURCE}/quorbelin.desktop.in
  ${QUORBELIN_DESKTOP_STAGE}/quorbelin.desktop @ONLY)
configure_file(${QUORBELIN_DESKTOP_SOURCE}/quorbelin-autostart.desktop.in
  ${QUORBELIN_DESKTOP_STAGE}/autostart/quorbelin.desktop @ONLY)
file(INSTALL ${QUORBELIN_DESKTOP_STAGE}/quorbelin.desktop
  DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  file(INSTALL ${QUORBELIN_DESKTOP_STAGE}/autostart/quorbelin.desktop DESTINATION /etc/xdg/autostart)
else()
  file(INSTALL ${QUORBELIN_DESKTOP_STAGE}/autostart/quorbelin.desktop
    DESTINATION "${CMAKE_INSTALL_PREFIX}/share/quorbelin" RENAME quorbelin-autostart.desktop)
endif()
