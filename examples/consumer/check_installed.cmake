# Installs a build of VORMAKEL into a fresh prefix, then builds and runs the
# consumer project against that prefix alone: through its CMake package
# config, or (with MODE pkg-config) with the flags that pkg-config gives;
# each way once plainly and once with -Wall -Wextra -Werror, with the
# consumer's own folder, which holds a base/failure.h, on the include path
# in front of ours.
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
# a copyright file for each package, the licence; nothing of the converter.
set(headers
  stringlib/split_words.h stringlib/word_list.h stringlib/trim_blanks.h
  stringlib/char_strip.h filelib/file_probe.h filelib/block_copy.h
  base/byte_string.h base/failure.h base/file_table.h
  platform/break_flag.h platform/file_system.h)
list(TRANSFORM headers PREPEND include/vormakel/ OUTPUT_VARIABLE header_paths)
foreach(path ${header_paths}
    ${LIBDIR}/libzumstr.a ${LIBDIR}/libzumfile.a ${LIBDIR}/pkgconfig/vormakel.pc
    ${LIBDIR}/cmake/vormakel/vormakel-config.cmake
    bin/vormakel share/doc/vormakel/copyright share/doc/vormakel-dev/copyright
    share/doc/vormakel/LICENSE)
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
# Only the headers listed, each of which a consumer uses; the host's file
# services and the converter stay inside the archives.
file(GLOB_RECURSE installed RELATIVE ${prefix}/include/vormakel
  ${prefix}/include/vormakel/*)
list(SORT installed)
list(SORT headers)
if(NOT installed STREQUAL headers)
  message(FATAL_ERROR "installed headers: ${installed}")
endif()
# An installed header includes ours as <vormakel/...>, each one installed,
# and nothing in double quotes, which a consumer's own folder could answer.
foreach(path ${header_paths})
  file(STRINGS ${prefix}/${path} includes REGEX "^#include ")
  foreach(include IN LISTS includes)
    if(include MATCHES "^#include <(vormakel/.*)>$")
      if(NOT EXISTS ${prefix}/include/${CMAKE_MATCH_1})
        message(FATAL_ERROR "${path}: ${include}, which is not installed")
      endif()
    elseif(NOT include MATCHES "^#include <[a-z_]+>$")
      message(FATAL_ERROR "${path}: ${include}")
    endif()
  endforeach()
endforeach()

foreach(variant plain strict)
  set(out ${build}/${variant})
  if(variant STREQUAL "strict")
    set(strict ON)
    set(warnings -Wall -Wextra -Werror)
  else()
    set(strict OFF)
    set(warnings "")
  endif()
  if(MODE STREQUAL "cmake")
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}
      -B ${out} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DCONSUMER_STRICT=${strict}
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${out}
      COMMAND_ERROR_IS_FATAL ANY)
  else()
    # Only the installed tree's pkg-config file is seen. Its flags name the
    # prefix's include/ alone, as a plain path.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env
        PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
        PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig
        ${PKG_CONFIG} --cflags --libs vormakel
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(include_flags ${flags})
    list(FILTER include_flags INCLUDE REGEX "^-I")
    if(NOT include_flags STREQUAL "-I${prefix}/include" OR flags MATCHES "/\\.")
      message(FATAL_ERROR "pkg-config gives: ${flags}")
    endif()
    file(MAKE_DIRECTORY ${out})
    execute_process(COMMAND ${CXX_COMPILER} -std=c++20 ${warnings}
        -I${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/main.cc
        -o ${out}/consumer ${flags}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# The snippet of docs/libraries.md, exactly as written there, in a project
# that adds only what any project has (its start and the target "app"), and
# a program that includes every installed header.
if(MODE STREQUAL "cmake")
  file(READ ${CMAKE_CURRENT_LIST_DIR}/../../docs/libraries.md guide)
  if(NOT guide MATCHES "\n```cmake\n([^`]*find_package\\(vormakel[^`]*)```\n")
    message(FATAL_ERROR "docs/libraries.md: no cmake snippet with find_package")
  endif()
  set(snippet "${CMAKE_MATCH_1}")
  set(app ${WORK_DIR}/snippet)
  file(WRITE ${app}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES CXX)
add_executable(app app.cc)
${snippet}")
  set(source "")
  foreach(header ${headers})
    string(APPEND source "#include <vormakel/${header}>\n")
  endforeach()
  string(APPEND source "
int main() {
  return vormakel::stringlib::TrimBlanks(\" x \") == \"x\" &&
                 vormakel::filelib::FileExists(\"app.cc\") == -1
             ? 0
             : 1;
}
")
  file(WRITE ${app}/app.cc "${source}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${app} -B ${app}/build
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${app}/build
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${app}/build/app WORKING_DIRECTORY ${app}
    COMMAND_ERROR_IS_FATAL ANY)
endif()

# A source of two blocks and a bit, with the bytes a text reader would stop
# at, copied over a longer destination.
string(REPEAT "0123456789abcdef" 520 bytes)
string(ASCII 26 end_mark)
file(WRITE ${files}/source.bin "${bytes}\r\n${end_mark} tail")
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
string(REPEAT "x" 20000 old)
foreach(variant plain strict)
  file(WRITE ${files}/dest.bin "${old}")
  execute_process(COMMAND ${build}/${variant}/consumer source.bin dest.bin
    WORKING_DIRECTORY ${files}
    RESULT_VARIABLE status OUTPUT_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
    message(FATAL_ERROR "consumer (${variant}): status ${status}, output:\n"
      "${output}")
  endif()
  file(READ ${files}/source.bin source_hex HEX)
  file(READ ${files}/dest.bin dest_hex HEX)
  if(NOT source_hex STREQUAL dest_hex)
    message(FATAL_ERROR "${variant}: the destination differs from the source")
  endif()

  # A missing source: status 1, and the destination is not created.
  execute_process(COMMAND ${build}/${variant}/consumer missing.bin new.bin
    WORKING_DIRECTORY ${files} RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 1 OR EXISTS ${files}/new.bin)
    message(FATAL_ERROR "${variant}: missing source: status ${status}")
  endif()
endforeach()
message(STATUS "consumer built (${MODE}) and run against ${prefix}")
