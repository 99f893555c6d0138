# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX
# threads flavour, which std::thread needs). Libraries are looked for in
# the compiler's own folder (zlib from libz-mingw-w64-dev) and in the
# prefix that ./build.sh windows builds libdeflate, libpng, libspng and
# GoogleTest into (DORVASK_WINDOWS_DEPS), never among the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DORVASK_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${DORVASK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DORVASK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DORVASK_MINGW}-windres)

# GCC 12 at -O3 reports overlaps and uninitialised reads inside libstdc++'s
# strings and optionals that cannot happen; they stay warnings even where
# warnings are errors (the clang build checks the same code strictly).
set(CMAKE_C_FLAGS_INIT "-Wno-error=maybe-uninitialized -Wno-error=restrict")
set(CMAKE_CXX_FLAGS_INIT "-Wno-error=maybe-uninitialized -Wno-error=restrict")

# The dependency prefix, passed on to try_compile's projects too.
set(DORVASK_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DORVASK_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${DORVASK_MINGW})
if(DORVASK_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${DORVASK_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run on this machine through wine (WINEPREFIX and the
# wineserver come from the caller's environment, see ./build.sh), by
# cmake/wine_run.sh, which runs again a start wine fails itself.
find_program(DORVASK_WINE wine)
if(DORVASK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${DORVASK_WINE})
endif()
