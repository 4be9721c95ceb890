# The run writer against writing the same bytes: CPU, wall time and memory.
add_executable(runwrite_bench ${CMAKE_CURRENT_SOURCE_DIR}/runwrite_bench.cc)
target_link_libraries(runwrite_bench PRIVATE generator)
