# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model):
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DUVANTA_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DUVANTA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUVANTA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DUVANTA_MINGW}-windres)
set(CMAKE_AR ${DUVANTA_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${DUVANTA_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${DUVANTA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads linked in, so the executables need no MinGW DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under wine.
find_program(DUVANTA_WINE NAMES wine64 wine)
if(DUVANTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DUVANTA_WINE})
endif()
