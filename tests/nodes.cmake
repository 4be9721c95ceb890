# Node hosts and the node daemons: the node-host tooling, the remote start
# over telnet, the node server, node manager and node starter, tested on node
# hosts that the tests make as network namespaces (they need root).
add_executable(nodes_tests
  ${CMAKE_CURRENT_LIST_DIR}/nodehosts_test.cc)
target_link_libraries(nodes_tests PRIVATE common tessary_testsupport GTest::gtest_main)
gtest_discover_tests(nodes_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
