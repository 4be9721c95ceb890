# The Preparator as a whole program on an X server of the test's own, with a
# stand-in for the Generator it starts, and once with the real one.
add_executable(preparator_program_tests ${CMAKE_CURRENT_LIST_DIR}/preparator_program_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/preparator_dialogs_program_test.cc ${CMAKE_CURRENT_LIST_DIR}/preparator_keyboard_program_test.cc)
target_link_libraries(preparator_program_tests PRIVATE tessary_xtestsupport GTest::gtest_main)
target_compile_definitions(preparator_program_tests PRIVATE TESSARY_PREPARATOR="$<TARGET_FILE:ovtpreparator>"
  TESSARY_GENERATOR="$<TARGET_FILE:ovtgenerator>" EXAMPLE_PLAN="${CMAKE_SOURCE_DIR}/examples/flight/flight.pln")
add_dependencies(preparator_program_tests ovtpreparator ovtgenerator)
tessary_tests(preparator_program_tests)
