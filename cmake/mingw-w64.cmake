# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, so that
# std::thread and std::mutex work). The libraries built for Windows (libsodium, SQLite,
# GoogleTest) and the header-only ones live under PX800_WINDOWS_PREFIX; scripts/windows.sh
# makes it. Programs are linked statically: the .exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(NOT PX800_WINDOWS_PREFIX)
  set(PX800_WINDOWS_PREFIX "$ENV{PX800_WINDOWS_PREFIX}")
endif()
set(PX800_WINDOWS_PREFIX "${PX800_WINDOWS_PREFIX}" CACHE PATH "Libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PX800_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${PX800_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${PX800_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and the test discovery run the programs under Wine.
find_program(PX800_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PX800_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PX800_WINE})
endif()
