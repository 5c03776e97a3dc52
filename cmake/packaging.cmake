# Installing, and the packages cpack makes from the installed tree.
#
# Component Runtime: the program, its man page, the README, the copyright
# statement and the changelog. Component Development: the libraries (the
# install rule is vormakel_install_library), a CMake package config for
# find_package(vormakel CONFIG), a pkg-config file, libraries.md, the
# copyright statement and the changelog.
#
#   cpack -G DEB   the Debian packages vormakel (Runtime) and vormakel-dev
#                  (Development), under /usr
#   cpack -G TGZ   the program alone with its man page and README, for
#                  copying onto another machine (with VORMAKEL_STATIC a
#                  program that needs no library of that machine)
#   cpack -G ZIP   on a Windows build: VORMAKEL.EXE and the README at the
#                  top, the libraries for MinGW with their headers below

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

# The changelog's newest entry names the version that the packages carry.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^vormakel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog does not begin with version "
    "${PROJECT_VERSION}: ${newest}")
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
install(TARGETS vormakel RUNTIME DESTINATION ${VORMAKEL_PROGRAM_DIR}
  COMPONENT Runtime)
install(FILES README.md docs/copyright DESTINATION ${VORMAKEL_RUNTIME_DOCDIR}
  COMPONENT Runtime)
install(FILES docs/libraries.md docs/copyright
  DESTINATION ${VORMAKEL_DEVELOPMENT_DOCDIR} COMPONENT Development)
if(NOT WIN32)
  vormakel_compressed(${PROJECT_SOURCE_DIR}/docs/vormakel.1 man_page)
  vormakel_compressed(${PROJECT_SOURCE_DIR}/docs/changelog changelog)
  add_custom_target(vormakel_compressed ALL DEPENDS ${man_page} ${changelog})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT Runtime)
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

# The pkg-config file finds the prefix from its own place, so that it holds
# wherever the tree is installed or unpacked (a package, --prefix, a zip).
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(VORMAKEL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH up /top/${VORMAKEL_PKGCONFIG_DIR} /top)
  string(REGEX REPLACE "/$" "" up ${up})
  set(VORMAKEL_PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file(cmake/vormakel.pc.in ${PROJECT_BINARY_DIR}/vormakel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vormakel.pc
  DESTINATION ${VORMAKEL_PKGCONFIG_DIR} COMPONENT Development)

set(VORMAKEL_PACKAGE_MAINTAINER
  "VORMAKEL maintainers <maintainers@vormakel.invalid>"
  CACHE STRING "Maintainer written into the packages")
set(CPACK_PACKAGE_NAME vormakel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VORMAKEL maintainers")
set(CPACK_PACKAGE_CONTACT ${VORMAKEL_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vormakel-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
  set(CPACK_PACKAGE_FILE_NAME
    vormakel-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR})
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
It stops at a record whose first field is blank or at the end of the input.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "static string and file libraries of VORMAKEL\n\
SplitWords, TrimBlanks, the character strip and replace functions,\n\
FileExists and CopyFileBinary, with their headers, a CMake package\n\
config for find_package(vormakel) and a pkg-config file.")
find_program(VORMAKEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORMAKEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
elseif(NOT VORMAKEL_STATIC)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
include(CPack)
