# One library per subsystem: every *.cc of the directory except the unit tests
# (*_test.cc), the fuzz targets (*_fuzz.cc), the programs' entry points
# (*_main.cc) and a windowed program's Tk layer (*_tk.cc, see
# tessary_window_layer). The unit tests of the directory form one test
# program.
function(tessary_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER sources EXCLUDE REGEX "_(test|fuzz|main|tk)\\.cc$")
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS} ${ARG_LIBS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} tessary_testsupport GTest::gtest_main)
    tessary_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()

# Makes each GoogleTest case of the test program target a test of its own
# (found when ctest runs), with a limit of TIMEOUT seconds (120 unless
# given), and labels it by what it needs, so that "ctest -L unit" or
# "ctest -LE node-host" picks tests by kind: "unit" for a subsystem's unit
# tests, "program" for a test program under tests/; and besides "window" when
# it links the X-server helpers, "node-host" when it links the node-host
# helpers (the libraries that set TESSARY_LABEL_WINDOW or
# TESSARY_LABEL_NODE_HOST in their interface). Every test program is
# registered here; a check at the end of the configuration names any that
# is not.
function(tessary_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;WORKING_DIRECTORY" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(CMAKE_CURRENT_SOURCE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/tests")
    set(labels program)
  else()
    set(labels unit)
  endif()
  foreach(label window node-host)
    string(TOUPPER ${label} property)
    string(REPLACE "-" "_" property TESSARY_LABEL_${property})
    string(APPEND labels "$<$<BOOL:$<TARGET_PROPERTY:${target},${property}>>:;${label}>")
  endforeach()
  # Included by ctest after the file that gtest_discover_tests made, whose
  # tests it names in ${target}_TESTS.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  set_property(GLOBAL APPEND PROPERTY TESSARY_TEST_PROGRAMS ${target})
endfunction()

# A library whose test programs get the label (see tessary_tests).
function(tessary_test_label library label)
  string(TOUPPER ${label} property)
  string(REPLACE "-" "_" property TESSARY_LABEL_${property})
  set_target_properties(${library} PROPERTIES INTERFACE_${property} ON COMPATIBLE_INTERFACE_BOOL ${property})
endfunction()

# The check: every test program found through gtest_discover_tests was
# registered by tessary_tests, so every test has its labels.
function(tessary_check_tests directory)
  get_property(includes DIRECTORY ${directory} PROPERTY TEST_INCLUDE_FILES)
  get_property(registered GLOBAL PROPERTY TESSARY_TEST_PROGRAMS)
  foreach(include ${includes})
    if(include MATCHES "/([^/]+)\\[[0-9]+\\]_include\\.cmake$" AND NOT CMAKE_MATCH_1 IN_LIST registered)
      message(FATAL_ERROR "The tests of ${CMAKE_MATCH_1} have no labels: register them with tessary_tests")
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    tessary_check_tests(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER CALL tessary_check_tests ${CMAKE_SOURCE_DIR})

# A program: one small main linked with its libraries. The C++ runtime
# (libstdc++, libgcc) is linked in, so that a start loads and relocates only
# the C library. With STATIC the C library is linked in too (a static
# position-independent executable: no dynamic loader at its start, addresses
# still randomized); that is only for a program that makes no name-service
# lookup (host, user or group names), whose modules a static C library would
# load at run time and only from the very C library version of the build:
# any such call breaks the link (the linker's warning about it is made an
# error). The sanitizer and fuzzing builds link everything shared, as their
# runtimes need.
function(tessary_program name main)
  cmake_parse_arguments(ARG "STATIC" "" "" ${ARGN})
  add_executable(${name} ${main})
  target_link_libraries(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  if(TESSARY_SANITIZE OR TESSARY_FUZZ)
  elseif(ARG_STATIC)
    target_link_options(${name} PRIVATE -static-pie -Wl,--fatal-warnings)
  else()
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# A libFuzzer target, built only with TESSARY_FUZZ under clang.
function(tessary_fuzzer name source)
  if(TESSARY_FUZZ)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARGN})
  endif()
endfunction()

# The script that turns text files into C++ arrays (see EmbedText.cmake).
set(TESSARY_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake)

# A window script compiled into target: the file (a .tcl beside the code)
# becomes the NUL-terminated text `extern const char symbol[]`, which the
# program hands to GuiStartUp (gui/guistart.h), or GuiStartUp evaluates
# itself (gui's file-name prompt). Rebuilt when it changes.
function(tessary_window_script target file symbol)
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cc)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DMODE=text -DSYMBOL=${symbol} -DFILES=${script}
            -P ${TESSARY_EMBED_SCRIPT}
    DEPENDS ${script} ${TESSARY_EMBED_SCRIPT}
    COMMENT "Compiling in the window script ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# A windowed program's Tk layer: the library name made of the *_tk.cc files
# of the directory, over its display-free core library core and gui, with
# the window script file compiled in as symbol.
function(tessary_window_layer name core file symbol)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_tk.cc)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${core} gui)
  tessary_window_script(${name} ${file} ${symbol})
endfunction()

# A test or benchmark that runs the whole system on node hosts: the headless
# Dispatcher, the Dispatcher's window and the daemons by path (DISPATCH_RUN,
# OVTDISPATCHER, DAEMONS_DIR for the ones on the Dispatcher's host,
# OVTNODESERVER and OVTJOBSERVER for the node hosts), all built before it.
function(tessary_uses_daemons target)
  target_compile_definitions(${target} PRIVATE
    DISPATCH_RUN="$<TARGET_FILE:dispatch-run>"
    OVTDISPATCHER="$<TARGET_FILE:ovtdispatcher>"
    DAEMONS_DIR="$<TARGET_FILE_DIR:ovtjobmanager>"
    OVTNODESERVER="$<TARGET_FILE:ovtnodeserver>"
    OVTJOBSERVER="$<TARGET_FILE:ovtjobserver>")
  add_dependencies(${target} dispatch-run ovtdispatcher ovtnodemanager ovtnodestarter ovtnodeserver ovtjobmanager ovtjobserver)
endfunction()
