# cmake -DCOMPILER=... -DINCLUDES=... -DDEFINITIONS=... -DSOURCES=... -DFORBIDDEN=REGEX
#       -P ForbiddenHeaders.cmake
# Preprocesses each of SOURCES as C++17 with the include folders INCLUDES and the
# definitions DEFINITIONS (';'-separated lists) and fails when one of them reads, directly
# or through other headers, a header whose path matches FORBIDDEN; prints each such
# source with the headers that matched.
cmake_minimum_required(VERSION 3.25)

set(flags -std=c++17)
foreach(folder IN LISTS INCLUDES)
  list(APPEND flags "-I${folder}")
endforeach()
foreach(definition IN LISTS DEFINITIONS)
  list(APPEND flags "-D${definition}")
endforeach()

set(failed FALSE)
foreach(source IN LISTS SOURCES)
  execute_process(COMMAND ${COMPILER} ${flags} -M ${source}
    OUTPUT_VARIABLE dependencies ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "${source} cannot be preprocessed:\n${errors}")
    set(failed TRUE)
    continue()
  endif()
  string(REGEX REPLACE "[ \t\r\n\\\\]+" ";" headers "${dependencies}")
  list(FILTER headers INCLUDE REGEX "${FORBIDDEN}")
  if(headers)
    list(JOIN headers "\n  " shown)
    message(SEND_ERROR "${source} reads headers matching ${FORBIDDEN}:\n  ${shown}")
    set(failed TRUE)
  endif()
endforeach()
if(NOT failed)
  list(LENGTH SOURCES count)
  message(STATUS "None of the ${count} sources reads a header matching ${FORBIDDEN}")
endif()
