# Writes the installed form of one of our public headers:
#
#   cmake -D SOURCE=<header in the tree> -D NAME=<its path from the top,
#         base/failure.h> -D OUTPUT=<copy> -P public_header.cmake
#
# Its includes of our headers, "base/failure.h" in the tree, become
# <vormakel/base/failure.h>, and its guard BASE_FAILURE_H_ becomes
# VORMAKEL_BASE_FAILURE_H_ (a hyphen in a name is an underscore in the
# guard: platform/file_system-posix.h, PLATFORM_FILE_SYSTEM_POSIX_H_), the guard of its installed path, so that a
# consumer's own base/failure.h neither takes its place nor hides it.
# Any other include in double quotes would not be found installed: it stops
# the build.
foreach(var SOURCE NAME OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(READ ${SOURCE} text)

set(ours "(base|platform|stringlib|filelib)/[a-z0-9_-]+\\.h")
string(REGEX REPLACE "#include \"(${ours})\"" "#include <vormakel/\\1>"
  text "${text}")
string(REGEX MATCH "#include \"[^\"]*\"" stray "${text}")
if(stray)
  message(FATAL_ERROR "${NAME}: ${stray} is not one of the installed "
    "headers; an installed header includes only those")
endif()

string(TOUPPER "${NAME}_" guard)
string(REGEX REPLACE "[/.-]" "_" guard "${guard}")
string(REGEX REPLACE "(#ifndef |#define |#endif  // )${guard}"
  "\\1VORMAKEL_${guard}" text "${text}")
if(NOT text MATCHES "#ifndef VORMAKEL_${guard}\n#define VORMAKEL_${guard}\n")
  message(FATAL_ERROR "${NAME}: no include guard ${guard}")
endif()

file(WRITE ${OUTPUT} "${text}")
