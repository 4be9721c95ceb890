# A study in a shared project directory on a node host, run as a user of its
# own beside another member of its group, and the example study there and
# in a private directory (needs root; skips without it).
if(TARGET ovtjobmanager)
  add_executable(shared_program_tests ${CMAKE_CURRENT_LIST_DIR}/shared_program_test.cc)
  target_link_libraries(shared_program_tests PRIVATE generator tessary_nodehostsupport GTest::gtest_main)
  target_compile_definitions(shared_program_tests PRIVATE EXAMPLE_DIR="${CMAKE_SOURCE_DIR}/examples/flight")
  tessary_uses_daemons(shared_program_tests)
  tessary_tests(shared_program_tests TIMEOUT 300)
endif()
