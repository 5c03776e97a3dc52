# Run as the libraries are installed (install(SCRIPT) of packaging.cmake,
# after VORMAKEL_PC_TEMPLATE, VORMAKEL_PC_WORK_DIR and VORMAKEL_PC_DIR are
# set): writes the pkg-config file with the prefix of this install, as a
# plain path, and installs it.
set(VORMAKEL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH VORMAKEL_PC_PREFIX)
string(REGEX REPLACE "(.)/$" "\\1" VORMAKEL_PC_PREFIX "${VORMAKEL_PC_PREFIX}")
# A copy for each place installed to, so that two installs of one build at
# the same time (the tests do that) do not write the same file.
string(MD5 place "$ENV{DESTDIR}${VORMAKEL_PC_PREFIX}")
set(written "${VORMAKEL_PC_WORK_DIR}/${place}/vormakel.pc")
configure_file("${VORMAKEL_PC_TEMPLATE}" "${written}" @ONLY)
if(IS_ABSOLUTE "${VORMAKEL_PC_DIR}")
  set(destination "${VORMAKEL_PC_DIR}")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${VORMAKEL_PC_DIR}")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILES "${written}")
