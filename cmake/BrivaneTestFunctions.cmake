# Run by a test program's build (cmake -P): lists its test functions, and the rows of those
# that take a data table, one "function" or "function:row" a line, as the program names them on
# its command line.
#   cmake -DPROGRAM=<test program> -DOUTPUT=<list file> -P BrivaneTestFunctions.cmake
# The list is written only when it changed, so that ctest's view of the tests stays as it was.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} -datatags
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
# A program that cannot list them runs whole, where its failure shows.
if(NOT status EQUAL 0)
  message(WARNING "${PROGRAM} -datatags failed (${status}): ${errors}")
  set(output "")
endif()
# "Class function" for a function without rows, "Class function row" for each row (a row's name
# may hold spaces). A table of rows for every function (initTestCase_data) runs the program whole.
string(REPLACE "\n" ";" lines "${output}")
set(entries)
foreach(line IN LISTS lines)
  if(line MATCHES "__global__")
    set(entries)
    break()
  endif()
  if(line MATCHES "^[^ ]+ ([^ ]+) (.+)$")
    list(APPEND entries "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[^ ]+ ([^ ]+)$")
    list(APPEND entries "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(JOIN entries "\n" text)
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
