# The portmapper lookup against a real rpcbind, started by the test in a
# network namespace of its own.
add_executable(net_pmap_tests ${CMAKE_CURRENT_SOURCE_DIR}/net_pmap_test.cc)
# The test registers its port with the RPC library.
target_link_libraries(net_pmap_tests PRIVATE common tessary_testsupport GTest::gtest_main PkgConfig::TIRPC)
tessary_tests(net_pmap_tests)

# Arbitrary bytes on the receiving side of a channel.
tessary_fuzzer(net_recv_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/net_recv_fuzz.cc daemons)
