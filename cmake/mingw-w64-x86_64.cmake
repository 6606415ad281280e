# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers, against
# the static libraries that scripts/windows.sh builds into one prefix, named
# by STAGEVIEW_WINDOWS_PREFIX (a CMake variable, or the environment's).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix-thread compilers: the win32-thread ones have no std::thread or
# std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT STAGEVIEW_WINDOWS_PREFIX)
  set(STAGEVIEW_WINDOWS_PREFIX "$ENV{STAGEVIEW_WINDOWS_PREFIX}")
endif()
if(NOT IS_DIRECTORY "${STAGEVIEW_WINDOWS_PREFIX}")
  message(FATAL_ERROR "STAGEVIEW_WINDOWS_PREFIX '${STAGEVIEW_WINDOWS_PREFIX}' is not a folder: "
                      "give the one scripts/windows.sh deps prints")
endif()
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES STAGEVIEW_WINDOWS_PREFIX)

# Libraries, headers and packages come only from the prefix and from the
# compiler's own Windows tree (zlib lives there); programs from the host.
set(CMAKE_FIND_ROOT_PATH "${STAGEVIEW_WINDOWS_PREFIX}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${STAGEVIEW_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Debian ships zlib for Windows both as a DLL's import library and as a
# static one; FindZLIB would take the import library.
set(ZLIB_USE_STATIC_LIBS ON)
# Programs built here run under Wine: the tests through ctest, and stagetool
# when the package step draws the Tiled tileset with it.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64 CACHE FILEPATH "Runs the Windows programs built here")
