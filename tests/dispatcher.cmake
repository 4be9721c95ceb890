# The Dispatcher without a window: the headless driver, stand-ins for the job
# manager and the node manager (built under the real programs' names in a
# directory of their own, which the tests put first on PATH), the program
# tests that run the driver, and the job files of the golden runs.
tessary_program(dispatch-run ${CMAKE_CURRENT_LIST_DIR}/dispatch_run_main.cc dispatcher)

set(DISPATCH_STANDIN_DIR ${CMAKE_CURRENT_BINARY_DIR}/dispatch-standin)
foreach(standin jobmanager nodemanager)
  add_executable(standin-${standin} ${CMAKE_CURRENT_LIST_DIR}/standin_${standin}_main.cc)
  target_link_libraries(standin-${standin} PRIVATE common tessary_testsupport)
  set_target_properties(standin-${standin} PROPERTIES
    OUTPUT_NAME ovt${standin}
    RUNTIME_OUTPUT_DIRECTORY ${DISPATCH_STANDIN_DIR})
endforeach()

add_executable(dispatch_program_tests ${CMAKE_CURRENT_LIST_DIR}/dispatch_program_test.cc)
target_link_libraries(dispatch_program_tests PRIVATE dispatcher tessary_testsupport GTest::gtest_main)
target_compile_definitions(dispatch_program_tests PRIVATE
  DISPATCH_RUN="$<TARGET_FILE:dispatch-run>"
  STANDIN_BIN="${DISPATCH_STANDIN_DIR}")
add_dependencies(dispatch_program_tests dispatch-run standin-jobmanager standin-nodemanager)
tessary_tests(dispatch_program_tests)

add_executable(dispatch_golden_tests ${CMAKE_CURRENT_LIST_DIR}/dispatch_golden_test.cc)
target_link_libraries(dispatch_golden_tests PRIVATE dispatcher generator daemons tessary_testsupport
  GTest::gtest_main)
target_compile_definitions(dispatch_golden_tests PRIVATE RUN_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/run")
tessary_tests(dispatch_golden_tests)

# The whole system on node hosts: the real node manager, node starters, node
# servers, job managers and job servers (needs root; skips without it). Built
# once the daemons are.
if(TARGET ovtjobmanager)
  add_executable(dispatch_nodes_program_tests ${CMAKE_CURRENT_LIST_DIR}/dispatch_nodes_program_test.cc)
  target_link_libraries(dispatch_nodes_program_tests PRIVATE tessary_nodehostsupport GTest::gtest_main)
  tessary_uses_daemons(dispatch_nodes_program_tests)
  tessary_tests(dispatch_nodes_program_tests TIMEOUT 300)
endif()

# Any text as a run file, and the job files of what it gave.
tessary_fuzzer(run_read_fuzz ${CMAKE_CURRENT_LIST_DIR}/run_read_fuzz.cc dispatcher)
