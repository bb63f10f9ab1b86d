# The header-only libraries and GoogleTest for a Windows cross build.
include(${CMAKE_CURRENT_LIST_DIR}/cross-headers.cmake)

if(BUILD_TESTING)
  # Built from the packaged sources, as no Windows library of it is packaged.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its own CMake files name the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Tests and discovery run the programs under Wine, in a prefix of this build's own.
set(ZARVO_WINEPREFIX ${PROJECT_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run ${ZARVO_WINEPREFIX})
