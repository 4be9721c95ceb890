# The include layering (scripts/layering): the tree itself includes one way,
# and in the fixture tree under fixtures/layering the check names each fault
# it holds: an include from common up to plan, the display-free core of the
# Dispatcher including its Tk layer, and two modules of plan that include
# each other, one of them through a file that is of its module by what it
# defines; the unit test there that uses the test helpers is no fault.
# Included by tests/CMakeLists.txt it adds the tests; run as a script (-P,
# with SCRIPT and FIXTURE) it is the fixture's test.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  add_test(NAME Layering.TheTreeIncludesOneWay COMMAND ${CMAKE_SOURCE_DIR}/scripts/layering ${CMAKE_SOURCE_DIR})
  add_test(NAME Layering.UpwardIncludesAndCyclesAreNamed
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=${CMAKE_SOURCE_DIR}/scripts/layering
            -DFIXTURE=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/layering -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(Layering.TheTreeIncludesOneWay Layering.UpwardIncludesAndCyclesAreNamed
    PROPERTIES LABELS unit)
  return()
endif()

execute_process(COMMAND ${SCRIPT} ${FIXTURE} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "the check ended with ${status}, not 1:\n${output}${errors}")
endif()
set(faults
  "layering: common/text.h includes plan/words.h: common may include only common\n"
  "layering: dispatcher/view.cc includes dispatcher/view_tk.h: the display-free core includes nothing of the Tk layer above it\n"
  "layering: modules of plan include each other round a cycle: lines words\n  plan/linecount.cc (module lines) includes plan/words.h\n  plan/words.cc includes plan/lines.h\n"
  "layering: 3 fault(s)\n")
foreach(fault ${faults})
  string(FIND "${output}" "${fault}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say:\n${fault}It said:\n${output}")
  endif()
endforeach()
