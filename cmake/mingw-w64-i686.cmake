# Cross build for 32-bit Windows with MinGW-w64's -posix compilers (they have std::thread).
# The programs are 32-bit because the outside programs they work with are: Windows ships
# the Access (Jet) ODBC driver to 32-bit processes only, and the outside programs' 32-bit
# installers write their keys into the registry's 32-bit view.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
# SSE2 for floating point, as on x86-64: doubles round as the portable core and its native
# tests expect, never through the x87's wider registers. Every processor Windows 8 and
# later runs on has it; GCC realigns the stack wherever Windows may hand over a smaller
# alignment.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The width of the programs, which the tests' Wine must run.
set(DORV_WINDOWS_WIDTH 32)
# Test programs run under 32-bit Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run 32)
