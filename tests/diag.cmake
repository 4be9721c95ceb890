# Diagnostics: a stand-in program and the tests that run it.
add_executable(diagprobe ${CMAKE_CURRENT_SOURCE_DIR}/diagprobe_main.cc)
target_link_libraries(diagprobe PRIVATE common)

add_executable(diag_program_tests ${CMAKE_CURRENT_SOURCE_DIR}/diag_program_test.cc)
target_compile_definitions(diag_program_tests PRIVATE DIAGPROBE="$<TARGET_FILE:diagprobe>")
target_link_libraries(diag_program_tests PRIVATE tessary_testsupport GTest::gtest_main)
add_dependencies(diag_program_tests diagprobe)
tessary_tests(diag_program_tests)
