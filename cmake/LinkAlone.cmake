# A library links alone: a small program of the library's every object and
# only what the library itself links (the layers below it). An object of it
# that calls up into a layer above, which no include shows, leaves that
# symbol undefined, and the build fails. Built with the rest (not run).
function(qiro_link_alone lib)
  set(_exe "${lib}_links_alone")
  set(_main "${CMAKE_CURRENT_BINARY_DIR}/${_exe}.cpp")
  file(CONFIGURE OUTPUT "${_main}"
       CONTENT "// ${lib} whole, with only what it links.\nint main() { return 0; }\n" @ONLY)
  add_executable(${_exe} "${_main}")
  set_target_properties(${_exe} PROPERTIES AUTOMOC OFF)
  # Every object of the archive, whether a program would pull it or not; the
  # library again after it for what it links.
  target_link_libraries(${_exe} PRIVATE -Wl,--whole-archive $<TARGET_FILE:${lib}>
                        -Wl,--no-whole-archive ${lib})
  qiro_slim_program(${_exe})
endfunction()
