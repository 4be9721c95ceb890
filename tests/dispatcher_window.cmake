# The Dispatcher's window as a whole program on an X server of the test's
# own, with the stand-ins of the job manager and the node manager
# (dispatcher.cmake), and on node hosts with the real daemons (needs root;
# skips without it).
if(TARGET ovtjobmanager)
  add_executable(dispatcher_window_program_tests ${CMAKE_CURRENT_LIST_DIR}/dispatcher_window_program_test.cc)
  target_link_libraries(dispatcher_window_program_tests PRIVATE tessary_xtestsupport tessary_nodehostsupport
    GTest::gtest_main)
  target_compile_definitions(dispatcher_window_program_tests PRIVATE STANDIN_BIN="${DISPATCH_STANDIN_DIR}")
  tessary_uses_daemons(dispatcher_window_program_tests)
  add_dependencies(dispatcher_window_program_tests standin-jobmanager standin-nodemanager)
  tessary_tests(dispatcher_window_program_tests TIMEOUT 300)
endif()
