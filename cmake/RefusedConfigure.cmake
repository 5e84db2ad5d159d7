# cmake -DSOURCE=... -DBUILD=... -DGENERATOR=... -DOPTION=-D... -DEXPECTED=REGEX
#       -P RefusedConfigure.cmake
# Configures SOURCE into the fresh folder BUILD with the cache entry OPTION (one -D
# argument) and passes only when the configure fails with a message matching
# EXPECTED. The folder is removed before and after.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${BUILD}")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${BUILD}" -G "${GENERATOR}" ${OPTION}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
file(REMOVE_RECURSE "${BUILD}")
if(result EQUAL 0)
  message(FATAL_ERROR "The configure with ${OPTION} succeeded; it should have been refused:\n${output}${errors}")
endif()
if(NOT errors MATCHES "${EXPECTED}")
  message(FATAL_ERROR "The configure with ${OPTION} failed without a message matching '${EXPECTED}':\n${errors}")
endif()
message(STATUS "Refused as expected: ${OPTION}")
