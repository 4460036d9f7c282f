# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The POSIX thread model is the one whose C++ library has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(S3M2QRN_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${S3M2QRN_MINGW_PREFIX}-g++-posix ${S3M2QRN_MINGW_PREFIX}-g++
  REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${S3M2QRN_MINGW_PREFIX}-gcc-posix ${S3M2QRN_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${S3M2QRN_MINGW_PREFIX}-windres REQUIRED)

# Headers and libraries of the target only from the MinGW root (and the prefixes given with
# CMAKE_PREFIX_PATH, such as the cross-built GoogleTest); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${S3M2QRN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test and build steps that run a built .exe go through Wine.
find_program(S3M2QRN_WINE NAMES wine wine64)
if(S3M2QRN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${S3M2QRN_WINE})
endif()
