# Run by cpack after it has made its packages (CPACK_POST_BUILD_SCRIPTS).
# cpack writes the entries of a .tar.gz with the user and group of whoever
# builds it; this writes each .tar.gz again with GNU tar: every entry owned
# by root (0:0), dated SOURCE_DATE_EPOCH, without write permission for group
# and others, in the order of the names, compressed without a name or time.
# So two builds of one commit give the same bytes, and the archive unpacked
# by root gives files that belong to root.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  return()
endif()
find_program(VORMAKEL_TAR NAMES tar gtar)
find_program(VORMAKEL_GZIP gzip)
if(VORMAKEL_TAR)
  execute_process(COMMAND ${VORMAKEL_TAR} --version OUTPUT_VARIABLE version
    ERROR_QUIET)
endif()
if(NOT VORMAKEL_GZIP OR NOT version MATCHES "GNU tar")
  message(WARNING "GNU tar or gzip not found: the .tar.gz keeps the owner "
    "and times that cpack gave its entries")
  return()
endif()

foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  if(NOT archive MATCHES "\\.tar\\.gz$")
    continue()
  endif()
  set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/reproducible)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${VORMAKEL_TAR} -xpzf ${archive} -C ${unpacked}
    COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB top RELATIVE ${unpacked} ${unpacked}/*)
  execute_process(
    COMMAND ${VORMAKEL_TAR} --create --file=- --directory=${unpacked}
      --format=gnu --sort=name --owner=root:0 --group=root:0
      --mtime=@$ENV{SOURCE_DATE_EPOCH} --mode=go-w ${top}
    COMMAND ${VORMAKEL_GZIP} -9n
    OUTPUT_FILE ${archive}.new COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME ${archive}.new ${archive})
  file(REMOVE_RECURSE ${unpacked})
endforeach()
