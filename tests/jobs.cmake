# The job manager and the job server as the Dispatcher and the node server
# start them: a driver that plays both neighbours, and the program tests.
add_library(tessary_jobsupport STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/jobs.cc)
target_link_libraries(tessary_jobsupport PUBLIC common plan tessary_testsupport)
target_compile_definitions(tessary_jobsupport PRIVATE
  TESSARY_PROGRAM_DIR="$<TARGET_FILE_DIR:ovtjobmanager>")

add_executable(jobs_program_tests ${CMAKE_CURRENT_SOURCE_DIR}/jobs_program_test.cc)
target_link_libraries(jobs_program_tests PRIVATE daemons tessary_jobsupport tessary_nodehostsupport GTest::gtest_main)
add_dependencies(jobs_program_tests ovtjobmanager ovtjobserver ovtnodeserver ovtnodemanager ovtnodestarter)
tessary_tests(jobs_program_tests TIMEOUT 300)

# The copy command's pattern match against a plain matcher.
tessary_fuzzer(jobs_pattern_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/jobs_pattern_fuzz.cc daemons)
