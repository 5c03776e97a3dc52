# Installs a build of VORMAKEL into a fresh prefix, then configures, builds
# and runs the consumer project against that prefix alone.
#
#   cmake -D BUILD_DIR=... -D WORK_DIR=... -D GENERATOR=... -D CXX_COMPILER=...
#         -P check_installed.cmake
foreach(var BUILD_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
set(files ${WORK_DIR}/files)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${files})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  COMMAND_ERROR_IS_FATAL ANY)

# The layout: headers under include/ with their rooted paths, the program,
# the man page; nothing of the converter.
foreach(path
    include/stringlib/split_words.h include/stringlib/word_list.h
    include/stringlib/trim_blanks.h include/stringlib/char_strip.h
    include/filelib/file_probe.h include/filelib/block_copy.h
    include/base/byte_string.h include/base/failure.h
    include/base/file_table.h include/platform/file_system.h
    bin/vormakel share/man/man1/vormakel.1)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# The host's file services stay behind the seam, inside the archive.
if(EXISTS ${prefix}/include/platform/file_services.h)
  message(FATAL_ERROR "host file services installed")
endif()
file(GLOB_RECURSE converter_headers ${prefix}/include/converter/*)
if(converter_headers)
  message(FATAL_ERROR "converter headers installed: ${converter_headers}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}
  -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
  COMMAND_ERROR_IS_FATAL ANY)

# A source of two blocks and a bit, with the bytes a text reader would stop
# at, copied over a longer destination.
string(REPEAT "0123456789abcdef" 520 bytes)
string(ASCII 26 end_mark)
file(WRITE ${files}/source.bin "${bytes}\r\n${end_mark} tail")
string(REPEAT "x" 20000 old)
file(WRITE ${files}/dest.bin "${old}")
execute_process(COMMAND ${build}/consumer source.bin dest.bin
  WORKING_DIRECTORY ${files}
  RESULT_VARIABLE status OUTPUT_VARIABLE output)
set(expected [[
TrimBlanks: [--one,two,,three--]
StripLeadingChar: [one,two,,three--]
StripTrailingChar: [--one,two,,three]
StripChar: [one,two,,three]
ReplaceChar: [one two  three]
SplitWords: 3 [one] [two] [three] []
FileExists: -1
CopyFileBinary: 0
]])
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "consumer: status ${status}, output:\n${output}")
endif()
file(READ ${files}/source.bin source_hex HEX)
file(READ ${files}/dest.bin dest_hex HEX)
if(NOT source_hex STREQUAL dest_hex)
  message(FATAL_ERROR "the destination differs from the source")
endif()

# A missing source: status 1, and the destination is not created.
execute_process(COMMAND ${build}/consumer missing.bin new.bin
  WORKING_DIRECTORY ${files} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 1 OR EXISTS ${files}/new.bin)
  message(FATAL_ERROR "missing source: status ${status}")
endif()
message(STATUS "consumer built and run against ${prefix}")
