# Builds for 64-bit Windows with Debian's MinGW-w64 cross compiler, the
# POSIX-threads flavour (g++-mingw-w64-x86-64-posix: std::thread and the
# standard mutexes need it), and runs what was built under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The compiler finds the target's own headers and libraries (winspool
# among them); the one library found by CMake, the headers-only JSON
# library, is the build machine's (see CMakeLists.txt).
# Everything static, the C++ runtime and the threads library with it: the
# programs are single .exe files with no DLL to ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The tests and the programs they start run under wine: CMakeLists.txt
# sets the emulator to a script of the build tree's (cmake/wine-run.in).
# The 64-bit loader where Debian keeps it, else wine from the PATH.
find_program(DRAVELOK_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT DRAVELOK_WINE)
  find_program(DRAVELOK_WINE wine REQUIRED)
endif()
