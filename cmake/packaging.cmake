# Installing, and the packages cpack makes from the installed tree.
#
# Component Runtime: the program and vormakel-check, their man pages, the
# README, the copyright
# statement and the changelog. Component Development: the libraries (the
# install rule is vormakel_install_library), a CMake package config for
# find_package(vormakel CONFIG), a pkg-config file, libraries.md, the
# copyright statement and the changelog. Component License: the licence,
# LICENSE, for the archives; a Debian package carries it in its copyright
# file instead.
#
#   cpack -G DEB   the Debian packages vormakel (Runtime) and vormakel-dev
#                  (Development), under /usr; their Depends are computed,
#                  which needs dpkg-shlibdeps (Debian package dpkg-dev)
#   cpack -G TGZ   the program alone with its man page, README and licence,
#                  for copying onto another machine (with VORMAKEL_STATIC a
#                  program that needs no library of that machine); its
#                  entries belong to root and carry one fixed time
#   cpack -G ZIP   on a Windows build: VORMAKEL.EXE, the README and the
#                  licence at the top, the libraries for MinGW with their
#                  headers below
#
# Every file of a package carries the time SOURCE_DATE_EPOCH, taken from the
# environment, or else from the date of the changelog's newest entry, so
# that two builds of one commit give the same packages.

# The documents of each Debian package live in their own folder, which also
# holds the package's copyright file. On Windows the program and the
# documents sit at the top of the archive, and there is no man page.
if(WIN32)
  set(VORMAKEL_PROGRAM_DIR .)
  set(VORMAKEL_RUNTIME_DOCDIR .)
  set(VORMAKEL_DEVELOPMENT_DOCDIR .)
else()
  set(VORMAKEL_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
  set(VORMAKEL_RUNTIME_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vormakel)
  set(VORMAKEL_DEVELOPMENT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vormakel-dev)
endif()
set(VORMAKEL_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vormakel)
set(VORMAKEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The changelog's newest entry names the version that the packages carry,
# and its date is the time of their files (SOURCE_DATE_EPOCH, in seconds
# since 1970, unless the environment gives one when cpack runs).
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^vormakel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog does not begin with version "
    "${PROJECT_VERSION}: ${newest}")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog trailer
  REGEX "^ -- .*>  " LIMIT_COUNT 1)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT trailer MATCHES
    ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "docs/changelog: no date in the newest entry's "
    "trailer line: ${trailer}")
endif()
set(values "")
foreach(i RANGE 1 9)
  list(APPEND values "${CMAKE_MATCH_${i}}")
endforeach()
foreach(name day month_name year hour minute second sign zone_hours
    zone_minutes)
  list(POP_FRONT values value)
  # Without leading zeros, which math() would not take for decimal.
  string(REGEX REPLACE "^0+([0-9])" "\\1" ${name} "${value}")
endforeach()
# The days from 1970-01-01 to the date, counted in years that begin in March,
# so that a leap day comes last.
list(FIND months ${month_name} month)
if(month LESS 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 10")
else()
  math(EXPR month "${month} - 2")
endif()
math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 \
  + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
math(EXPR CPACK_VORMAKEL_SOURCE_DATE_EPOCH "${days} * 86400 + ${hour} * 3600 \
  + ${minute} * 60 + ${second} - ${sign}1 * (${zone_hours} * 60 \
  + ${zone_minutes}) * 60")

# The licence stands in LICENSE and, for the Debian packages, in the
# copyright file: the two texts must not drift apart.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(READ ${PROJECT_SOURCE_DIR}/docs/copyright copyright)
string(REGEX REPLACE ".*\nLicense: Expat\n" "" copyright "${copyright}")
string(REGEX REPLACE "\n \\.\n" "\n\n" copyright "${copyright}")
string(REGEX REPLACE "\n " "\n" copyright "\n${copyright}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" licence "${licence}")
string(STRIP "${copyright}" copyright)
string(STRIP "${licence}" licence)
if(NOT copyright STREQUAL licence)
  message(FATAL_ERROR "docs/copyright does not hold the text of LICENSE")
endif()

# The man page and the changelog are installed compressed, as Debian wants
# them: gzip -9 without a name or time stamp, so that two builds of the same
# sources give the same bytes.
find_program(VORMAKEL_GZIP gzip)
function(vormakel_compressed source out)
  get_filename_component(name ${source} NAME)
  set(copy ${PROJECT_BINARY_DIR}/compressed/${name})
  if(VORMAKEL_GZIP)
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${VORMAKEL_GZIP} -9nf ${copy}
      DEPENDS ${source} VERBATIM)
    set(${out} ${copy}.gz PARENT_SCOPE)
  else()
    set(${out} ${source} PARENT_SCOPE)
  endif()
endfunction()
install(TARGETS vormakel vormakel-check RUNTIME
  DESTINATION ${VORMAKEL_PROGRAM_DIR} COMPONENT Runtime)
install(FILES README.md docs/copyright DESTINATION ${VORMAKEL_RUNTIME_DOCDIR}
  COMPONENT Runtime)
install(FILES docs/libraries.md docs/copyright
  DESTINATION ${VORMAKEL_DEVELOPMENT_DOCDIR} COMPONENT Development)
install(FILES LICENSE DESTINATION ${VORMAKEL_RUNTIME_DOCDIR} COMPONENT License)
if(NOT WIN32)
  vormakel_compressed(${PROJECT_SOURCE_DIR}/docs/vormakel.1 man_page)
  vormakel_compressed(${PROJECT_SOURCE_DIR}/docs/vormakel-check.1
    check_man_page)
  vormakel_compressed(${PROJECT_SOURCE_DIR}/docs/changelog changelog)
  add_custom_target(vormakel_compressed ALL DEPENDS ${man_page}
    ${check_man_page} ${changelog})
  install(FILES ${man_page} ${check_man_page}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  install(FILES ${changelog} DESTINATION ${VORMAKEL_RUNTIME_DOCDIR}
    COMPONENT Runtime)
  install(FILES ${changelog} DESTINATION ${VORMAKEL_DEVELOPMENT_DOCDIR}
    COMPONENT Development)
endif()

install(EXPORT vormakel-targets NAMESPACE vormakel::
  DESTINATION ${VORMAKEL_CONFIG_DIR} FILE vormakel-targets.cmake
  COMPONENT Development)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/vormakel-config.cmake.in
  ${PROJECT_BINARY_DIR}/vormakel-config.cmake
  INSTALL_DESTINATION ${VORMAKEL_CONFIG_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/vormakel-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vormakel-config.cmake
  ${PROJECT_BINARY_DIR}/vormakel-config-version.cmake
  DESTINATION ${VORMAKEL_CONFIG_DIR} COMPONENT Development)

# The pkg-config file names the prefix it is installed under, so that
# pkg-config gives plain paths (-I/opt/vormakel/include; for /usr, none at
# all, since pkg-config leaves out the system's own folders). That prefix is
# known only when the file is installed (cmake --install --prefix, the
# packages' /usr), so the file is written then, from a copy of
# vormakel.pc.in whose other values are filled in here. On Windows the
# libraries travel in a zip that may be unpacked anywhere: there the prefix
# is found from the file's own place, as pkg-config does there by itself.
if(WIN32)
  file(RELATIVE_PATH up /top/${VORMAKEL_PKGCONFIG_DIR} /top)
  string(REGEX REPLACE "/$" "" up ${up})
  set(VORMAKEL_PC_PREFIX "\${pcfiledir}/${up}")
else()
  set(VORMAKEL_PC_PREFIX "@VORMAKEL_PC_PREFIX@")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(VORMAKEL_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(VORMAKEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/vormakel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/vormakel.pc.in
  @ONLY)
install(CODE "
  set(VORMAKEL_PC_TEMPLATE \"${PROJECT_BINARY_DIR}/pkgconfig/vormakel.pc.in\")
  set(VORMAKEL_PC_WORK_DIR \"${PROJECT_BINARY_DIR}/pkgconfig\")
  set(VORMAKEL_PC_DIR \"${VORMAKEL_PKGCONFIG_DIR}\")
  " COMPONENT Development)
install(SCRIPT cmake/install_pkgconfig.cmake COMPONENT Development)

set(VORMAKEL_PACKAGE_MAINTAINER
  "VORMAKEL maintainers <maintainers@vormakel.invalid>"
  CACHE STRING "Maintainer written into the packages")
set(CPACK_PACKAGE_NAME vormakel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORMAKEL maintainers")
set(CPACK_PACKAGE_CONTACT ${VORMAKEL_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development License)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vormakel-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
  # The processor the program is built for: a 32-bit build on a 64-bit
  # kernel (an i386 root, -m32) reports the kernel's x86_64.
  set(processor ${CMAKE_SYSTEM_PROCESSOR})
  if(processor MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(processor i686)
  endif()
  set(CPACK_PACKAGE_FILE_NAME
    vormakel-${PROJECT_VERSION}-${system}-${processor})
  if(VORMAKEL_STATIC)
    string(APPEND CPACK_PACKAGE_FILE_NAME -static)
  endif()
endif()
# The choices that depend on the generator chosen when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORMAKEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME vormakel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vormakel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The first line of each description is the package's summary.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "converter of three-field comma-separated text to one field per line\n\
VORMAKEL reads comma-separated text with three fields to a record and\n\
appends the fields to a text file, one per line, each line ending CR LF.\n\
It stops at a record whose first field is blank or at the end of the input.\n\
vormakel-check tells before a run what the converter would write from a\n\
file and which traps the file holds.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "static string and file libraries of VORMAKEL\n\
SplitWords, TrimBlanks, the character strip and replace functions,\n\
FileExists and CopyFileBinary, with their headers, a CMake package\n\
config for find_package(vormakel) and a pkg-config file.")
# The program's Depends are computed by dpkg-shlibdeps from the libraries
# it is linked with (cpack -G DEB stops when it is missing, naming dpkg-dev).
# The libraries' package needs the C++ standard library's development files
# of the compiler they were built with: its headers and the library that
# their archives are linked against. That package is the one that holds
# the compiler's libstdc++.so.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
if(NOT WIN32)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS libstdc++-dev)
  find_program(VORMAKEL_DPKG_QUERY dpkg-query)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
    OUTPUT_VARIABLE cxx_library OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(VORMAKEL_DPKG_QUERY AND status EQUAL 0 AND IS_ABSOLUTE "${cxx_library}")
    cmake_path(NORMAL_PATH cxx_library)
    execute_process(COMMAND ${VORMAKEL_DPKG_QUERY} -S ${cxx_library}
      OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND owner MATCHES "^([a-z0-9][-+.a-z0-9]*)(:[a-z0-9]+)?: ")
      set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
        "${CMAKE_MATCH_1} | libstdc++-dev")
    endif()
  endif()
endif()
# cpack -G TGZ writes its entries with the builder's own user and group;
# this writes the archive again, owned by root.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible_archive.cmake)
include(CPack)
