# A 32-bit x86 build on a 64-bit x86 Debian, with the host's compiler and
# -m32 (Debian's g++-multilib). The programs run natively; GoogleTest is
# built from its sources (Debian's googletest), as for any other target.
#
#   tools/test-all build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
