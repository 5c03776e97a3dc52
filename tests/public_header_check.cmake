# Checks cmake/public_header.cmake on a header whose name has a hyphen and
# that includes another such header:
#
#   cmake -D WORK_DIR=<scratch folder> -P tests/public_header_check.cmake
set(step ${CMAKE_CURRENT_LIST_DIR}/../cmake/public_header.cmake)
set(source ${WORK_DIR}/platform/host-part.h)
set(copy ${WORK_DIR}/include/vormakel/platform/host-part.h)
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${source} [[
// A header of two words.
#ifndef PLATFORM_HOST_PART_H_
#define PLATFORM_HOST_PART_H_

#include "platform/file_system-posix.h"

#endif  // PLATFORM_HOST_PART_H_
]])
execute_process(COMMAND ${CMAKE_COMMAND} -D SOURCE=${source}
  -D NAME=platform/host-part.h -D OUTPUT=${copy} -P ${step}
  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "platform/host-part.h refused: ${said}")
endif()
file(READ ${copy} text)
foreach(expected "#include <vormakel/platform/file_system-posix.h>"
    "#ifndef VORMAKEL_PLATFORM_HOST_PART_H_\n#define VORMAKEL_PLATFORM_HOST_PART_H_\n"
    "#endif  // VORMAKEL_PLATFORM_HOST_PART_H_")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed form lacks \"${expected}\":\n${text}")
  endif()
endforeach()
