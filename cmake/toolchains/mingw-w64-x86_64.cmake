# Cross-building for Windows x86-64 with Debian's mingw-w64 (the POSIX-threads
# compilers: std::thread and std::mutex need them). The libraries the launcher
# links come from the prefix scripts/mingw-deps builds (CORVANE_MINGW_PREFIX)
# and from the mingw system root (zlib). Definitions the project's own code
# wants (NOMINMAX, the Windows version) belong in the project's CMake, not here:
# they would reach the libraries built with this file too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# Where scripts/mingw-deps puts the libraries: CORVANE_MINGW_PREFIX, else the
# prefix in its cache folder (CORVANE_MINGW_CACHE, default ~/.cache/corvane-mingw
# or $XDG_CACHE_HOME/corvane-mingw).
if(NOT DEFINED CORVANE_MINGW_PREFIX)
  if(DEFINED ENV{CORVANE_MINGW_PREFIX})
    set(CORVANE_MINGW_PREFIX "$ENV{CORVANE_MINGW_PREFIX}")
  elseif(DEFINED ENV{CORVANE_MINGW_CACHE})
    set(CORVANE_MINGW_PREFIX "$ENV{CORVANE_MINGW_CACHE}/prefix")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(CORVANE_MINGW_PREFIX "$ENV{XDG_CACHE_HOME}/corvane-mingw/prefix")
  else()
    set(CORVANE_MINGW_PREFIX "$ENV{HOME}/.cache/corvane-mingw/prefix")
  endif()
endif()
set(CORVANE_MINGW_PREFIX "${CORVANE_MINGW_PREFIX}" CACHE PATH "The libraries scripts/mingw-deps built for mingw-w64")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
