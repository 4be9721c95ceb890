# The node server beside strangers who flood it with connections, with the
# real daemons on node hosts; built once the daemons are.
if(TARGET ovtjobmanager)
  add_executable(strangers_bench ${CMAKE_CURRENT_SOURCE_DIR}/strangers_bench.cc)
  target_link_libraries(strangers_bench PRIVATE tessary_testsupport tessary_nodehostsupport)
  tessary_uses_daemons(strangers_bench)
endif()

# A file copied to a node host and back by a job's copy lines, against socat
# over the same link; built once the daemons are.
if(TARGET ovtjobmanager)
  add_executable(copy_bench ${CMAKE_CURRENT_SOURCE_DIR}/copy_bench.cc)
  target_link_libraries(copy_bench PRIVATE tessary_testsupport tessary_nodehostsupport)
  tessary_uses_daemons(copy_bench)
endif()
