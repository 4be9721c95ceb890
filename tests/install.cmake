# The install step: "cmake --install" into a scratch prefix gives the nine
# programs in its bin/, and nothing else. Included by tests/CMakeLists.txt it
# adds the test; run as a script (-P, with BUILD and PREFIX) it is the test.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  add_test(NAME Install.PutsTheNineProgramsIntoBin
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-check
            -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(Install.PutsTheNineProgramsIntoBin PROPERTIES LABELS program)
  return()
endif()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES true RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected bin bin/ovtdispatcher bin/ovtgenerator bin/ovtjobmanager bin/ovtjobserver bin/ovtnodemanager
    bin/ovtnodeserver bin/ovtnodestarter bin/ovtpreparator bin/tessary)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
# A daemon answers "-v" with its banner: the installed file is the program.
execute_process(COMMAND ${PREFIX}/bin/ovtjobserver -v OUTPUT_VARIABLE banner)
if(NOT banner MATCHES "^Tessary Job Server ")
  message(FATAL_ERROR "ovtjobserver -v printed: ${banner}")
endif()
file(REMOVE_RECURSE ${PREFIX})
