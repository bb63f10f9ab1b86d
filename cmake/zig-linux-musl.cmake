# Cross-building static Linux programs on musl with Zig (scripts/ensure-zig
# installs it), for the CPU that ZARVO_MUSL_ARCH names: x86_64, aarch64, x86,
# riscv64 or powerpc64le.
set(CMAKE_SYSTEM_NAME Linux)
if(NOT ZARVO_MUSL_ARCH)
  set(ZARVO_MUSL_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ZARVO_MUSL_ARCH})
# Seen by the try_compile projects too.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVO_MUSL_ARCH)

set(zig_tools ${CMAKE_CURRENT_LIST_DIR}/zig/${ZARVO_MUSL_ARCH}-linux-musl)
set(CMAKE_C_COMPILER ${zig_tools}-cc)
set(CMAKE_CXX_COMPILER ${zig_tools}-c++)
set(CMAKE_AR ${zig_tools}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zig_tools}-ranlib CACHE FILEPATH "")
# Every program static on musl: no loader applies relocation read-only-ness.
set(ZARVO_STATIC_MUSL ON)
# zig objcopy INPUT OUTPUT: how the build strips the launcher it places.
set(ZARVO_STRIP_COPY ${zig_tools}-objcopy --strip-all)

# Nothing of the build machine's headers or libraries is for musl.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
