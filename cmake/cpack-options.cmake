# Read by cpack once for each generator it runs, with CPACK_GENERATOR set to
# that generator.

# One time for every file, unless the environment gives one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_VORMAKEL_SOURCE_DATE_EPOCH})
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # The licence is in each package's copyright file; a second copy is what
  # Debian asks packages not to carry.
  set(CPACK_COMPONENTS_ALL Runtime Development)
  find_program(VORMAKEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT VORMAKEL_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "cpack -G DEB computes the packages' Depends with "
      "dpkg-shlibdeps, which is missing: install the Debian package "
      "dpkg-dev (apt-get install dpkg-dev, or tools/install-packages "
      "dpkg-dev) and run cpack again")
  endif()
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # A .tar.gz holds the program alone, with its man page, its documents and
  # the licence: the files a batch server needs, none of the libraries.
  set(CPACK_COMPONENTS_ALL Runtime License)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
