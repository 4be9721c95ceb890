# The Dispatcher's run reader against reading the same bytes: time and heap per job.
add_executable(runread_bench ${CMAKE_CURRENT_SOURCE_DIR}/runread_bench.cc)
target_link_libraries(runread_bench PRIVATE dispatcher generator tessary_testsupport)

# Dispatch speed with the real daemons on node hosts, against GNU parallel
# and xargs, and the Dispatcher's window on an X server of its own; built
# once the daemons are.
if(TARGET ovtjobmanager)
  add_executable(dispatch_bench ${CMAKE_CURRENT_SOURCE_DIR}/dispatch_bench.cc)
  target_link_libraries(dispatch_bench PRIVATE dispatcherwin tessary_xtestsupport tessary_nodehostsupport)
  tessary_uses_daemons(dispatch_bench)
endif()
