# The plan language: the plan-print driver, its golden fixtures, and the
# fuzz targets of the plan parser and the compute expressions.
tessary_program(plan-print ${CMAKE_CURRENT_LIST_DIR}/plan_print_main.cc plan generator)

# plan-print's golden plans, and its golden runs: the run file of every plan
# under fixtures/run, compared byte for byte with the expected run.
add_executable(plan_print_program_tests ${CMAKE_CURRENT_LIST_DIR}/plan_print_program_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/run_golden_program_test.cc)
target_link_libraries(plan_print_program_tests PRIVATE tessary_testsupport GTest::gtest_main)
target_compile_definitions(plan_print_program_tests PRIVATE
  PLAN_PRINT="$<TARGET_FILE:plan-print>"
  PLAN_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/plan"
  RUN_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/run")
add_dependencies(plan_print_program_tests plan-print)
tessary_tests(plan_print_program_tests)

tessary_fuzzer(plan_parse_fuzz ${CMAKE_CURRENT_LIST_DIR}/plan_parse_fuzz.cc plan)
tessary_fuzzer(expr_fuzz ${CMAKE_CURRENT_LIST_DIR}/expr_fuzz.cc plan)
