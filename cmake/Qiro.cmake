# Helpers that keep each layer's CMakeLists to one call: every .cpp/.h in the
# layer's folder (and its sub-folders) belongs to the layer's library.

# With clang, each library and each folder of tests parses the toolkit's and
# the standard library's headers once, into a precompiled header, instead of
# once in every file: the build takes about a third less. (GCC's precompiled
# headers load slower here than the headers parse, so GCC builds go without.)
option(QIRO_PCH "Precompiled toolkit headers in clang builds" ON)
set(QIRO_USE_PCH OFF)
if(QIRO_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QIRO_USE_PCH ON)
  # Without the time stamps of its inputs a header comes out byte for byte
  # the same from the same headers, so ccache finds the files compiled with
  # it again after a fresh checkout (Ninja still rebuilds it when a header
  # it holds changes).
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# The sanitizer build of CI compiles the program's own libraries without
# one, so a source that uses a class it does not include fails there as it
# would with GCC (the tests keep theirs: they are most of the build).
option(QIRO_LIBRARY_PCH "Precompiled headers for the program's libraries too" ON)

# Marks a target for a precompiled header.
function(qiro_precompile target)
  if(QIRO_USE_PCH)
    set_property(GLOBAL APPEND PROPERTY QIRO_PCH_TARGETS ${target})
  endif()
endfunction()

# The toolkit modules a target reaches through its links, and the compile
# definitions and options it gets from itself and the libraries it links.
function(_qiro_compile_traits target modules_out flags_out)
  set(_todo ${target})
  set(_seen)
  set(_mods)
  set(_flags)
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    if(_t MATCHES "^Qt5::(.+)$")
      list(APPEND _mods ${CMAKE_MATCH_1})
      continue()
    endif()
    if(NOT TARGET ${_t})
      continue()
    endif()
    set(_props INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
    if(_t STREQUAL target)
      list(APPEND _props COMPILE_DEFINITIONS COMPILE_OPTIONS)
    endif()
    foreach(_p ${_props})
      get_target_property(_v ${_t} ${_p})
      if(_v)
        list(APPEND _flags ${_v})
      endif()
    endforeach()
    get_target_property(_imported ${_t} IMPORTED)
    if(_imported)
      get_target_property(_libs ${_t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(_libs ${_t} LINK_LIBRARIES)
    endif()
    if(_libs)
      list(APPEND _todo ${_libs})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES _mods)
  list(SORT _mods)
  list(SORT _flags)
  set(${modules_out} ${_mods} PARENT_SCOPE)
  set(${flags_out} ${_flags} PARENT_SCOPE)
endfunction()

# Called once every target exists. Targets compiled alike share one header,
# made by the first of them; it holds the modules they link (a module's
# header brings those it stands on).
function(qiro_apply_precompiled_headers)
  get_property(_targets GLOBAL PROPERTY QIRO_PCH_TARGETS)
  set(_keys)
  foreach(_target ${_targets})
    _qiro_compile_traits(${_target} _mods _flags)
    string(MD5 _key "${_mods}|${_flags}")
    set(_key_${_target} ${_key})
    if(NOT _key IN_LIST _keys)
      list(APPEND _keys ${_key})
      set(_mods_${_key} ${_mods})
      set(_files_${_key} 0)
    endif()
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _n)
    math(EXPR _files_${_key} "${_files_${_key}} + ${_n}")
  endforeach()
  foreach(_target ${_targets})
    set(_key ${_key_${_target}})
    # A header for one or two files costs more than it saves.
    if(_files_${_key} LESS 3)
      continue()
    endif()
    if(_owner_${_key})
      target_precompile_headers(${_target} REUSE_FROM ${_owner_${_key}})
      continue()
    endif()
    set(_owner_${_key} ${_target})
    set(_mods ${_mods_${_key}})
    set(_headers)
    if("Widgets" IN_LIST _mods)
      list(APPEND _headers <QtWidgets>)
    elseif("Gui" IN_LIST _mods)
      list(APPEND _headers <QtGui>)
    else()
      list(APPEND _headers <QtCore>)
    endif()
    foreach(_m Network Sql Xml)
      if(_m IN_LIST _mods)
        list(APPEND _headers <Qt${_m}>)
      endif()
    endforeach()
    if("Test" IN_LIST _mods)
      list(APPEND _headers <QTest> <QSignalSpy>)
    endif()
    target_precompile_headers(${_target} PRIVATE ${_headers}
      <algorithm> <functional> <map> <memory> <mutex> <set> <string> <unordered_map> <vector>)
  endforeach()
endfunction()

# LINKED names sources of the folder that are not archived but linked whole
# into every program that links the library: definitions that take the
# place of a shared library's, which a program would otherwise never pull
# from an archive.
function(qiro_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LINKED" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  # A folder inside with a CMakeLists.txt of its own is a library of its own.
  file(GLOB_RECURSE _own_lists CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(_list ${_own_lists})
    get_filename_component(_inner "${_list}" DIRECTORY)
    string(LENGTH "${_inner}/" _inner_length)
    foreach(_file ${_src})
      string(SUBSTRING "${_file}" 0 ${_inner_length} _start)
      if(_start STREQUAL "${_inner}/")
        list(REMOVE_ITEM _src "${_file}")
      endif()
    endforeach()
  endforeach()
  if(ARG_LINKED)
    list(TRANSFORM ARG_LINKED PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    list(REMOVE_ITEM _src ${ARG_LINKED})
  endif()
  set(_stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
  if(NOT _src)
    file(CONFIGURE OUTPUT "${_stub}" CONTENT "// layer without sources yet\n" @ONLY)
    set(_src "${_stub}")
  else()
    # The stub of the time the layer had no files goes: automoc depended on
    # it alone, and a missing dependency makes it scan the new files.
    file(REMOVE "${_stub}")
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_LINKED)
    add_library(${name}_linked OBJECT ${ARG_LINKED})
    target_include_directories(${name}_linked PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_linked PRIVATE ${ARG_DEPS})
    target_link_libraries(${name} INTERFACE $<TARGET_OBJECTS:${name}_linked>)
  endif()
  if(QIRO_LIBRARY_PCH)
    qiro_precompile(${name})
  endif()
endfunction()

# A program of the library and what it links, nothing above: every object of
# the library is linked whole, so a call up to a library it does not link (a
# loop the include check cannot see, a declaration whose definition lives
# above) fails the build with an undefined reference. The program is built
# with the rest, never run. Its target is <library>_alone.
function(qiro_link_alone lib)
  set(_main "${CMAKE_CURRENT_BINARY_DIR}/${lib}_alone.cpp")
  file(CONFIGURE OUTPUT "${_main}" CONTENT "int main() { return 0; }\n" @ONLY)
  add_executable(${lib}_alone "${_main}")
  set_target_properties(${lib}_alone PROPERTIES AUTOMOC OFF)
  target_link_libraries(${lib}_alone PRIVATE -Wl,--whole-archive ${lib} -Wl,--no-whole-archive)
  qiro_slim_program(${lib}_alone)
endfunction()

# Test, demo and benchmark programs link every layer statically; with the
# libraries' full debug information each would be about 100 MB, and the two
# build folders of CI would not fit on a small disk. Their debug sections are
# left out in the optimised builds (symbols stay, so profiles and QtTest's
# file:line reports are unchanged). The sanitizer build keeps its line
# tables: its reports need them, and they are small.
function(qiro_slim_program target)
  if(NOT QIRO_SANITIZE AND NOT QIRO_BUILD_FUZZ)
    target_link_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Wl,--strip-debug>)
  endif()
endfunction()

# Executables get the compiled-in resources linked as objects, so their static
# registration is never dropped by the linker.
function(qiro_link_resources target)
  target_link_libraries(${target} PRIVATE qiro_resources)
endfunction()

# One QtTest executable per tests/<area>/tst_<name>.cpp, registered with CTest,
# run offscreen with a private data root.
function(qiro_test_folder area)
  cmake_parse_arguments(ARG "" "TIMEOUT;DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(QIRO_SANITIZE)
    # The sanitizer build runs unoptimised with checked memory, two tests a
    # core: the window tests take up to ten times longer there, and more on
    # a machine busy with other work.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 5")
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS "${ARG_DIR}/tst_*.cpp")
  file(GLOB _helpers CONFIGURE_DEPENDS "${ARG_DIR}/helper_*.cpp" "${ARG_DIR}/*.h")
  # moc runs here by hand, not through AUTOMOC: automoc cost each of the 200
  # programs a scan of every helper header, an empty generated file compiled
  # with the precompiled header, and two more processes, together about a
  # fifth of a clean build. The test's own classes are in its .cpp, which
  # includes "tst_<name>.moc"; a helper that declares Q_OBJECT gets its own
  # moc unless a library the tests link already has it (tests/peer's headers
  # are qiro_peer's). moc is given no include paths: it then reads the file
  # alone, with the same result for these files and a tenth of the time.
  set(_owned)
  foreach(_dep ${ARG_DEPS})
    if(TARGET ${_dep})
      get_target_property(_imported ${_dep} IMPORTED)
      if(NOT _imported)
        get_target_property(_dep_src ${_dep} SOURCES)
        list(APPEND _owned ${_dep_src})
      endif()
    endif()
  endforeach()
  set(_helper_mocs)
  foreach(_h ${_helpers})
    if(_h IN_LIST _owned)
      continue()
    endif()
    file(STRINGS "${_h}" _decl REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
    if(_decl)
      get_filename_component(_hname ${_h} NAME_WE)
      get_filename_component(_hext ${_h} EXT)
      if(_hext STREQUAL ".h")
        list(APPEND _helper_mocs "${_h}|moc_${_hname}.cpp")
      else()
        list(APPEND _helper_mocs "${_h}|${_hname}.moc")
      endif()
    endif()
  endforeach()
  foreach(_t ${_tests})
    get_filename_component(_base ${_t} NAME_WE)
    set(_exe "${area}_${_base}")
    set(_mocdir "${CMAKE_CURRENT_BINARY_DIR}/${_exe}_moc")
    set(_mocs)
    foreach(_pair "${_t}|${_base}.moc" ${_helper_mocs})
      string(REPLACE "|" ";" _pair "${_pair}")
      list(GET _pair 0 _in)
      list(GET _pair 1 _out)
      add_custom_command(OUTPUT "${_mocdir}/${_out}"
        COMMAND Qt5::moc "${_in}" -o "${_mocdir}/${_out}"
        DEPENDS "${_in}" Qt5::moc
        COMMENT "moc ${_out} for ${_exe}" VERBATIM)
      list(APPEND _mocs "${_mocdir}/${_out}")
    endforeach()
    add_executable(${_exe} ${_t} ${_helpers} ${_mocs})
    set_target_properties(${_exe} PROPERTIES AUTOMOC OFF)
    target_include_directories(${_exe} PRIVATE "${_mocdir}")
    target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} qiro_fixtures Qt5::Test)
    target_include_directories(${_exe} PRIVATE "${ARG_DIR}" "${CMAKE_SOURCE_DIR}/tests")
    # Test code is compiled for the compiler's front end only (no optimiser,
    # line tables only): it is more than half of the build, and the code it
    # tests stays optimised in the libraries.
    target_compile_options(${_exe} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0 -g1>)
    target_compile_definitions(${_exe} PRIVATE QIRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                               QIRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    qiro_precompile(${_exe})
    qiro_link_resources(${_exe})
    qiro_slim_program(${_exe})
    # One CTest entry, or one for each part qiro_test_parts named.
    get_property(_parts GLOBAL PROPERTY QIRO_TEST_PARTS_${_exe})
    set(_entries)
    if(NOT _parts)
      set(_parts "ALL")
    endif()
    # The functions the parts name, left out of the last.
    set(_named)
    foreach(_part ${_parts})
      if(NOT _part STREQUAL "REST" AND NOT _part STREQUAL "ALL")
        string(REGEX REPLACE "@[0-9]+/[0-9]+" "" _functions "${_part}")
        string(REPLACE " " ";" _functions "${_functions}")
        list(APPEND _named ${_functions})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _named)
    string(REPLACE ";" "," _named "${_named}")
    set(_index 0)
    foreach(_part ${_parts})
      set(_args)
      set(_extra)
      if(_part STREQUAL "ALL")
        set(_entry ${_exe})
      else()
        math(EXPR _index "${_index} + 1")
        set(_entry ${_exe}_part${_index})
        if(_part STREQUAL "REST")
          set(_extra ";QIRO_TESTS_LEFT_OUT=${_named}")
        else()
          string(REPLACE " " ";" _functions "${_part}")
          foreach(_function ${_functions})
            if(_function MATCHES "^(.+)@([0-9]+/[0-9]+)$")
              list(APPEND _args ${CMAKE_MATCH_1})
              set(_extra ";QIRO_TEST_ROWS=${CMAKE_MATCH_2}")
            else()
              list(APPEND _args ${_function})
            endif()
          endforeach()
        endif()
      endif()
      list(APPEND _entries ${_entry})
      add_test(NAME ${_entry} COMMAND ${_exe} ${_args})
      set(_root "${CMAKE_BINARY_DIR}/testroot/${_entry}")
      # A private temporary folder per test: Qt names the shared memory of
      # the duplicate-login guard by a key file in it, so tests running in
      # parallel keep apart (the system key comes from the file's inode, so
      # two can still meet; the guard clears a segment nobody holds).
      file(MAKE_DIRECTORY "${_root}/tmp")
      # QtTest ends a test function after five minutes of its own; the
      # program's time-out above is the one that counts (a slow machine may
      # take longer over one function than that).
      math(EXPR _function_ms "${ARG_TIMEOUT} * 1000")
      set_tests_properties(${_entry} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${_function_ms};QT_QPA_PLATFORM=offscreen;TMPDIR=${_root}/tmp;XDG_DATA_HOME=${_root}/data;XDG_CONFIG_HOME=${_root}/config;XDG_CACHE_HOME=${_root}/cache;XDG_RUNTIME_DIR=${_root}/run;QIRO_TEST_ROOT=${_root};LC_ALL=C${_extra}")
    endforeach()
    set_property(GLOBAL PROPERTY QIRO_TEST_ENTRIES_${_exe} ${_entries})
  endforeach()
endfunction()

# A long program run as several CTest entries, side by side: each part a
# list of its test functions separated by spaces, a function followed by
# @k/n running the k-th of every n rows of its table (the table takes its
# rows through fixtures/TableShare.h); REST, the last, runs every function
# the others do not name (so a function added later runs there). The
# entries are named <program>_part1, _part2, ... in that order. Called
# before the program's folder.
function(qiro_test_parts program)
  set_property(GLOBAL PROPERTY QIRO_TEST_PARTS_${program} ${ARGN})
endfunction()

# The CTest entries of a test program: its own name, or its parts'.
function(qiro_test_entries program out)
  get_property(_entries GLOBAL PROPERTY QIRO_TEST_ENTRIES_${program})
  set(${out} ${_entries} PARENT_SCOPE)
endfunction()
