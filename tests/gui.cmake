# The launcher as a whole program on an X server of the test's own, with
# stand-ins for the programs it starts.
add_executable(launcher_program_tests ${CMAKE_CURRENT_LIST_DIR}/launcher_program_test.cc)
target_link_libraries(launcher_program_tests PRIVATE common tessary_xtestsupport GTest::gtest_main)
target_compile_definitions(launcher_program_tests PRIVATE TESSARY_LAUNCHER="$<TARGET_FILE:tessary>")
add_dependencies(launcher_program_tests tessary)
tessary_tests(launcher_program_tests)
