# The run writer's speed and memory for a large and a small run.
add_executable(runwrite_bench ${CMAKE_CURRENT_SOURCE_DIR}/runwrite_bench.cc)
target_link_libraries(runwrite_bench PRIVATE generator)
