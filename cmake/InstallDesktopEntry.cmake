# Runs at install time (see Install.cmake): writes the launcher entry for the
# prefix being installed to and installs it.

function(_qiro_absolute out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

_qiro_absolute(_bindir "${QIRO_INSTALL_BINDIR}")
_qiro_absolute(_appdir "${QIRO_INSTALL_APPLICATIONS_DIR}")

# The Exec quoting rules: the argument in double quotes with '"', '`', '$'
# and '\' escaped by a backslash, '%' doubled (it starts a field code); then
# the string escapes of the file format, which double every backslash.
set(_exec "${_bindir}/Qiro")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\"" "\\\"" _exec "${_exec}")
string(REPLACE "`" "\\`" _exec "${_exec}")
string(REPLACE "$" "\\$" _exec "${_exec}")
string(REPLACE "%" "%%" _exec "${_exec}")
set(_exec "\"${_exec}\"")
string(REPLACE "\\" "\\\\" _exec "${_exec}")
string(REPLACE "\n" "\\n" _exec "${_exec}")
set(QIRO_EXEC "${_exec}")

# One work folder per prefix: installs to two prefixes at once do not write
# each other's entry.
string(MD5 _key "${CMAKE_INSTALL_PREFIX}")
set(_entry "${QIRO_DESKTOP_WORK_DIR}/${_key}/qiro.desktop")
configure_file("${QIRO_DESKTOP_TEMPLATE}" "${_entry}" @ONLY)
file(INSTALL DESTINATION "${_appdir}" TYPE FILE FILES "${_entry}")
