# Process start: a probe program that the start tests run and that reports
# what the started process sees.
add_executable(proc-probe ${CMAKE_CURRENT_SOURCE_DIR}/proc_probe_main.cc)
add_dependencies(common_tests proc-probe)
target_compile_definitions(common_tests PRIVATE
  TESSARY_PROBE_DIR="$<TARGET_FILE_DIR:proc-probe>")
