# Cross-building for Windows on arm64 with Zig (scripts/ensure-zig installs
# it): its clang, LLVM's libc++ and mingw-w64 for aarch64-windows-gnu. The
# resources go through LLVM's windres, and LLVM's strip strips the launchers;
# mingw-w64's own binutils have no arm64 PE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)

set(zig_tools ${CMAKE_CURRENT_LIST_DIR}/zig/aarch64-windows-gnu)
set(CMAKE_C_COMPILER ${zig_tools}-cc)
set(CMAKE_CXX_COMPILER ${zig_tools}-c++)
set(CMAKE_AR ${zig_tools}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zig_tools}-ranlib CACHE FILEPATH "")
find_program(CMAKE_RC_COMPILER llvm-windres-14 REQUIRED)
set(CMAKE_RC_FLAGS_INIT --target=aarch64-w64-mingw32)
find_program(CMAKE_STRIP llvm-strip-14 REQUIRED)

# Nothing of the build machine's headers or libraries is for Windows.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
