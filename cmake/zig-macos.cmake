# Cross-building for macOS with Zig (scripts/ensure-zig installs it), for the
# CPU that ZARVO_MACOS_ARCH names: x86_64 or aarch64.
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT ZARVO_MACOS_ARCH)
  set(ZARVO_MACOS_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${ZARVO_MACOS_ARCH})
# Seen by the try_compile projects too.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZARVO_MACOS_ARCH)

set(zig_tools ${CMAKE_CURRENT_LIST_DIR}/zig/${ZARVO_MACOS_ARCH}-macos)
set(CMAKE_C_COMPILER ${zig_tools}-cc)
set(CMAKE_CXX_COMPILER ${zig_tools}-c++)
set(CMAKE_AR ${zig_tools}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zig_tools}-ranlib CACHE FILEPATH "")
# Zig's linker keeps every symbol; LLVM's objcopy strips a Mach-O file and
# signs it anew, as the linker had (arm64 macOS runs nothing unsigned).
find_program(ZARVO_MACHO_OBJCOPY llvm-objcopy-14 REQUIRED)
set(ZARVO_STRIP_COPY ${ZARVO_MACHO_OBJCOPY} --strip-all)

# Nothing of the build machine's headers or libraries is for macOS.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
