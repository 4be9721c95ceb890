# Node hosts and the node daemons: the node-host tooling, the node server and
# the node manager and starter, tested on node hosts that the tests make as
# network namespaces (they need root, and skip without it).

# A stand-in job server for the admission tests, named as the real one so
# that the node server finds it on the node user's search path.
add_executable(standin-jobserver ${CMAKE_CURRENT_LIST_DIR}/standin_jobserver_main.cc)
target_link_libraries(standin-jobserver PRIVATE common)
set_target_properties(standin-jobserver PROPERTIES
  OUTPUT_NAME ovtjobserver
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin)

add_executable(nodes_program_tests
  ${CMAKE_CURRENT_LIST_DIR}/nodehosts_program_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/nodeserver_program_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/nodemanager_program_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/noderun_program_test.cc)
target_link_libraries(nodes_program_tests PRIVATE daemons tessary_jobsupport tessary_nodehostsupport GTest::gtest_main)
target_compile_definitions(nodes_program_tests PRIVATE
  OVTNODESERVER="$<TARGET_FILE:ovtnodeserver>"
  JOBSERVER_STANDIN="$<TARGET_FILE:standin-jobserver>"
  DAEMONS_DIR="$<TARGET_FILE_DIR:ovtnodemanager>")
add_dependencies(nodes_program_tests ovtnodeserver ovtnodemanager ovtnodestarter ovtjobmanager ovtjobserver
  standin-jobserver)
tessary_tests(nodes_program_tests TIMEOUT 300)
