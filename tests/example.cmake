# The example study through the whole system on node hosts (needs root;
# skips without it): the Preparator, Generator and Dispatcher handing it on,
# and the README's command scripts/example with the programs of this build.
if(TARGET ovtjobmanager)
  add_executable(example_program_tests ${CMAKE_CURRENT_LIST_DIR}/example_program_test.cc)
  target_link_libraries(example_program_tests PRIVATE tessary_xtestsupport tessary_nodehostsupport GTest::gtest_main)
  target_compile_definitions(example_program_tests PRIVATE
    EXAMPLE_DIR="${CMAKE_SOURCE_DIR}/examples/flight"
    EXAMPLE_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/example"
    BUILD_DIR="${CMAKE_BINARY_DIR}"
    TESSARY_PREPARATOR="$<TARGET_FILE:ovtpreparator>"
    TESSARY_GENERATOR="$<TARGET_FILE:ovtgenerator>")
  tessary_uses_daemons(example_program_tests)
  add_dependencies(example_program_tests ovtpreparator ovtgenerator)
  tessary_tests(example_program_tests TIMEOUT 420)
endif()
