# Cross-compiling for big-endian 64-bit IBM Z, s390x (Debian's
# g++-s390x-linux-gnu), so that the byte-order branches are built and
# tested: the programs run under qemu-user (Debian's qemu-user), with the
# target's C and C++ libraries from /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_S390X_PROGRAM qemu-s390x)
if(QEMU_S390X_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_S390X_PROGRAM} -L /usr/s390x-linux-gnu)
endif()
