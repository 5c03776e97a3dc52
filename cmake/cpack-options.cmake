# Read by cpack once for each generator it runs, with CPACK_GENERATOR set to
# that generator.
#
# A .tar.gz holds the program alone, with its man page and its documents:
# the files a batch server needs, none of the libraries.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Runtime)
  set(CPACK_ARCHIVE_RUNTIME_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
