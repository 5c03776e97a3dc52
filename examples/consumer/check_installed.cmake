# Installs a build of VORMAKEL into a fresh prefix, then builds and runs the
# consumer project against that prefix alone: through its CMake package
# config, or (with MODE pkg-config) with the flags that pkg-config gives.
#
#   cmake -D BUILD_DIR=... -D WORK_DIR=... -D LIBDIR=... -D MODE=cmake
#         -D GENERATOR=... -D CXX_COMPILER=... -P check_installed.cmake
#   cmake ... -D MODE=pkg-config -D PKG_CONFIG=... -P check_installed.cmake
foreach(var BUILD_DIR WORK_DIR LIBDIR MODE GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(MODE STREQUAL "pkg-config" AND NOT PKG_CONFIG)
  message(STATUS "Skipped: pkg-config was not found (Debian package pkgconf)")
  return()
endif()
set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
set(files ${WORK_DIR}/files)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${files} ${build})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  COMMAND_ERROR_IS_FATAL ANY)

# The layout: headers in include/vormakel/ with their rooted paths and none
# outside it, the archives in the library folder, the program, the man page,
# a copyright file for each package; nothing of the converter.
foreach(path
    include/vormakel/stringlib/split_words.h include/vormakel/stringlib/word_list.h
    include/vormakel/stringlib/trim_blanks.h include/vormakel/stringlib/char_strip.h
    include/vormakel/filelib/file_probe.h include/vormakel/filelib/block_copy.h
    include/vormakel/base/byte_string.h include/vormakel/base/failure.h
    include/vormakel/base/file_table.h include/vormakel/platform/file_system.h
    ${LIBDIR}/libzumstr.a ${LIBDIR}/libzumfile.a ${LIBDIR}/pkgconfig/vormakel.pc
    ${LIBDIR}/cmake/vormakel/vormakel-config.cmake
    bin/vormakel share/doc/vormakel/copyright share/doc/vormakel-dev/copyright)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/share/man/man1/vormakel.1.gz
    AND NOT EXISTS ${prefix}/share/man/man1/vormakel.1)
  message(FATAL_ERROR "not installed: the man page")
endif()
file(GLOB top_includes RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT top_includes STREQUAL "vormakel")
  message(FATAL_ERROR "include/ holds more than vormakel/: ${top_includes}")
endif()
# The host's file services stay behind the seam, inside the archive.
if(EXISTS ${prefix}/include/vormakel/platform/file_services.h)
  message(FATAL_ERROR "host file services installed")
endif()
file(GLOB_RECURSE converter_headers ${prefix}/include/vormakel/converter/*)
if(converter_headers)
  message(FATAL_ERROR "converter headers installed: ${converter_headers}")
endif()

if(MODE STREQUAL "cmake")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}
    -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
    COMMAND_ERROR_IS_FATAL ANY)
else()
  # Only the installed tree's pkg-config file is seen.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env
      PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
      PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig
      ${PKG_CONFIG} --cflags --libs vormakel
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND ${CXX_COMPILER} -std=c++20
      ${CMAKE_CURRENT_LIST_DIR}/main.cc -o ${build}/consumer ${flags}
    COMMAND_ERROR_IS_FATAL ANY)
endif()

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
message(STATUS "consumer built (${MODE}) and run against ${prefix}")
