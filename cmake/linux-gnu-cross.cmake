# Cross-building for another Linux CPU with Debian's g++-TRIPLET, for the
# triplet ZARVO_CROSS_TRIPLET names (aarch64-linux-gnu, arm-linux-gnueabihf,
# i686-linux-gnu, riscv64-linux-gnu, powerpc64le-linux-gnu, s390x-linux-gnu):
# the default flavour (static glibc launcher) for machines of that CPU.
if(NOT ZARVO_CROSS_TRIPLET)
  set(ZARVO_CROSS_TRIPLET aarch64-linux-gnu)
endif()
# Seen by the try_compile projects too.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVO_CROSS_TRIPLET)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${ZARVO_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${ZARVO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZARVO_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${ZARVO_CROSS_TRIPLET}-strip)
set(CMAKE_OBJCOPY ${ZARVO_CROSS_TRIPLET}-objcopy)

# Programs are found on the build machine, libraries and headers only in the
# target's own tree.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
