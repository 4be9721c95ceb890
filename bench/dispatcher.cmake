# The Dispatcher: reading a large run and building its queues.
add_executable(runread_bench ${CMAKE_CURRENT_SOURCE_DIR}/runread_bench.cc)
target_link_libraries(runread_bench PRIVATE dispatcher generator)
