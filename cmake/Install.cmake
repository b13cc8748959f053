# What `cmake --install` puts under the prefix: the program, its launcher
# entry and its icon in the hicolor theme. Nothing else: the libraries are
# static and linked in, the resources compiled in.
include(GNUInstallDirs)

install(TARGETS Qiro RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

set(_desktop "${CMAKE_SOURCE_DIR}/resources/desktop")
foreach(_size 16 22 24 32 48 64 128 256)
  install(FILES "${_desktop}/hicolor/${_size}x${_size}/apps/qiro.png"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()

# The entry's Exec names the installed program by its full path, so the
# launcher starts it also where the prefix's bin folder is not on PATH. The
# prefix is known only at install time (`--prefix`), so the entry is written
# then.
install(CODE "
set(QIRO_DESKTOP_TEMPLATE \"${_desktop}/qiro.desktop.in\")
set(QIRO_DESKTOP_WORK_DIR \"${CMAKE_BINARY_DIR}/desktop-entry\")
set(QIRO_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(QIRO_INSTALL_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATAROOTDIR}/applications\")
")
install(SCRIPT "${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake")
