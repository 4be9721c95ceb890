# The Generator as a whole program on an X server of the test's own, driven
# by batch scripts, with stand-ins for the programs it starts.
add_executable(generator_program_tests ${CMAKE_CURRENT_LIST_DIR}/generator_program_test.cc)
target_link_libraries(generator_program_tests PRIVATE generator tessary_xtestsupport GTest::gtest_main)
target_compile_definitions(generator_program_tests PRIVATE TESSARY_GENERATOR="$<TARGET_FILE:ovtgenerator>")
add_dependencies(generator_program_tests ovtgenerator)
tessary_tests(generator_program_tests)
